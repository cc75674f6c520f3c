#pragma once

// The sign-on with test faults set on its connection before it starts: "ZZ FAULT" with the
// directives goes out first over the new connection (the server must run with --faults), then
// the real sign-on runs. The real sign-on alone is installed again when this ends.
//
//     FaultedSignOn faults({u"FOR=JMS ESSO VALIDATE"_s, u"DELAY=33000"_s});

#include "broker/TCallport.h"
#include "signon/SignOn.h"

#include <QStringList>

namespace zevra::testing {

class FaultedSignOn {
public:
    explicit FaultedSignOn(QStringList directives) {
        TCallport::SetSignOnEntry([directives](TCallport& broker) {
            CallWithLiterals(broker, QStringLiteral("ZZ FAULT"), directives);
            RunSignOn(broker);
        });
    }
    ~FaultedSignOn() { InstallSignOn(); }
    FaultedSignOn(const FaultedSignOn&) = delete;
    FaultedSignOn& operator=(const FaultedSignOn&) = delete;
};

} // namespace zevra::testing
