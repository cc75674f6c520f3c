/*
 * Turns message box requests with Windows flags into QMessageBox dialogs, shows the wait cursor
 * and keeps the windows alive while a call waits. MessageBox records the request, then takes a
 * queued answer if there is one, returns the default answer without a QApplication, and otherwise
 * runs a modal box and maps the clicked button back to its identifier. The answer queue and the
 * record are shared by all instances, while the busy depth and the input block belong to one.
 * KeepAliveWhileWaiting puts the input block in place and WaitEnded must lift it; the destructor
 * undoes both the block and the cursors.
 */
#include "WidgetUserInterface.h"

#include "common/ui/CallInputBlock.h"
#include "common/ui/WindowHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <deque>
#include <utility>
#include <vector>

namespace zevra {

namespace {

// Windows button sets and identifiers beyond the ones the system itself uses; a box asked for
// with them must still offer the buttons the caller expects.
constexpr unsigned AbortRetryIgnore = 0x2;
constexpr unsigned RetryCancel = 0x5;
constexpr int IdAbort = 3;
constexpr int IdRetry = 4;
constexpr int IdIgnore = 5;

std::deque<int>& queuedAnswers() {
    static std::deque<int> answers;
    return answers;
}

QList<WidgetUserInterface::AskedBox>& askedBoxes() {
    static QList<WidgetUserInterface::AskedBox> boxes;
    return boxes;
}

void recordBox(const QString& text, const QString& caption, unsigned flags) {
    auto& boxes = askedBoxes();
    // The oldest entry goes before the new one is added, so the list stays at 100 however long the
    // program runs.
    if (boxes.size() >= WidgetUserInterface::MaxRecordedBoxes)
        boxes.removeFirst();
    boxes.append({text, caption, flags});
}

// The buttons of a Windows button set, in the order Windows shows them (which is the order the
// MB_DEFBUTTONn flags count in).
std::vector<std::pair<QMessageBox::StandardButton, int>> buttonsOf(unsigned flags) {
    switch (flags & mb::TYPEMASK) {
    case mb::OKCANCEL:
        return {{QMessageBox::Ok, mb::IDOK}, {QMessageBox::Cancel, mb::IDCANCEL}};
    case AbortRetryIgnore:
        return {
            {QMessageBox::Abort, IdAbort}, {QMessageBox::Retry, IdRetry}, {QMessageBox::Ignore, IdIgnore}};
    case mb::YESNOCANCEL:
        return {
            {QMessageBox::Yes, mb::IDYES}, {QMessageBox::No, mb::IDNO}, {QMessageBox::Cancel, mb::IDCANCEL}};
    case mb::YESNO:
        return {{QMessageBox::Yes, mb::IDYES}, {QMessageBox::No, mb::IDNO}};
    case RetryCancel:
        return {{QMessageBox::Retry, IdRetry}, {QMessageBox::Cancel, mb::IDCANCEL}};
    default:
        // MB_OK, and any set this program does not know, offers OK alone.
        return {{QMessageBox::Ok, mb::IDOK}};
    }
}

QMessageBox::Icon iconOf(unsigned flags) {
    switch (flags & mb::ICONMASK) {
    case mb::ICONERROR:
        return QMessageBox::Critical;
    case mb::ICONQUESTION:
        return QMessageBox::Question;
    case mb::ICONWARNING:
        return QMessageBox::Warning;
    case mb::ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A modal window comes first, since a box under another parent could open behind it. Without any
// window the result is null and the box has no parent.
QWidget* boxParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return MainWindow();
}

} // namespace

WidgetUserInterface::WidgetUserInterface() = default;

// The event filter and the override cursors sit on the application, which can outlive this object,
// so they are taken back here. The loop ends because each SetBusy(false) lowers the depth by one.
WidgetUserInterface::~WidgetUserInterface() {
    WaitEnded();
    while (FBusyDepth > 0)
        SetBusy(false);
}

void WidgetUserInterface::KeepAliveWhileWaiting() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->thread() != QThread::currentThread())
        return;
    // Made at the first call of a wait; further calls keep the same filter until WaitEnded.
    if (!FInputBlock) {
        FInputBlock = std::make_unique<TCallInputBlock>();
        // The filter installed last sees the events first: before any window's own filters.
        app->installEventFilter(FInputBlock.get());
    }
    // Handles what is pending and returns without waiting for more. The block has to be installed
    // by now, or a pending click could start another action in the middle of the call.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WidgetUserInterface::WaitEnded() {
    if (!FInputBlock)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(FInputBlock.get());
    FInputBlock.reset();
}

int WidgetUserInterface::MessageBox(const QString& text, const QString& caption, unsigned flags) {
    recordBox(text, caption, flags);
    auto& answers = queuedAnswers();
    // Looked at before the application check, so queued answers also work in a program without
    // windows. The answer is returned as queued, whatever buttons the flags ask for.
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The cast of a null instance is null too, so having no application object at all also ends
    // here.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return mb::DefaultAnswer(flags);

    QMessageBox box(boxParent());
    box.setWindowTitle(caption);
    // Texts come from the server and from users; they are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(iconOf(flags));
    if (flags & mb::TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    const auto buttons = buttonsOf(flags);
    // Keeps the buttons in the order of the set: the default is picked by index below, and the
    // click is mapped back by pointer.
    std::vector<std::pair<QAbstractButton*, int>> answerOf;
    QAbstractButton* cancel = nullptr;
    for (const auto& [standard, id] : buttons) {
        QAbstractButton* button = box.addButton(standard);
        answerOf.emplace_back(button, id);
        if (id == mb::IDCANCEL)
            cancel = button;
    }
    // The second default button is 0x100, which the shift turns into index 1. A Yes/No box asked
    // for its third button gets index 2 of 2 buttons, and the first one is used instead.
    const std::size_t defaultIndex = (flags & mb::DEFMASK) >> 8;
    box.setDefaultButton(
        qobject_cast<QPushButton*>(answerOf[defaultIndex < answerOf.size() ? defaultIndex : 0].first));
    // Escape and closing mean Cancel where there is one, and OK on a box with OK alone.
    if (cancel)
        box.setEscapeButton(cancel);
    else if (answerOf.size() == 1)
        box.setEscapeButton(answerOf.front().first);

    box.exec();

    const QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, id] : answerOf) {
        if (button == clicked)
            return id;
    }
    // Reached when no listed button was clicked: Cancel where there is one, otherwise the first
    // button of the set.
    return cancel ? mb::IDCANCEL : answerOf.front().second;
}

void WidgetUserInterface::SetBusy(bool busy) {
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // The depth is counted even without a GUI application, where there is no cursor to set. Two
    // nested calls push two cursors, and the inner SetBusy(false) pops one, so the wait cursor
    // stays until the outer call ends.
    if (busy) {
        ++FBusyDepth;
        if (gui)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else if (FBusyDepth > 0) {
        --FBusyDepth;
        if (gui)
            QGuiApplication::restoreOverrideCursor();
    }
}

bool WidgetUserInterface::IsBusy() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::overrideCursor())
        return true;
    return FBusyDepth > 0;
}

void WidgetUserInterface::SetNextAnswer(int id) {
    queuedAnswers().push_back(id);
}

void WidgetUserInterface::QueueAnswers(std::initializer_list<int> ids) {
    for (int id : ids)
        queuedAnswers().push_back(id);
}

void WidgetUserInterface::ClearAnswers() {
    queuedAnswers().clear();
}

// A count above 0 at the end of a test means fewer boxes were asked for than answers were queued.
int WidgetUserInterface::QueuedAnswerCount() {
    return static_cast<int>(queuedAnswers().size());
}

QList<WidgetUserInterface::AskedBox> WidgetUserInterface::AskedBoxes() {
    return askedBoxes();
}

// Queued answers stay; a test that needs a fresh start calls ClearAnswers as well.
void WidgetUserInterface::ClearAskedBoxes() {
    askedBoxes().clear();
}

} // namespace zevra
