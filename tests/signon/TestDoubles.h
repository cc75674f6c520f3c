#pragma once

// Doubles of the outside services the sign-on reaches: the token source and the clinical
// context manager, and a SAML answer to feed the token road.

#include "platform/ContextManager.h"
#include "platform/Exceptions.h"
#include "platform/TokenSource.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace zevra::testing {

// Returns a fixed token (or raises), counting the fetches.
class FixedTokenSource : public TokenSource {
public:
    QString FetchToken() override {
        ++Fetches;
        if (Raise)
            throw EZevraError(QStringLiteral("The token service could not be reached"));
        return Token;
    }
    QString Token;
    bool Raise = false;
    int Fetches = 0;
};

// What a context manager double was asked to do; shared with the test, since the sign-on
// frees the controls it creates.
struct ContextRecord {
    QStringList RunNames;
    QStringList Passcodes;
    QList<bool> Surveys;
    QStringList Filters;
    int Starts = 0;
    QList<ContextItemCollection> Changes;
    QList<bool> Commits;
    int Created = 0;
    int Destroyed = 0;
};

class FakeContextManager : public ContextManager {
public:
    explicit FakeContextManager(std::shared_ptr<ContextRecord> record) : FRecord(std::move(record)) {
        ++FRecord->Created;
    }
    ~FakeContextManager() override { ++FRecord->Destroyed; }
    void Run(const QString& applicationName, const QString& passcode, bool survey,
             const QString& notificationFilter) override {
        if (RaiseOnRun)
            throw EZevraError(QStringLiteral("The context manager refused to join"));
        FRecord->RunNames << applicationName;
        FRecord->Passcodes << passcode;
        FRecord->Surveys << survey;
        FRecord->Filters << notificationFilter;
    }
    ContextItemCollection CurrentContext() override { return Current; }
    void StartContextChange() override { ++FRecord->Starts; }
    void EndContextChange(bool commit, const ContextItemCollection& items) override {
        FRecord->Commits << commit;
        FRecord->Changes << items;
    }

    ContextItemCollection Current;
    bool RaiseOnRun = false;

private:
    std::shared_ptr<ContextRecord> FRecord;
};

// A SAML answer with the three attributes the client reads (an empty value leaves its
// attribute out), padded with a comment to `length` characters when that is longer.
inline QString SamlAnswer(const QString& upn, const QString& logonName, const QString& secid,
                          int length = 0) {
    auto attribute = [](const QString& name, const QString& value) -> QString {
        return QStringLiteral("<saml:Attribute Name=\"") + name + QStringLiteral("\"><saml:AttributeValue>") +
               value + QStringLiteral("</saml:AttributeValue></saml:Attribute>");
    };
    QString text = QStringLiteral("<saml:Assertion>");
    if (!upn.isEmpty())
        text += attribute(QStringLiteral("upn"), upn);
    if (!logonName.isEmpty())
        text += attribute(QStringLiteral("urn:oasis:names:tc:xspa:1.0:subject:subject-id"), logonName);
    if (!secid.isEmpty())
        text += attribute(QStringLiteral("urn:kz:vrm:iam:secid"), secid);
    const QString end = QStringLiteral("</saml:Assertion>");
    if (length > text.size() + end.size() + 7) {
        const qsizetype pad = length - text.size() - end.size() - 7;
        text += QStringLiteral("<!--") + QString(pad, u'x') + QStringLiteral("-->");
    }
    return text + end;
}

} // namespace zevra::testing
