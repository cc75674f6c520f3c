/*
 * After a sign-on, asks the server for a context token and a passcode, then joins the clinical
 * context through a short-lived control and publishes the user there. The logon value and the two
 * passcode halves pass from the loading step to the publishing step through function-local
 * statics, so the load has to run first. An empty token ends the step before a control is created.
 */
#include "signon/ClinicalContext.h"

#include "broker/TCallport.h"
#include "platform/ContextManager.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

namespace zevra {

// The static is built on first use and shared by all brokers in the process, so a later load
// overwrites what an earlier one stored.
QString& ContextLogonValue() {
    static QString value;
    return value;
}

QString& ContextPassPart1() {
    static QString value;
    return value;
}

QString& ContextPassPart2() {
    static QString value;
    return value;
}

QString LoadCCOWLogonData(TCallport& broker) {
    try {
        const QStringList token = CallWithLiterals(broker, QStringLiteral("JMS GET CCOW TOKEN"));
        const QString result = token.value(0);
        // value() yields an empty string past the end of the list, so a one-line answer gives a
        // token with an empty logon value.
        ContextLogonValue() = token.value(1);
        // If this second call throws, the token already read is dropped in favour of the empty
        // return, while the logon value keeps its new text.
        const QStringList pass = CallWithLiterals(broker, QStringLiteral("JMS CCOW VAULT PARAM"));
        ContextPassPart1() = pass.value(0);
        ContextPassPart2() = pass.value(1);
        return result;
    } catch (const std::exception&) {
        // Without the server's context data there is nothing to publish.
        return QString();
    }
}

void PublishUserContext(const QString& name, const QString& token, const QString& logonValue,
                        const QString& vpid, ContextManager& control) {
    control.StartContextChange();
    ContextItemCollection items;
    items.Add(ContextItem(context_item::LogonId(), logonValue));
    items.Add(ContextItem(context_item::LogonToken(), token));
    items.Add(ContextItem(context_item::LogonName(), name));
    items.Add(ContextItem(context_item::Vpid(), vpid));
    items.Add(ContextItem(context_item::CoName(), name));
    control.EndContextChange(true, items);
}

void RunContextStepsAfterSignOn(TCallport& broker) {
    const QString token = LoadCCOWLogonData(broker);
    // Stored before the empty check, so a failed load also wipes a token left from an earlier
    // sign-on.
    ContextLoginToken() = token;
    if (token.isEmpty())
        return;
    try {
        // A control of its own joins the context; the broker's Contextor is left as it is.
        const std::unique_ptr<ContextManager> control = CreateContextManager();
        // This throw lands in the catch below, so a missing manager and a failing one show the
        // same message.
        if (!control)
            throw EZevraError(QStringLiteral("No clinical context manager is available to this program."));
        control->Run(ContextApplicationName(), ContextPassPart1() + ContextPassPart2(), true,
                     QStringLiteral("*"));
        const TZevraUser& user = broker.User();
        PublishUserContext(user.Name(), token, ContextLogonValue(), user.Vpid(), *control);
        // The broker's values are set only after publishing has returned; a failure of the control
        // before that leaves the earlier ones in place.
        broker.SetCCOWLogonIDName(context_item::LogonId());
        broker.SetCCOWLogonIDValue(ContextLogonValue());
        broker.SetCCOWLogonName(context_item::LogonName());
        broker.SetCCOWLogonNameValue(user.Name());
        // An empty name leaves the flag as it was rather than clearing it.
        if (!user.Name().isEmpty())
            broker.SetWasUserDefined(true);
        broker.SetCCOWLogonVpid(context_item::Vpid());
        broker.SetCCOWLogonVpidValue(user.Vpid());
    } catch (const std::exception&) {
        // Unwinding has already destroyed the control by the time this box opens.
        CurrentUserInterface().MessageBox(QStringLiteral("Problem with Contextor.Run"), QString(), mb::OK);
    }
}

} // namespace zevra
