#include "signon/SignonExchange.h"

#include "broker/TCallport.h"
#include "broker/transport/ErrorDisplay.h"
#include "common/cipher/Scramble.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"
#include "signon/VerifyCodeChange.h"

namespace zevra {

namespace {

// Blanks and control characters separate items, as the delimiter does.
bool IsSeparatorBlank(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList SplitDelimitedList(const QString& text, QChar delimiter) {
    constexpr QChar Quote = u'"';
    QStringList items;
    // A zero character ends the text, as it ends a C string.
    const qsizetype end = text.indexOf(QChar(u'\0')) >= 0 ? text.indexOf(QChar(u'\0')) : text.size();
    qsizetype p = 0;
    while (p < end && IsSeparatorBlank(text.at(p)))
        ++p;
    while (p < end) {
        QString item;
        if (text.at(p) == Quote) {
            // A quoted part: up to the closing quote, a doubled quote standing for one; an
            // unterminated quote takes the rest of the text.
            ++p;
            while (p < end) {
                if (text.at(p) == Quote) {
                    if (p + 1 < end && text.at(p + 1) == Quote) {
                        item += Quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text.at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < end && !IsSeparatorBlank(text.at(p)) && text.at(p) != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        while (p < end && IsSeparatorBlank(text.at(p)))
            ++p;
        if (p < end && text.at(p) == delimiter) {
            if (p + 1 >= end)
                items << QString();
            do {
                ++p;
            } while (p < end && IsSeparatorBlank(text.at(p)));
        }
    }
    return items;
}

SignonExchange::SignonExchange(TCallport& broker) : FBroker(broker) {}

void SignonExchange::SetStatus(const QString& server, const QString& volume, const QString& uci,
                               const QString& port) {
    FServerText = server;
    FVolumeText = volume;
    FUciText = uci;
    FPortText = port;
}

void SignonExchange::Changed() {
    if (OnChange)
        OnChange();
}

void SignonExchange::RequestClose() {
    FCloseRequested = true;
    Changed();
}

void SignonExchange::btnOkClick() {
    FTag = 0;
    try {
        ExchangeCodes();
    } catch (...) {
        // Whatever went wrong (no second code, a broker error of the call) ends the window as
        // a Cancel would: not signed on.
        FTag = 0;
        FEnabled = true;
        Cancel();
    }
}

void SignonExchange::ExchangeCodes() {
    if (FVerifyCode.isEmpty()) {
        // Both codes may have been typed into the access code box.
        const QStringList items = SplitDelimitedList(FAccessCode, u';');
        if (items.size() < 2)
            throw EListIndexError(QStringLiteral("List index out of bounds (1)"));
        SetAccessCode(items.at(0));
        SetVerifyCode(items.at(1));
        Changed();
    }

    const QStringList lines = CallWithLiterals(FBroker, QStringLiteral("JMS AV CODE"),
                                               {ScrambleText(FAccessCode + u';' + FVerifyCode)});
    if (lines.value(1) == QLatin1String("1")) {
        ShowErrorBox(lines.value(3));
        FBroker.LogIn().SetReasonShown(true);
        RequestClose();
    } else if (lines.value(2) == QLatin1String("1")) {
        CurrentUserInterface().MessageBox(QStringLiteral("You must change your VERIFY CODE at this time."),
                                          QStringLiteral("Warning"), mb::OK | mb::ICONWARNING);
        // An expired code that was not changed ends the sign-on: it is never carried on.
        if (RunChangeVerifyCode(FVerifyCode))
            FTag = 1;
        else
            FBroker.LogIn().SetErrorText(signon_text::UserCancelled());
        RequestClose();
    } else if (!IsUserNumberAnswer(lines.value(0), LeadingZero::Allowed)) {
        // A refusal ("0") or an answer without a user number: nobody is signed on.
        FAccessCode.clear();
        FVerifyCode.clear();
        Changed();
        const QString serverText = lines.value(3);
        ShowErrorBox(serverText.isEmpty() ? signon_text::InvalidCodes() : serverText);
        // No limit on tries: the window stays open.
        FFocusAccessCode = true;
        Changed();
    } else {
        FTag = 1;
        // Line 5 counts the text lines that follow from line 6 on.
        FPostSignonText.clear();
        bool ok = false;
        const int count = lines.value(5).trimmed().toInt(&ok);
        if (ok && count > 0)
            FPostSignonText = lines.mid(6, count);
        if (FChangeVerifyCode) {
            FEnabled = false;
            Changed();
            try {
                RunChangeVerifyCode(FVerifyCode);
            } catch (...) {
                FEnabled = true;
                throw;
            }
            FEnabled = true;
            Changed();
        }
        RequestClose();
    }
}

void SignonExchange::Cancel() {
    FBroker.LogIn().SetErrorText(signon_text::UserCancelled());
    RequestClose();
}

void SignonExchange::btnCancelClick() {
    FBroker.LogIn().SetCancelledByUser(true);
    Cancel();
}

void SignonExchange::CloseByTitleBar() {
    FBroker.LogIn().SetCancelledByUser(true);
    RequestClose();
}

bool SignonExchange::RunChangeVerifyCode(const QString& oldCode) {
    return zevra::ChangeVerifyCode(FBroker, oldCode);
}

} // namespace zevra
