#pragma once

// The address the "Connect To" dialog shows for a server: the server text itself when it is
// already written as an address, else the answer of an asynchronous host-name lookup.

#include <QString>

namespace zevra {

inline constexpr const char16_t* NoNameToResolveText = u"No Name to Resolve!";
inline constexpr const char16_t* CallInProgressText = u"Call in Progress";
inline constexpr const char16_t* UnknownHostText = u"Unknown!";

// True when every character is ".", ":", a digit or an upper-case letter "A" to "F": a dotted
// IPv4 address or an upper-case IPv6 text (so also a name made only of those letters, and the
// empty text).
bool IsAddressText(const QString& text);

// The address text to show for `server`:
// - the empty name gives "No Name to Resolve!";
// - an address text (IsAddressText) is its own answer, without a lookup;
// - while an earlier lookup still waits for its answer, "Call in Progress" at once (the earlier
//   one goes on undisturbed);
// - else the name is looked up (the resolver, on a thread of its own) while the application's
//   events keep being processed, so the person can act in an open dialog meanwhile; the answer
//   is the first IPv4 address in dotted decimal, or the first address of any kind when there is
//   no IPv4 one, or "Unknown!"
//   when the lookup found none or failed.
// User interface thread only. Without an application object the lookup blocks instead.
QString ResolveHostAddress(const QString& server);

// Whether a lookup of ResolveHostAddress is waiting for its answer.
bool HostLookupRunning();

} // namespace zevra
