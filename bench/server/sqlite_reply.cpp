// The baseline of bench_server_memory: the "QXQ3 EN" query run with the bare SQLite C API, its
// lines written to a socket in the reply's layout, 64 KiB at a time, as plainly as it can be done.
//
//     bench_sqlite_reply DATABASE PROVIDER FROM_KEY TO_KEY
//
// Listens on 127.0.0.1 (prints "port N"), takes one connection, waits for one byte, answers.

#include "support/LoopbackPeer.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using zevra::bench::SendAll;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_sqlite_reply DATABASE PROVIDER FROM_KEY TO_KEY\n");
        return 64;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    int port = 0;
    const int listener = zevra::bench::ListenLoopback(1, &port);
    std::printf("listening on 127.0.0.1 port %d\n", port);
    std::fflush(stdout);
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        return 1;
    zevra::bench::SetNoDelay(fd);
    char go = 0;
    if (::recv(fd, &go, 1, 0) != 1)
        return 1;

    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT p.name, o.patient, o.ien FROM clinical_order o JOIN patient p ON p.ien = o.patient"
            " WHERE o.provider = ?1 AND o.status IN (1, 2, 3) AND o.ordered_at BETWEEN ?2 AND ?3"
            " ORDER BY p.name, o.ordered_at, o.ien",
            -1, &s, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_bind_int64(s, 1, std::atoll(argv[2]));
    sqlite3_bind_int64(s, 2, std::atoll(argv[3]));
    sqlite3_bind_int64(s, 3, std::atoll(argv[4]));
    std::string out("\0\0", 2);
    out.reserve(64 * 1024 + 256);
    bool first = true;
    char number[48];
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!first)
            out += "\r\n";
        first = false;
        out.append(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                   size_t(sqlite3_column_bytes(s, 0)));
        out.append(number, size_t(std::snprintf(number, sizeof number, "^%lld^%lld",
                                                static_cast<long long>(sqlite3_column_int64(s, 1)),
                                                static_cast<long long>(sqlite3_column_int64(s, 2)))));
        if (out.size() >= 64 * 1024) {
            if (!SendAll(fd, out.data(), qsizetype(out.size())))
                return 1;
            out.clear();
        }
    }
    out += '\x04';
    const bool sent = SendAll(fd, out.data(), qsizetype(out.size()));
    sqlite3_finalize(s);
    sqlite3_close(db);
    ::close(fd);
    return sent ? 0 : 1;
}
