#pragma once

// Where the single sign-on token comes from: the request to the organisation's security token
// service, answered with a signed identity assertion for the user the program runs as. The
// sign-on only asks for the text; how it is fetched belongs to the installed source. Without
// an installed source there is no token service and the token is empty, so the sign-on goes
// on to the next road.

#include <QString>

#include <utility>

namespace zevra {

class TokenSource {
public:
    virtual ~TokenSource() = default;
    // The whole answer of the token service as text, or empty when none was obtained. May
    // raise; the sign-on lets such a failure pass to its caller.
    virtual QString FetchToken() = 0;
};

namespace detail {
class NoTokenSource final : public TokenSource {
public:
    QString FetchToken() override { return QString(); }
};

inline TokenSource*& InstalledTokenSourceSlot() {
    static TokenSource* source = nullptr;
    return source;
}
} // namespace detail

// The installed source, or the default that returns an empty token. Never null.
inline TokenSource& CurrentTokenSource() {
    static detail::NoTokenSource none;
    TokenSource* installed = detail::InstalledTokenSourceSlot();
    return installed != nullptr ? *installed : none;
}

// Whether a source other than the default is installed.
inline bool HasInstalledTokenSource() {
    return detail::InstalledTokenSourceSlot() != nullptr;
}

// Installs `source` (not owned); nullptr restores the default. Returns the previous one.
inline TokenSource* InstallTokenSource(TokenSource* source) {
    return std::exchange(detail::InstalledTokenSourceSlot(), source);
}

} // namespace zevra
