/*
 * Keeps the table of open connections behind one mutex, with a count per client address. Take adds
 * an entry, first evicting an older one if the table is full, and hands back a Place; releasing
 * that Place undoes the entry through Free. An evicted id moves from the entries to FGaveWay and
 * stays there until its own Place is released, which is how that connection learns why its socket
 * went dead.
 */
#include "ConnectionPlaces.h"

#include <sys/socket.h>

#include <utility>

namespace zevra::server {

ConnectionPlaces::Place::Place(Place&& other) noexcept
    : FPlaces(std::exchange(other.FPlaces, nullptr)), FId(other.FId) {}

ConnectionPlaces::Place& ConnectionPlaces::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        Release();
        FPlaces = std::exchange(other.FPlaces, nullptr);
        FId = other.FId;
    }
    return *this;
}

// Clears the pointer before freeing, so a second call, such as the destructor's after an early
// release, does nothing.
void ConnectionPlaces::Place::Release() {
    if (FPlaces)
        std::exchange(FPlaces, nullptr)->Free(FId);
}

bool ConnectionPlaces::Place::Advance(Stage stage) {
    if (!FPlaces)
        return false;
    std::lock_guard guard(FPlaces->FLock);
    // Eviction runs under the same lock: either the new stage is set first and Oldest judges by
    // it, or the entry is already gone.
    const auto found = FPlaces->FEntries.find(FId);
    if (found == FPlaces->FEntries.end())
        return false;
    found->second.stage = stage;
    return true;
}

bool ConnectionPlaces::Place::GaveWay() const {
    if (!FPlaces)
        return false;
    std::lock_guard guard(FPlaces->FLock);
    return FPlaces->FGaveWay.contains(FId);
}

std::map<quint64, ConnectionPlaces::Entry>::iterator ConnectionPlaces::Oldest(Stage stage) {
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
        if (it->second.stage == stage)
            return it;
    return FEntries.end();
}

// The caller holds FLock. An address whose count falls to zero is dropped, so the hash holds only
// addresses with entries.
void ConnectionPlaces::Remove(std::map<quint64, Entry>::iterator entry) {
    const auto found = FByAddress.find(entry->second.address);
    if (found != FByAddress.end() && --found.value() <= 0)
        FByAddress.erase(found);
    FEntries.erase(entry);
}

ConnectionPlaces::Place ConnectionPlaces::Take(const QString& address, int fd, quint64 id, Refusal* refusal) {
    std::lock_guard guard(FLock);
    Place place;
    // Checked before any eviction, so an address at its limit cannot push out others.
    if (FByAddress.value(address) >= FPerAddress) {
        *refusal = Refusal::AddressFull;
        return place;
    }
    if (qsizetype(FEntries.size()) >= FTotal) {
        auto victim = Oldest(Stage::Opened);
        if (victim == FEntries.end())
            victim = Oldest(Stage::Connected);
        if (victim == FEntries.end()) {
            *refusal = Refusal::ServerFull;
            return place;
        }
        // The socket is shut down, not closed: its connection notices, ends and closes it. The
        // entry is still here, so the connection has not closed it yet (it frees its place
        // first), and the descriptor is still its own.
        ::shutdown(victim->second.fd, SHUT_RDWR);
        FGaveWay.insert(victim->first);
        Remove(victim);
    }
    *refusal = Refusal::None;
    FEntries.emplace(id, Entry{address, fd, Stage::Opened});
    ++FByAddress[address];
    place.FPlaces = this;
    place.FId = id;
    return place;
}

void ConnectionPlaces::Free(quint64 id) {
    std::lock_guard guard(FLock);
    // Take already removed this entry and its count; only the mark is left to clear.
    if (FGaveWay.remove(id))
        return;
    const auto found = FEntries.find(id);
    if (found != FEntries.end())
        Remove(found);
}

void ConnectionPlaces::ShutDownAll() {
    std::lock_guard guard(FLock);
    // Entries stay; each connection's Place still frees its own.
    for (const auto& [id, entry] : FEntries)
        ::shutdown(entry.fd, SHUT_RDWR);
}

int ConnectionPlaces::Open() const {
    std::lock_guard guard(FLock);
    return int(FEntries.size());
}

} // namespace zevra::server
