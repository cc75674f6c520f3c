/*
 * Renders the guide from a Markdown resource in one shared help window and scrolls it to the part
 * whose heading the caller gives. InstallHelpKey ties F1 to ShowUserGuide, which reuses or
 * replaces the window kept in helpWindow() and then calls ShowSection. The text cursor that
 * ShowSection leaves on the heading is what CurrentSection reads later. Headings are matched by
 * their exact text, so the names in GuideSection must equal those in the guide.
 */
#include "common/ui/UserGuide.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zevra {

namespace {

const QString GuideResource = QStringLiteral(":/zevra/help/user-guide.md");

// A QPointer, because the window is deleted when it closes or with its parent; the pointer then
// reads as null instead of dangling.
QPointer<THelpWindow>& helpWindow() {
    static QPointer<THelpWindow> window;
    return window;
}

QTextBlock HeadingBlock(const QTextDocument* document, const QString& heading) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0 && block.text() == heading)
            return block;
    return QTextBlock();
}

} // namespace

QStringList GuideSection::All() {
    return {Starting, ConnectTo,      AddServer, SignOn, Division, VerifyCode,  MainWindow,
            Reassign, SelectProvider, Preview,   Undo,   Results,  ActivityLog, Waiting};
}

QString UserGuideMarkdown() {
    QFile file(GuideResource);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList MarkdownHeadings(const QString& markdown) {
    QStringList headings;
    // Between two fence lines a "# comment" in a code sample is not taken for a heading.
    bool fenced = false;
    for (const QString& line : markdown.split(u'\n')) {
        if (line.startsWith(QLatin1String("```")))
            fenced = !fenced;
        if (fenced)
            continue;
        qsizetype level = 0;
        while (level < line.size() && line.at(level) == u'#')
            ++level;
        // "## Signing on" has level 2 and gives "Signing on"; "#tag" has no space after the sign
        // and gives nothing, and neither do seven signs.
        if (level > 0 && level <= 6 && level < line.size() && line.at(level) == u' ')
            headings << line.mid(level + 1).trimmed();
    }
    return headings;
}

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Reassign Patient Orders Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    txtGuide = new QTextBrowser(this);
    txtGuide->setObjectName(QStringLiteral("txtGuide"));
    txtGuide->setAccessibleName(QStringLiteral("User guide"));
    txtGuide->setOpenExternalLinks(false);
    txtGuide->setMarkdown(UserGuideMarkdown());
    layout->addWidget(txtGuide);
    resize(720, 640);
}

bool THelpWindow::ShowSection(const QString& heading) {
    const QTextBlock block = HeadingBlock(txtGuide->document(), heading);
    if (!block.isValid())
        return false;
    QTextCursor cursor(block);
    txtGuide->setTextCursor(cursor);
    // The part's heading at the top, not merely somewhere in sight.
    const QRectF where = txtGuide->document()->documentLayout()->blockBoundingRect(block);
    // Must follow setTextCursor, which scrolls by itself just far enough to show the cursor.
    txtGuide->verticalScrollBar()->setValue(static_cast<int>(where.top()));
    return true;
}

QString THelpWindow::CurrentSection() const {
    // The part shown is the one whose heading the cursor was put on, while it is in sight (the
    // last parts cannot scroll up to the top); otherwise the one at the top.
    const QTextCursor cursor = txtGuide->textCursor();
    const bool inSight = txtGuide->viewport()->rect().contains(txtGuide->cursorRect(cursor).center());
    const QTextCursor top = inSight ? cursor : txtGuide->cursorForPosition(QPoint(2, 2));
    // Walks back to the nearest heading; text above the first heading gives an empty string.
    for (QTextBlock block = top.block(); block.isValid(); block = block.previous())
        if (block.blockFormat().headingLevel() > 0)
            return block.text();
    return QString();
}

THelpWindow* OpenHelpWindow() {
    return helpWindow().data();
}

THelpWindow* ShowUserGuide(const QString& heading) {
    // Above a modal window the help must be its child, or the modal window would block it.
    QWidget* over = QApplication::activeModalWidget();
    if (over == nullptr)
        over = QApplication::activeWindow();
    // Asked from the help window itself, its parent counts as the asker. Otherwise the test below
    // would close the window and then use it as the parent of its replacement.
    if (over != nullptr && over->isWindow() && qobject_cast<THelpWindow*>(over))
        over = over->parentWidget();
    QPointer<THelpWindow>& window = helpWindow();
    // A window under another parent is replaced. close() leaves the deletion to the event loop, so
    // the pointer is cleared by hand for the new window to be made at once.
    if (window && window->parentWidget() != over) {
        window->close();
        window = nullptr;
    }
    if (!window)
        window = new THelpWindow(over);
    window->show();
    window->raise();
    window->activateWindow();
    window->ShowSection(heading);
    return window;
}

void InstallHelpKey(QWidget* window, std::function<QString()> heading) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setObjectName(QStringLiteral("HelpKey"));
    key->setContext(Qt::WindowShortcut);
    // The heading is asked for at each press, so it can follow what the window shows then. An
    // empty function gives an empty heading.
    QObject::connect(key, &QShortcut::activated, window,
                     [heading = std::move(heading)] { ShowUserGuide(heading ? heading() : QString()); });
}

void InstallHelpKey(QWidget* window, const QString& heading) {
    InstallHelpKey(window, [heading] { return heading; });
}

} // namespace zevra
