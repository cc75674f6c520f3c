// A flood for tst_serverload: opens connections to HOST PORT and drops them as fast as it can for
// SECONDS; every fourth sends the connect command before it drops. Prints how many it opened.

#include "WireBytes.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 4)
        return 64;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(std::atoi(argv[2])));
    if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1)
        return 64;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    const QByteArray connect = zevra::testing::wire::Connect();
    long opened = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ++opened;
            if (opened % 4 == 0) [[maybe_unused]]
                const ssize_t sent = ::send(fd, connect.constData(), size_t(connect.size()), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
    std::printf("%ld\n", opened);
    return 0;
}
