// The baseline of bench_server_keepalive: a plain ping-pong server with a thread per connection
// that answers every message (up to its chr(4)) with the keep-alive's reply bytes, as cheaply as
// it can be done. Prints "port N" when it listens.

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 256) != 0)
        return 1;
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    std::printf("listening on 127.0.0.1 port %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return 0;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(Serve, fd).detach();
    }
}
