#pragma once

// The user guide inside the program: docs/user-guide.md, shipped in the program's resources and
// shown in a help window (Qt's Markdown rendering) at the part for the window it was asked from.
// F1 and the help buttons open it; every window names its part by the part's heading.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QTextBrowser;

namespace zevra {

// The headings of the guide's parts, one per window (a test checks each is in the guide).
namespace GuideSection {
inline const QString Starting = QStringLiteral("Starting the tool");
inline const QString ConnectTo = QStringLiteral("Choosing the server");
inline const QString AddServer = QStringLiteral("Adding a server");
inline const QString SignOn = QStringLiteral("Signing on");
inline const QString Division = QStringLiteral("Choosing a division");
inline const QString VerifyCode = QStringLiteral("Changing your verify code");
inline const QString MainWindow = QStringLiteral("The main window");
inline const QString Reassign = QStringLiteral("Moving patients to new providers");
inline const QString SelectProvider = QStringLiteral("Choosing a provider and dates");
inline const QString Preview = QStringLiteral("Checking before Apply");
inline const QString Undo = QStringLiteral("Undoing the last Apply");
inline const QString Results = QStringLiteral("The Results page");
inline const QString ActivityLog = QStringLiteral("The Activity Log page");
inline const QString Waiting = QStringLiteral("While the tool waits for the server");
// Every one of them, for the test that the guide has them all.
QStringList All();
} // namespace GuideSection

// The guide's Markdown text from the program's resources (empty when it is missing).
QString UserGuideMarkdown();
// The headings of a Markdown text's parts ("#" and "##" lines), in order.
QStringList MarkdownHeadings(const QString& markdown);

// The help window: the guide, scrolled to a part.
class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);

    QTextBrowser* txtGuide;

    // Scrolls so the part with this heading is at the top; false (staying where it was) when
    // the guide has no such part.
    bool ShowSection(const QString& heading);
    // The heading of the part in sight: the one scrolled to while its heading is in sight,
    // otherwise the one at the top of the window.
    QString CurrentSection() const;
};

// Opens the help window (one at a time, above the window that asked, also a modal one) at
// the part `heading`; returns it.
THelpWindow* ShowUserGuide(const QString& heading);
// The help window open now, or nullptr.
THelpWindow* OpenHelpWindow();

// F1 in `window` (and in its children) opens the guide at the part `heading()` names then.
void InstallHelpKey(QWidget* window, std::function<QString()> heading);
void InstallHelpKey(QWidget* window, const QString& heading);

} // namespace zevra
