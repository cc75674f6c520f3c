// A person at the keyboard, for end-to-end tests that run the real reassign-orders program as a
// child process on the offscreen platform, where nobody can type into its windows from outside.
// Qt loads this plugin into the program when the environment names it
// (QT_PLUGIN_PATH=<build>/tests/plugins QT_QPA_GENERIC_PLUGINS=zevra-tool-driver); the program
// itself is unchanged. It finds the program's windows by their object names and works them with
// the same key presses and clicks a person would:
//
//   sign on with ZEVRA_TOOL_DRIVER_CODES ("access;verify"), choose the current provider
//   ZEVRA_TOOL_DRIVER_CURRENT with the start date one month earlier than offered (through the
//   calendar), add the new provider ZEVRA_TOOL_DRIVER_NEW, place the first two patients under
//   it and apply.
//
// Each step it finishes is one line on standard output, "zevra-tool-driver: <step>"; the last is
// "zevra-tool-driver: result box <caption>", printed while the result box is up. Then it does
// nothing more (the test kills the program). With ZEVRA_TOOL_DRIVER_APPLY_WHEN set, it says
// "ready to apply" and waits until the file that variable names exists before it applies; a
// "Server Error" box that comes up then is told ("shutdown box <text>") and answered OK.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

using namespace Qt::StringLiterals;

void Say(const QString& step) {
    std::fprintf(stdout, "zevra-tool-driver: %s\n", qPrintable(step));
    std::fflush(stdout);
}

QString Setting(const char* name) {
    return qEnvironmentVariable(name);
}

QWidget* Modal(const QString& name) {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() && modal->objectName() == name ? modal : nullptr;
}

QWidget* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"FormReassignPatients"_s && widget->isVisible())
            return widget;
    return nullptr;
}

template <typename T> T* Child(QObject* parent, const QString& name) {
    return parent ? parent->findChild<T*>(name) : nullptr;
}

// A step runs later from the event loop, so the modal loops it starts are not nested in the
// driver's timer.
void Later(QObject* target, std::function<void()> step) {
    QMetaObject::invokeMethod(target, std::move(step), Qt::QueuedConnection);
}

class ToolDriver : public QObject {
public:
    ToolDriver() {
        FTimer.setInterval(50);
        connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
        FTimer.start();
    }

private:
    enum class Stage {
        SignOn,
        WaitForWindow,
        ChooseCurrent,
        CurrentDialog,
        StartCalendar,
        WaitForPatients,
        AddNew,
        NewDialog,
        Place,
        Apply,
        ResultBox,
        Done
    };

    // Picks the row of the provider list whose text starts with `name`; true once it is chosen.
    static bool PickProvider(QWidget* dialog, const QString& name) {
        QWidget* combo = Child<QWidget>(dialog, u"cboPtProvider"_s);
        if (!combo)
            return false;
        for (QAbstractItemView* list : combo->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* model = list->model();
            for (int row = 0; model && row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                if (!index.data().toString().startsWith(name))
                    continue;
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list->visualRect(index).center());
                return true;
            }
        }
        return false;
    }

    static bool ClickWhenEnabled(QWidget* parent, const QString& name) {
        auto* button = Child<QPushButton>(parent, name);
        if (!button || !button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    void Trigger(const QString& actionName) {
        QAction* action = Child<QAction>(MainWindow(), actionName);
        if (action && action->isEnabled())
            Later(this, [action] { action->trigger(); });
    }

    void Step() {
        if (FBusy)
            return;
        FBusy = true;
        Advance();
        FBusy = false;
    }

    void Advance() {
        switch (FStage) {
        case Stage::SignOn:
            if (QWidget* signOn = QApplication::activeModalWidget()) {
                auto* access = Child<QLineEdit>(signOn, u"accessCode"_s);
                auto* verify = Child<QLineEdit>(signOn, u"verifyCode"_s);
                if (!access || !verify || !signOn->isVisible())
                    return;
                const QString codes = Setting("ZEVRA_TOOL_DRIVER_CODES");
                access->setFocus();
                QTest::keyClicks(access, codes.section(u';', 0, 0));
                verify->setFocus();
                QTest::keyClicks(verify, codes.section(u';', 1));
                if (auto* ok = Child<QPushButton>(signOn, u"btnOk"_s)) {
                    FStage = Stage::WaitForWindow;
                    Later(this, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
                }
            }
            return;
        case Stage::WaitForWindow:
            if (QWidget* pager = Child<QWidget>(MainWindow(), u"Pager"_s); pager && pager->isVisible()) {
                Say(u"signed on"_s);
                FStage = Stage::ChooseCurrent;
            }
            return;
        case Stage::ChooseCurrent:
            Trigger(u"ActionChooseCurrentProvider"_s);
            FStage = Stage::CurrentDialog;
            return;
        case Stage::CurrentDialog:
            if (QWidget* dialog = Modal(u"FrmSelectProvider"_s)) {
                if (!FPicked)
                    FPicked = PickProvider(dialog, Setting("ZEVRA_TOOL_DRIVER_CURRENT"));
                if (!FPicked)
                    return;
                if (!FMovedStart) {
                    // The calendar of the start date box, one month back.
                    if (auto* button =
                            Child<QToolButton>(Child<QWidget>(dialog, u"ordbStart"_s), u"DateButton"_s)) {
                        FMovedStart = true;
                        FStage = Stage::StartCalendar;
                        Later(this, [button] { QTest::mouseClick(button, Qt::LeftButton); });
                    }
                    return;
                }
                if (ClickWhenEnabled(dialog, u"btnOK"_s)) {
                    Say(u"current provider chosen"_s);
                    FPicked = false;
                    FStage = Stage::WaitForPatients;
                }
            }
            return;
        case Stage::StartCalendar:
            if (QWidget* calendarDialog = Modal(u"QXfrmDtTm"_s)) {
                if (QWidget* calendar = Child<QWidget>(calendarDialog, u"calSelect"_s)) {
                    calendar->setFocus();
                    QTest::keyClick(calendar, Qt::Key_PageUp);
                }
                if (ClickWhenEnabled(calendarDialog, u"cmdOK"_s)) {
                    Say(u"start date moved"_s);
                    FStage = Stage::CurrentDialog;
                }
            }
            return;
        case Stage::WaitForPatients:
            if (auto* left = Child<QTreeWidget>(MainWindow(), u"tvCurrentProviderPatients"_s);
                left && left->topLevelItemCount() >= 2 && !QApplication::activeModalWidget()) {
                Say(u"patients listed"_s);
                FStage = Stage::AddNew;
            }
            return;
        case Stage::AddNew:
            Trigger(u"ActionAddNewProvider"_s);
            FStage = Stage::NewDialog;
            return;
        case Stage::NewDialog:
            if (QWidget* dialog = Modal(u"FrmSelectProvider"_s)) {
                if (!FPicked)
                    FPicked = PickProvider(dialog, Setting("ZEVRA_TOOL_DRIVER_NEW"));
                if (FPicked && ClickWhenEnabled(dialog, u"btnOK"_s)) {
                    Say(u"new provider added"_s);
                    FStage = Stage::Place;
                }
            }
            return;
        case Stage::Place: {
            auto* left = Child<QTreeWidget>(MainWindow(), u"tvCurrentProviderPatients"_s);
            auto* right = Child<QTreeWidget>(MainWindow(), u"tvNewProviders"_s);
            if (!left || !right || right->topLevelItemCount() != 1 || QApplication::activeModalWidget())
                return;
            if (right->topLevelItem(0)->childCount() > 0) {
                Say(u"patients placed"_s);
                FStage = Stage::Apply;
                return;
            }
            right->setCurrentItem(right->topLevelItem(0));
            left->clearSelection();
            left->topLevelItem(0)->setSelected(true);
            left->topLevelItem(1)->setSelected(true);
            Trigger(u"ActionAddSelected"_s);
            return;
        }
        case Stage::Apply: {
            const QString when = Setting("ZEVRA_TOOL_DRIVER_APPLY_WHEN");
            if (!when.isEmpty() && !QFile::exists(when)) {
                if (!FReadySaid)
                    Say(u"ready to apply"_s);
                FReadySaid = true;
                return;
            }
            Trigger(u"ActionApplyChanges"_s);
            FStage = Stage::ResultBox;
            return;
        }
        case Stage::ResultBox:
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // The preview before the transfer: OK sends it.
                if (widget->isVisible() && widget->objectName() == u"ApplyPreviewDialog"_s) {
                    auto* ok = widget->findChild<QPushButton*>(u"btnOK"_s);
                    if (ok && !FPreviewAnswered) {
                        FPreviewAnswered = true;
                        Say(u"preview OK"_s);
                        Later(this, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
                    }
                    return;
                }
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && box->windowTitle() == u"Server Error"_s) {
                    Say(u"shutdown box "_s + box->text());
                    FStage = Stage::Done;
                    FTimer.stop();
                    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                        Later(this, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
                    return;
                }
                if (box && box->isVisible()) {
                    Say(u"result box "_s + box->windowTitle());
                    FStage = Stage::Done;
                    FTimer.stop();
                    return;
                }
            }
            return;
        case Stage::Done:
            return;
        }
    }

    QTimer FTimer;
    Stage FStage = Stage::SignOn;
    bool FBusy = false;
    bool FPicked = false;
    bool FMovedStart = false;
    bool FReadySaid = false;
    bool FPreviewAnswered = false;
};

} // namespace

class ToolDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")
public:
    QObject* create(const QString& name, const QString& spec) override {
        Q_UNUSED(spec);
        if (name.compare(u"zevra-tool-driver"_s, Qt::CaseInsensitive) != 0)
            return nullptr;
        return new ToolDriver;
    }
};

#include "ToolDriverPlugin.moc"
