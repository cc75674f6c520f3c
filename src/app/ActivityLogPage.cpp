/*
 * Shows the activity log in an editable memo and lets the person copy or save what the memo holds
 * at that moment. ShowLog replaces the text, while CopyLog and SaveLogAs read it back from the
 * memo, so edits made by hand are part of the copy and of the file. Both menu actions run through
 * one guard that turns an exception into a message box. SaveLogAs asks for the path and reports a
 * failure; SaveLog does the writing and can be called without any dialog.
 */
#include "app/ActivityLogPage.h"

#include "app/SaveFileDialog.h"
#include "common/ui/Accessibility.h"
#include "controls/QXLineMemo.h"
#include "platform/Exceptions.h"
#include "platform/PrivateFiles.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace zevra {

TActivityLogPage::TActivityLogPage(QWidget* parent) : QWidget(parent) {
    setObjectName(u"pageActivityLog"_s);
    auto* logLayout = new QVBoxLayout(this);
    logLayout->setContentsMargins(0, 0, 0, 0);
    // The log of a large transfer runs to hundreds of thousands of lines: the memo shows them a line
    // at a time instead of wrapping them into a text document.
    memoActivityLog = new QXLineMemo(this);
    memoActivityLog->setObjectName(u"memoActivityLog"_s);
    memoActivityLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoActivityLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoActivityLog->setReadOnly(false);
    NameForScreenReader(memoActivityLog, u"Activity Log"_s);
    logLayout->addWidget(memoActivityLog);

    // Wraps a member function into a slot. Qt does not support exceptions passing through its
    // event loop, so what a handler throws must end here, in a box titled like the window.
    const auto guarded = [this](void (TActivityLogPage::*handler)()) {
        return [this, handler] {
            RunGuarded([&] { (this->*handler)(); },
                       [this](const std::exception& e) {
                           CurrentUserInterface().MessageBox(ExceptionMessage(e), window()->windowTitle(),
                                                             mb::OK | mb::ICONERROR);
                       });
        };
    };
    ActionCopyLog = new QAction(u"Copy All"_s, memoActivityLog);
    ActionCopyLog->setObjectName(u"ActionCopyLog"_s);
    connect(ActionCopyLog, &QAction::triggered, this, guarded(&TActivityLogPage::CopyLog));
    ActionSaveLog = new QAction(u"Save As..."_s, memoActivityLog);
    ActionSaveLog->setObjectName(u"ActionSaveLog"_s);
    connect(ActionSaveLog, &QAction::triggered, this, guarded(&TActivityLogPage::SaveLogAs));
    memoActivityLog->addAction(ActionCopyLog);
    memoActivityLog->addAction(ActionSaveLog);
    memoActivityLog->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TActivityLogPage::ShowLog(const QString& log) {
    // Painting is off while the text is swapped, so that the memo is redrawn once with the new
    // log.
    memoActivityLog->setUpdatesEnabled(false);
    memoActivityLog->setPlainText(log);
    memoActivityLog->setUpdatesEnabled(true);
}

void TActivityLogPage::CopyLog() {
    QGuiApplication::clipboard()->setText(memoActivityLog->toPlainText());
}

void TActivityLogPage::SaveLogAs() {
    const QString path =
        AskFileToSave(this, u"Save Activity Log As"_s, u"SaveActivityLogDialog"_s,
                      {u"Text files (*.txt)"_s, u"All files (*)"_s}, u"txt"_s, u"activity-log.txt"_s);
    // An empty path leaves nothing to write to, so the method ends without a message.
    if (path.isEmpty())
        return;
    QString why;
    if (!SaveLog(path, &why)) {
        CurrentUserInterface().MessageBox(u"The activity log could not be saved to %1: %2"_s.arg(path, why),
                                          u"Error"_s, mb::OK | mb::ICONERROR);
    }
}

bool TActivityLogPage::SaveLog(const QString& path, QString* why) const {
    QByteArray text = memoActivityLog->toPlainText().toUtf8();
    // The file ends in exactly one added newline when the text has none: "a" is saved as "a\n",
    // "a\n" stays as it is, and an empty memo gives a file holding a single newline.
    if (!text.endsWith('\n'))
        text += '\n';
    // The log holds patient names: the owner's alone, like the journal.
    return WritePrivateFile(path, text, why);
}

} // namespace zevra
