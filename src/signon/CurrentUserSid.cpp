/*
 * Builds the text identifier of the current user with one of two bodies chosen at compile time:
 * the Windows one reads the SID from an access token, the other formats the numeric uid.
 */
#include "signon/CurrentUserSid.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

#include <sddl.h>

#include <vector>
#else
#include <unistd.h>
#endif

namespace zevra {

#ifdef Q_OS_WIN

QString CurrentUserSidText() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        // Only a thread without a token falls back to the process token; another error returns
        // empty.
        if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return QString();
    }
    QString result;
    DWORD size = 0;
    // Called without a buffer, this only reports the size needed, which the second call then
    // fills.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0) {
        std::vector<BYTE> buffer(size);
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
            LPWSTR text = nullptr;
            // The SID points into the buffer, so it must be converted while the buffer lives; the
            // resulting text is freed with LocalFree.
            if (ConvertSidToStringSidW(user->User.Sid, &text)) {
                result = QString::fromWCharArray(text);
                LocalFree(text);
            }
        }
    }
    CloseHandle(token);
    return result;
}

#else

// getuid gives the real user id, so uid 1000 becomes "S-1-22-1-1000".
QString CurrentUserSidText() {
    // The usual identifier form of a Unix user: the authority 22, sub-authority 1, the uid.
    return QStringLiteral("S-1-22-1-") + QString::number(static_cast<qulonglong>(getuid()));
}

#endif

} // namespace zevra
