#pragma once

// The places of open connections, counted from the moment one is accepted until it is closed:
// at most `total` at once, at most `perAddress` from one client address. When every place is
// taken, the connection that has waited longest without sending its connect command gives way
// to the new one, then the one that has waited longest without signing on; a signed-on session
// never gives way to a stranger. A new connection there is still no place for is refused at
// once rather than left waiting.

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <mutex>

namespace zevra::server {

class ConnectionPlaces {
public:
    ConnectionPlaces(int total, int perAddress) : FTotal(total), FPerAddress(perAddress) {}

    enum class Refusal { None, ServerFull, AddressFull };
    // How far a connection has come; the earlier it is, the sooner it gives way.
    enum class Stage { Opened, Connected, SignedOn };

    // A place for one connection, freed when it is destroyed (or released).
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { Release(); }
        explicit operator bool() const { return FPlaces != nullptr; }
        // Frees the place now (the client may connect again at once). Must come before the
        // connection's socket is closed: a place that gives way shuts its socket down.
        void Release();
        // The connection has come to `stage`; false when its place was given to a newer
        // connection meanwhile (the connection is to end).
        bool Advance(Stage stage);
        // The place was given to a newer connection, whose arrival shut this one's socket down.
        bool GaveWay() const;

    private:
        friend class ConnectionPlaces;
        ConnectionPlaces* FPlaces = nullptr;
        quint64 FId = 0;
    };

    // A place for connection `id` (ids grow with the time of arrival) on socket `fd` from
    // `address`, making room as above; or an empty one and why there is none.
    Place Take(const QString& address, int fd, quint64 id, Refusal* refusal);
    int Open() const;
    // Shuts every connection's socket down, so each blocked receive or send returns at once:
    // the server stops.
    void ShutDownAll();

private:
    struct Entry {
        QString address;
        int fd = -1;
        Stage stage = Stage::Opened;
    };
    // The oldest connection at `stage`; end() when there is none.
    std::map<quint64, Entry>::iterator Oldest(Stage stage);
    void Remove(std::map<quint64, Entry>::iterator entry);
    void Free(quint64 id);

    const int FTotal;
    const int FPerAddress;
    mutable std::mutex FLock;
    std::map<quint64, Entry> FEntries; // by id, so the oldest first
    QHash<QString, int> FByAddress;
    QSet<quint64> FGaveWay; // places given away whose connections have not ended yet
};

} // namespace zevra::server
