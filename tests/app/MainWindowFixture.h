#pragma once

// Driving the real main window against the real zevra-server: the window is shown, connects
// through the call layer and is signed on through the real sign-on window, which a timer finds
// and types the codes into; the provider dialog is driven the same way, by clicking a provider
// in its list and pressing OK. A second broker of the test's own (signed on with the same
// codes) looks at the server independently, and the server's database file shows what moved.

#include "ProviderDialogDriver.h"
#include "app/ActionList.h"
#include "app/ActivityJournal.h"
#include "app/FrmReassignPatients.h"
#include "app/GuiUserInterface.h"
#include "app/RememberedChoice.h"
#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Pieces.h"
#include "common/VTDateTime.h"
#include "common/ui/WidgetUserInterface.h"
#include "common/ui/WindowHelpers.h"
#include "e2e/E2eDatabase.h"
#include "e2e/E2eSupport.h"
#include "fixtures/ServerProcess.h"
#include "net/QXNet.h"
#include "platform/SettingsStore.h"
#include "signon/SignOn.h"
#include "signon/ui/SignonModalDriver.h"
#include "signon/ui/TfrmSignon.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zevra::testing::app {

using namespace Qt::StringLiterals;

inline QString Admin() {
    return u"DEMO1ADMIN;DEMO1ADMIN!"_s;
}

// Demo providers (their IENs in every --demo database).
inline const QString Current = u"7"_s;    // CHEN,WEI: the most orders
inline const QString Second = u"5"_s;     // ABERNATHY,LAURA J
inline const QString NewX = u"8"_s;       // DELACROIX,MARIE A
inline const QString NewY = u"11"_s;      // GONZALEZ,CARLOS M
inline const QString Elsewhere = u"13"_s; // IBRAHIM,AMINA: where a side connection moves orders

// A range that holds all the demo's orders (they lie in the last two years).
inline QDate RangeStart() {
    return QDate::currentDate().addDays(-800);
}
inline QDate RangeStop() {
    return QDate::currentDate();
}

// Types as a person does, key by key.
inline void Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, text);
}

// Signs on in the sign-on window that comes up next: codes typed, OK pressed.
inline void SignOnWhenAsked(const QString& access, const QString& verify,
                            std::function<void(TfrmSignon*)> before = {}) {
    WhenModal<TfrmSignon>(
        [=](TfrmSignon* w) {
            if (before)
                before(w);
            Type(w->accessCode, access);
            Type(w->verifyCode, verify);
            QTest::mouseClick(w->btnOk, Qt::LeftButton);
        },
        "the sign-on window", false, 30000);
}

// The arguments that point the window at the server.
inline QStringList ServerArguments(const ServerProcess& server) {
    return {u"S="_s + server.Host(), u"P="_s + QString::number(server.Port())};
}

// The boxes asked for since they were last cleared, without the preview that comes first when
// "Apply Changes" or "Undo Last Apply" is pressed.
inline QList<WidgetUserInterface::AskedBox> BoxesAfterPreview() {
    QList<WidgetUserInterface::AskedBox> boxes = WidgetUserInterface::AskedBoxes();
    if (!boxes.isEmpty() &&
        (boxes.front().Caption == u"Apply Changes"_s || boxes.front().Caption == u"Undo Last Apply"_s))
        boxes.removeFirst();
    return boxes;
}

// A patient as the tree shows it.
struct Patient {
    QString name;
    QString ien;
    bool operator==(const Patient&) const = default;
};

// The distinct patients of "QXQ3 EN" lines in the order each first occurs.
inline QList<Patient> PatientsInFirstOrderOrder(const QStringList& lines) {
    QList<Patient> patients;
    QStringList seen;
    for (const QString& line : lines) {
        const QString ien = PieceOf(line, u'^', 2);
        if (seen.contains(ien))
            continue;
        seen << ien;
        patients << Patient{PieceOf(line, u'^', 1), ien};
    }
    return patients;
}

inline QList<Patient> PatientsOf(const QList<TQXTreeNode*>& nodes) {
    QList<Patient> patients;
    for (const TQXTreeNode* node : nodes)
        patients << Patient{node->Text(), node->StringData()};
    return patients;
}

// "name/IEN" of every node in overall order, patients indented by two blanks.
inline QStringList Outline(const TQXTreeView* tree) {
    QStringList lines;
    for (const TQXTreeNode* node : tree->AllNodes())
        lines << QString(node->Level() * 2, u' ') + node->Text() + u'/' + node->StringData();
    return lines;
}

// Every order's provider, from the server's file.
inline std::map<qint64, qint64> OrderProviders(const QString& databasePath) {
    std::map<qint64, qint64> providers;
    e2e::ReadOnlyDatabase db(databasePath);
    for (const QVariantList& row : db.Rows("SELECT ien, provider FROM clinical_order ORDER BY ien"))
        providers[row.at(0).toLongLong()] = row.at(1).toLongLong();
    return providers;
}

// The drop a window system delivers: enter, move and drop at `pos` of the tree's viewport.
struct DropOutcome {
    bool moveAccepted = false;
    bool dropAccepted = false;
};
inline DropOutcome DeliverDrop(TQXTreeView* target, const QMimeData* data, QPoint pos) {
    DropOutcome outcome;
    QWidget* vp = target->viewport();
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    outcome.moveAccepted = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    QDropEvent drop(QPointF(pos), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    outcome.dropAccepted = drop.isAccepted();
    if (!outcome.dropAccepted) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(vp, &leave);
    }
    return outcome;
}

// The drag data of `nodes` as the source tree makes it.
inline std::unique_ptr<QMimeData> DragDataOf(const TQXTreeView* tree, const QList<TQXTreeNode*>& nodes) {
    QList<QTreeWidgetItem*> items(nodes.begin(), nodes.end());
    return std::unique_ptr<QMimeData>(tree->mimeData(items));
}

// The centre of a node's row in its tree's viewport.
inline QPoint PointOf(const TQXTreeView* tree, const TQXTreeNode* node) {
    return tree->visualItemRect(node).center();
}

// A real drag with the mouse from `node` of `source`: press, move past the drag distance,
// release. The offscreen platform runs no drop loop, so the data the drag carried is
// returned for the test to deliver to the target as the window system would.
inline std::unique_ptr<QMimeData> MouseDrag(TQXTreeView* source, TQXTreeNode* node,
                                            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    std::unique_ptr<QMimeData> carried;
    auto previous = source->OnStartDrag;
    source->OnStartDrag = [&](QObject*, TQXTreeNode*, const QMimeData* data) {
        carried = std::make_unique<QMimeData>();
        for (const QString& format : data->formats())
            carried->setData(format, data->data(format));
    };
    QWidget* vp = source->viewport();
    const QPoint press = PointOf(source, node);
    QTest::mousePress(vp, Qt::LeftButton, modifiers, press);
    QTest::mouseMove(vp, press + QPoint(4, 4));
    QTest::mouseMove(vp, press + QPoint(QApplication::startDragDistance() * 3, 6));
    QTest::mouseRelease(vp, Qt::LeftButton, modifiers,
                        press + QPoint(QApplication::startDragDistance() * 3, 6));
    source->OnStartDrag = previous;
    return carried;
}

// Sets test faults on the window's own connection (the shared broker's, on a server started
// with --faults).
inline void SetFaults(const QStringList& directives) {
    TCallArgs literals;
    for (const QString& directive : directives)
        literals.emplace_back(directive);
    QStringList lines;
    CallRemoteCopy(&lines, u"ZZ FAULT"_s, literals);
    QCOMPARE(lines, QStringList{u"1"_s});
}

// Clicks "Apply Changes" once it is enabled, with `answers` queued for the boxes that come up
// (the boxes asked before are forgotten).
inline void ClickApply(TFormReassignPatients& window, std::initializer_list<int> answers) {
    WidgetUserInterface::ClearAskedBoxes();
    // OK to the preview, then the answers for what comes after it.
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    WidgetUserInterface::QueueAnswers(answers);
    QTRY_VERIFY(window.btnApplyChanges->isEnabled());
    QTest::mouseClick(window.btnApplyChanges, Qt::LeftButton);
}

// Today's activity journal, as the window writes it; empty when there is none.
inline QString TodaysJournal() {
    QFile file(tActivityJournal(tActivityJournal::DefaultFolder()).FilePath(QDate::currentDate()));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The main window, shown and signed on, with a broker of the test's own beside it.
class SignedOnWindow {
public:
    explicit SignedOnWindow(const ServerProcess& server) : FServer(server) {}
    ~SignedOnWindow() { Close(); }

    // Shows the window and signs on through the sign-on window; false when that failed.
    // `moreArguments` follow the server's (the tunnel switches, for example).
    bool Open(const QStringList& moreArguments = {}) {
        SignOnWhenAsked(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
        return ShowAndConnect(moreArguments);
    }

    // Shows the window, which signs on through the sign-on window the test drives itself.
    bool ShowAndConnect(const QStringList& moreArguments = {}) {
        // The provider and dates a window of an earlier test chose would be offered: each test
        // starts from none, unless it asks to keep them.
        if (!KeepRememberedChoice)
            if (auto key = SettingsKey::OpenForWrite(RegistryRoot::CurrentUser, ReassignOrdersRegistryKey()))
                for (const QString& name : key->ValueNames())
                    key->RemoveValue(name);
        Window = std::make_unique<TFormReassignPatients>(ServerArguments(FServer) + moreArguments);
        Window->show();
        if (!QTest::qWaitForWindowExposed(Window.get()))
            return false;
        return QTest::qWaitFor([this] { return Window->ConnectionAttempted(); }, 60000) &&
               Window->Connected();
    }

    // A broker of the test's own, for looking at the server beside the window.
    TCallport& Side() {
        if (!FSide) {
            FSide = std::make_unique<TCallport>();
            FSide->SetServer(FServer.Host());
            FSide->SetListenerPort(FServer.Port());
            FSide->SetAccessVerifyCodes(Admin());
            FSide->SetConnected(true);
            if (!FSide->CreateContext(TFormReassignPatients::ApplicationContext()))
                throw EZevraError(u"the side broker got no context: "_s + FSide->CallportError());
        }
        return *FSide;
    }

    QStringList SideCall(const QString& procedure, const QStringList& literals) {
        return CallWithLiterals(Side(), procedure, literals);
    }

    static QString DayText(QDate day) {
        return QString::number(ToVTDateTime(QDateTime(day, QTime(0, 0))), 'g', 15);
    }

    // "QXQ3 EN" of a provider for a range, through the side broker.
    QStringList OrdersOf(const QString& providerIEN, QDate start, QDate stop) {
        return SideCall(u"QXQ3 EN"_s, {providerIEN, DayText(start), DayText(stop)});
    }

    // Chooses the current provider and dates in the real dialog.
    void ChooseCurrentProvider(const QString& ien, QDate start, QDate stop) {
        DialogChoice choice;
        choice.providerIEN = ien;
        choice.start = start;
        choice.stop = stop;
        ChooseInDialogWhenShown(choice);
        QTest::mouseClick(Window->btnCurrentProvider, Qt::LeftButton);
    }

    // Adds a new provider in the real dialog.
    void AddNewProvider(const QString& ien) {
        DialogChoice choice;
        choice.providerIEN = ien;
        ChooseInDialogWhenShown(choice);
        QTest::mouseClick(Window->Button1, Qt::LeftButton);
    }

    void Close() {
        if (Window) {
            WidgetUserInterface::ClearAnswers();
            Window.reset();
        }
        FSide.reset();
        FinalizeQXNet();
        InitializeQXNet();
    }

    std::unique_ptr<TFormReassignPatients> Window;
    // Open keeps the provider and dates an earlier window chose (otherwise it forgets them).
    bool KeepRememberedChoice = false;

private:
    const ServerProcess& FServer;
    std::unique_ptr<TCallport> FSide;
};

// A zevra-server of one test's own with its test faults, and the window's fixture on it; the call
// layer's ending of the program is counted in `terminations` instead of done.
inline void StartServerWithFaults(std::unique_ptr<ServerProcess>& server,
                                  std::unique_ptr<SignedOnWindow>& window, int& terminations) {
    server = std::make_unique<ServerProcess>();
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(server->Start(options), qPrintable(server->ErrorText()));
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
    terminations = 0;
    SetTerminateHook([&terminations] { ++terminations; });
    window = std::make_unique<SignedOnWindow>(*server);
}

// The window closed and the program's ending no longer counted (the server is the caller's).
inline void CloseServerWindow(std::unique_ptr<SignedOnWindow>& window) {
    TZPQWinsock::Trace = {};
    window.reset();
    SetTerminateHook({});
    WidgetUserInterface::ClearAnswers();
}

// Opens the window, signed on, with CHEN,WEI's patients of the last two years on the left.
inline void OpenWithCurrentProvider(SignedOnWindow& window) {
    const ModalWatchdog watchdog(120000);
    QVERIFY(window.Open());
    window.ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    QTRY_VERIFY(window.Window->tvCurrentProviderPatients->TopNodeCount() > 5);
}

} // namespace zevra::testing::app
