// The "Error Encountered" window.

#include "broker/ui/TfrmErrMsg.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace zevra;

// Each slot builds its own form, so neither depends on state left by the other. The form is opened
// with show() to measure it and with exec() to get its result.
class TestTfrmErrMsg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout() {
        TfrmErrMsg form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Error Encountered"));
        QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("mmoErrorMessage"));
        QCOMPARE(memo, form.mmoErrorMessage);
        // Columns line up: every character advances alike, whatever the font's pitch entry.
        const QFontMetricsF metrics(memo->font());
        const qreal narrow = metrics.horizontalAdvance(u'i');
        // Rules out a font that reports no advance at all, for which the equalities below would
        // hold as 0 == 0.
        QVERIFY(narrow > 0);
        QCOMPARE(metrics.horizontalAdvance(u'W'), narrow);
        QCOMPARE(metrics.horizontalAdvance(u'.'), narrow);
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")),
                 metrics.horizontalAdvance(QStringLiteral("WW..")));
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // A QPlainTextEdit document has one block even when it holds no text, so a count of 1 goes
        // together with the empty string below.
        QCOMPARE(memo->document()->blockCount(), 1); // one empty line
        QCOMPARE(memo->toPlainText(), QString());
        auto* button = form.findChild<QPushButton*>(QStringLiteral("Button1"));
        QCOMPARE(button, form.Button1);
        QCOMPARE(button->text(), QStringLiteral("OK"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // 278 x 126 design pixels at 0.8 (a layout may only grow it to fit its controls).
        QVERIFY2(form.width() >= 222 && form.width() <= 240, qPrintable(QString::number(form.width())));
        // 126 * 0.8 is 100.8, hence the lower bound of 101; the upper bound leaves room for the
        // layout's growth.
        QVERIFY2(form.height() >= 101 && form.height() <= 130, qPrintable(QString::number(form.height())));
        // The memo sits above the button.
        QVERIFY(memo->geometry().bottom() < button->geometry().top());
    }

    void okClosesWithOk() {
        TfrmErrMsg form;
        form.mmoErrorMessage->setPlainText(QStringLiteral("Version 1.0\nsecond line"));
        // Must be queued before exec(), which blocks in its own event loop. The zero timer fires
        // inside that loop, and the click is what lets exec() return.
        QTimer::singleShot(0, &form, [&form] { QTest::mouseClick(form.Button1, Qt::LeftButton); });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(TestTfrmErrMsg)
#include "tst_tfrmerrmsg.moc"
