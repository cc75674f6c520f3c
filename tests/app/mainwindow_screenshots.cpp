// Takes the pictures of the main window that README.md shows, against a demo server of its own:
// patients placed under new providers on the assignment page, and the Activity Log page after
// applying. Run it on a display (a virtual one will do) with the folder to write to:
//
//     ZEVRA_SCREENSHOT_DIR=docs xvfb-run -a build/tests/mainwindow_screenshots
//
// It is a tool for the documentation, built with the tests but not one of them.

#include "MainWindowFixture.h"
#include "fixtures/RegistryFolder.h"

#include <QDir>
#include <QTabWidget>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

class MainWindowScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(FRegistry.IsValid());
        qputenv("XDG_DATA_HOME", (FRegistry.Path() + u"/data"_s).toLocal8Bit()); // the activity journal
        FFolder = qEnvironmentVariable("ZEVRA_SCREENSHOT_DIR");
        if (FFolder.isEmpty())
            QSKIP("ZEVRA_SCREENSHOT_DIR names no folder to write the pictures to");
        QVERIFY(QDir().mkpath(FFolder));
        QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
        InstallSignOn();
        InstallUserInterface(&FUi);
    }

    void takePictures() {
        const ModalWatchdog watchdog(120000);
        SignedOnWindow signedOn(FServer);
        QVERIFY(signedOn.Open());
        TFormReassignPatients& w = *signedOn.Window;
        w.resize(w.size() * 5 / 4);
        const QDate start = QDate::currentDate().addDays(-800);
        signedOn.ChooseCurrentProvider(u"7"_s, start, QDate::currentDate());
        signedOn.AddNewProvider(u"8"_s);
        signedOn.AddNewProvider(u"11"_s);

        auto place = [&](const QString& providerIEN, QList<int> rows) {
            TQXTreeView* right = w.tvNewProviders;
            for (int i = 0; i < right->TopNodeCount(); ++i)
                if (right->TopNode(i)->StringData() == providerIEN)
                    right->SetSelected(right->TopNode(i));
            TQXTreeView* left = w.tvCurrentProviderPatients;
            left->clearSelection();
            for (int row : rows)
                left->TopNode(row)->setSelected(true);
            QTRY_VERIFY(w.ActionAddSelected->isEnabled());
            w.ActionAddSelected->trigger();
        };
        place(u"8"_s, {0, 2, 3});
        place(u"11"_s, {1, 4});
        // Something chosen on the left, a provider selected on the right, as in use.
        w.tvCurrentProviderPatients->TopNode(1)->setSelected(true);
        QTRY_VERIFY(w.ActionApplyChanges->isEnabled());
        QTest::qWait(200); // UNAVOIDABLE: lets the window system paint before the picture is taken
        QVERIFY(w.grab().save(QDir(FFolder).filePath(u"main-window.png"_s)));

        WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK}); // the preview, then the result
        w.ActionApplyChanges->trigger();
        w.Pager->setCurrentWidget(w.pageActivityLog);
        w.memoActivityLog->scrollToTop();
        QTest::qWait(200); // UNAVOIDABLE: lets the window system paint before the picture is taken
        QVERIFY(w.grab().save(QDir(FFolder).filePath(u"activity-log.png"_s)));
    }

private:
    RegistryFolder FRegistry;
    QString FFolder;
    ServerProcess FServer;
    GuiUserInterface FUi;
};

QTEST_MAIN(MainWindowScreenshots)
#include "mainwindow_screenshots.moc"
