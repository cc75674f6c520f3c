#pragma once

// What the sign-on window and the system use notification window share: the server's notice
// in a read-only text area that shows web links as links, the look of that area from the
// sign-on appearance settings, the large-font rule, the window's saved position and size, the
// help file switch, and the two commands of the window's menu ("&Properties..." and "&About
// Callport"). The window manager owns the system menu here, so the commands sit in the
// window's context menu and behind a small menu button; they keep their command numbers.

#include "common/ui/HelpFile.h"
#include "signon/ui/SignonAppearance.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QTextEdit;
class QToolButton;

namespace zevra {

class TCallport;

// --- the application's help file ----------------------------------------------------------
// The sign-on windows' names for the shared application help file (common/ui/HelpFile.h).
inline QString ApplicationHelpFile() {
    return ApplicationHelpFileName();
}
inline void SetApplicationHelpFile(const QString& fileName) {
    SetApplicationHelpFileName(fileName);
}

// --- large fonts --------------------------------------------------------------------------
// The user's appearance scheme: the current-user value "Current" of Control Panel\Appearance
// (created empty when missing).
QString AppearanceSchemeName();
// The windows open maximised with a larger notice font when the scheme's name contains
// "LARGE" in any case, or the screen is less than 800 pixels wide.
bool UsesLargeFonts(const QString& schemeName, int screenWidth);
// The notice font size for that case: below 700 -> 9, 700-749 -> 10, 750-899 -> 11,
// 900-1099 -> 15, 1100-1199 -> 16, 1200-1899 -> 19, from 1900 -> 28.
int LargeFontTextSize(int screenWidth);

// --- the notice text ----------------------------------------------------------------------
// A web link found in one line of the notice.
struct WebLink {
    qsizetype Start = 0;
    qsizetype Length = 0;
    QString Href; // the address opened (a "www." link gets "http://")
};
// The web links of a line: http, https and ftp addresses, mailto addresses and addresses
// starting with "www."; punctuation that ends a sentence is not part of a link.
QList<WebLink> FindWebLinks(const QString& line);
// Puts the lines into the area as plain text, one paragraph each, with the web links as
// links. Nothing of the text is read as markup.
void SetNoticeText(QTextEdit* area, const QStringList& lines);

// The picture at the bottom left of the sign-on window (its label scales it to fit).
QPixmap SignonLogo();

// --- the shared window --------------------------------------------------------------------
class TSignonFormBase : public QDialog {
    Q_OBJECT
public:
    // The window menu's commands.
    static constexpr int SC_PROPERTIES = 1;
    static constexpr int SC_ABOUT = 2;
    static constexpr int HelpContext = 1;

    ~TSignonFormBase() override;

    // The notice area (introText or mmoMsg).
    virtual QTextEdit* NoticeArea() const = 0;

    // The area's background (0 stands for the system window colour), font and text colour.
    void ApplyNoticeLook(int backColor, const QFont& font, int textColor);
    // Moves the window to the middle of its screen's work area.
    void CentreOnScreen();

    // A command of the window menu: SC_PROPERTIES runs the sign-on properties dialog,
    // SC_ABOUT the about box; any other number does nothing. Nothing leaves it: a failure is
    // shown in the error box.
    void WMSysCommand(int command);

    // The window's own broker component (created on first use); the about box names its
    // version.
    TCallport& CallportiBroker();

    // Runs FormClose once, then closes with `result`.
    void done(int result) override;

    // The help file name of the application while the window is up.
    QString OrigHelp;
    // The window's design look, captured at creation.
    TSignonValues DefaultSignonConfiguration;

    // The window menu: in the context menu of the window and behind btnWindowMenu.
    QAction* actProperties;
    QAction* actAbout;
    QToolButton* btnWindowMenu;
    QMenu* mnuWindow;

protected:
    explicit TSignonFormBase(QWidget* parent);

    // The creation steps shared by both windows; the derived constructor calls it once its
    // controls stand at their design size.
    void FormCreate();
    void showEvent(QShowEvent* event) override;
    // The first show: the menu commands and the help file.
    virtual void FormShow();
    // Closing: the remembered position and size, and the help file back.
    virtual void FormClose();

private:
    void ShowProperties();
    void ShowAbout();

    std::unique_ptr<TCallport> FCallportiBroker;
    bool FShown = false;
    bool FClosed = false;
};

} // namespace zevra
