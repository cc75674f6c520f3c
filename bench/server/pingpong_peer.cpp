// The baseline of bench_server_keepalive: a plain ping-pong server with a thread per connection
// that answers every message (up to its chr(4)) with the keep-alive's reply bytes, as cheaply as
// it can be done. Prints "port N" when it listens.

#include "support/LoopbackPeer.h"

#include <cstdio>
#include <thread>

namespace {

void Serve(int fd) {
    static const char reply[] = {'\0', '\0', '1', '\x04'};
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\x04' && ::send(fd, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply))
                return;
    }
    ::close(fd);
}

} // namespace

int main() {
    int port = 0;
    const int listener = zevra::bench::ListenLoopback(256, &port);
    if (listener < 0)
        return 1;
    std::printf("listening on 127.0.0.1 port %d\n", port);
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return 0;
        zevra::bench::SetNoDelay(fd);
        std::thread(Serve, fd).detach();
    }
}
