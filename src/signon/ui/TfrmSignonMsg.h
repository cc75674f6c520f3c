#pragma once

// "System Use Notification": the server's notice after a sign-on that needed no typing, an OK
// button, and one line that describes the connection.

#include "signon/ui/SignonFormBase.h"

#include <QStringList>

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace zevra {

class TCallport;

class TfrmSignonMsg : public TSignonFormBase {
    Q_OBJECT
public:
    explicit TfrmSignonMsg(QWidget* parent = nullptr);

    QTextEdit* NoticeArea() const override;

    // The notice, one paragraph per line.
    void SetNotice(const QStringList& lines);
    // The connection line from the broker's state (see zevra::BuildConnectionText): set when
    // there is one; a broker holding an error text changes nothing. Always true: the window
    // is to be shown.
    bool BuildConnectionText(const TCallport& broker);

    QFrame* Panel1;
    QTextBrowser* mmoMsg;
    QFrame* Panel2;
    QPushButton* BitBtn1;
    QLabel* lblConnection;

    static constexpr int DesignClientWidth = 712;
    static constexpr int DesignClientHeight = 509;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps BitBtn1 centred and the connection line under it.
    void Panel2Resize();
};

} // namespace zevra
