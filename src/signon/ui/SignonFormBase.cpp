/*
 * Gives the sign-on windows a common life cycle and turns the server's notice into paragraphs with
 * links. FormCreate captures the design look as the defaults, reads the user's settings over it,
 * and then sizes, places and colours the window. The first show adds the menu commands and swaps
 * the application's help file; done stores size and place and swaps the help file back. The saved
 * size and position are caret-separated texts that FormCreate reads and FormClose rewrites, so
 * both must agree on the order of the pieces. FindWebLinks only reports ranges and addresses;
 * SetNoticeText builds the document from them.
 */
#include "signon/ui/SignonFormBase.h"

#include "broker/TCallport.h"
#include "broker/transport/ErrorDisplay.h"
#include "broker/ui/TfrmErrMsg.h"
#include "common/Pieces.h"
#include "common/Registry.h"
#include "platform/Exceptions.h"
#include "signon/ui/SignonWindows.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResource>
#include <QScreen>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

#include <exception>

namespace zevra {

// --- large fonts --------------------------------------------------------------------------

QString AppearanceSchemeName() {
    return ReadOrCreateValue(RegistryRoot::CurrentUser, QStringLiteral("Control Panel\\Appearance"),
                             QStringLiteral("Current"), QString());
}

bool UsesLargeFonts(const QString& schemeName, int screenWidth) {
    return schemeName.toUpper().contains(QLatin1String("LARGE")) || screenWidth < 800;
}

int LargeFontTextSize(int screenWidth) {
    // The limits are tested in ascending order and the first match wins, so a new step must go in
    // at its place: a width of 1024 fails the first three tests and gets 15.
    if (screenWidth < 700)
        return 9;
    if (screenWidth < 750)
        return 10;
    if (screenWidth < 900)
        return 11;
    if (screenWidth < 1100)
        return 15;
    if (screenWidth < 1200)
        return 16;
    if (screenWidth < 1900)
        return 19;
    return 28;
}

// --- the notice text ----------------------------------------------------------------------

namespace {

// No address starts right after a letter, a digit or an underscore (however far into Unicode)
// or an '@'.
bool MayStartAddress(QStringView line, qsizetype at) {
    if (at == 0)
        return true;
    const QChar last = line[at - 1];
    char32_t c = last.unicode();
    // A character beyond the basic plane takes two code units. Both halves are joined before the
    // test, because a low surrogate alone would not count as a letter and an address could start
    // right after one.
    if (last.isLowSurrogate() && at >= 2 && line[at - 2].isHighSurrogate())
        c = QChar::surrogateToUcs4(line[at - 2], last);
    return !QChar::isLetterOrNumber(c) && c != U'_' && c != U'@';
}

// The length of the scheme (or "www.") an address starts with at `at`, in any case; 0 for none.
qsizetype AddressStartAt(QStringView line, qsizetype at) {
    static constexpr QLatin1StringView starts[] = {QLatin1StringView("http://"),
                                                   QLatin1StringView("https://"), QLatin1StringView("ftp://"),
                                                   QLatin1StringView("mailto:"), QLatin1StringView("www.")};
    const QStringView rest = line.sliced(at);
    for (const QLatin1StringView start : starts)
        if (rest.startsWith(start, Qt::CaseInsensitive))
            return start.size();
    return 0;
}

bool EndsAddress(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"';
}

} // namespace

QList<WebLink> FindWebLinks(const QString& line) {
    QList<WebLink> links;
    qsizetype at = 0;
    // Each pass moves `at` forward, by one character where no address starts and past the whole
    // run where one does, so the scan ends and links come out in ascending order without
    // overlapping.
    while (at < line.size()) {
        // An address: its start, and at least one character up to a space, an angle bracket or
        // a double quote.
        const qsizetype startLength = MayStartAddress(line, at) ? AddressStartAt(line, at) : 0;
        qsizetype end = at + startLength;
        if (startLength > 0)
            while (end < line.size() && !EndsAddress(line[end]))
                ++end;
        if (end == at + startLength) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        at = end;
        QString text = line.sliced(start, end - start);
        // Sentence punctuation after an address is not part of it; a closing bracket only
        // when the address opens none.
        for (;;) {
            if (text.isEmpty())
                break;
            const QChar last = text.back();
            if (QStringView(u".,;:!?'").contains(last) ||
                (last == u')' && text.count(u'(') < text.count(u')')) ||
                (last == u']' && text.count(u'[') < text.count(u']'))) {
                text.chop(1);
                continue;
            }
            break;
        }
        const bool www = text.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
        const QString href = www ? QStringLiteral("http://") + text : text;
        const QUrl url(href, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        const bool mail = scheme == QLatin1String("mailto");
        if (!url.isValid() ||
            (mail ? url.path().size() < 3 || !url.path().contains(u'@') : url.host().isEmpty()))
            continue;
        links << WebLink{start, text.size(), url.toString(QUrl::FullyEncoded)};
    }
    return links;
}

void SetNoticeText(QTextEdit* area, const QStringList& lines) {
    QTextDocument* document = area->document();
    document->clear();
    QTextCursor cursor(document);
    const QTextCharFormat plain;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setFontUnderline(true);
    link.setForeground(area->palette().brush(QPalette::Link));
    bool first = true;
    for (const QString& raw : lines) {
        // A cleared document still holds one empty paragraph, which takes the first line.
        // Inserting a block before that line too would leave a blank paragraph at the top.
        if (!first)
            cursor.insertBlock();
        first = false;
        // Line ends and other control characters have no place inside a paragraph.
        QString line;
        line.reserve(raw.size());
        for (const QChar c : raw)
            if (c == u'\t' || c.unicode() >= 0x20)
                line += c;
        // The links are searched in the filtered line, because their positions must fit the text
        // that is inserted. `pos` marks the end of what has been inserted so far.
        qsizetype pos = 0;
        for (const WebLink& l : FindWebLinks(line)) {
            // The plain format is passed explicitly; without it, text after a link would carry on
            // in the link's format.
            cursor.insertText(line.mid(pos, l.Start - pos), plain);
            link.setAnchorHref(l.Href);
            link.setToolTip(l.Href);
            cursor.insertText(line.mid(l.Start, l.Length), link);
            pos = l.Start + l.Length;
        }
        cursor.insertText(line.mid(pos), plain);
    }
    // The insertions push the area's own cursor along with the text, so it is put back for the
    // notice to be read from its top.
    area->moveCursor(QTextCursor::Start);
}

QPixmap SignonLogo() {
    // Raw pixels made by the build from logo/signon-logo.png, shown as they are: drawing the
    // logo with its lettering loaded a font of its own, and decoding a picture loads the image
    // plugins, each a tenth or so of the time the sign-on window takes to come up.
    const QResource resource(QStringLiteral(":/zevra/signon/signon-logo.rgba"));
    const auto* data = reinterpret_cast<const uchar*>(resource.data());
    const qint64 size = resource.size();
    // Compressed data would not be raw pixels, and eight bytes are needed before the two header
    // numbers may be read. A null pixmap is the answer to unusable data.
    if (!data || resource.compressionAlgorithm() != QResource::NoCompression || size < 8)
        return {};
    // Reads four bytes, lowest first, whatever the byte order of the machine. The 64-bit type
    // keeps a set top bit from turning the number negative.
    const auto number = [data](int at) {
        return static_cast<qint64>(data[at]) | static_cast<qint64>(data[at + 1]) << 8 |
               static_cast<qint64>(data[at + 2]) << 16 | static_cast<qint64>(data[at + 3]) << 24;
    };
    const qint64 width = number(0);
    const qint64 height = number(4);
    // The length must match exactly, so that the image cannot read past the resource. A 2 by 3
    // picture takes 8 + 2 * 3 * 4 = 32 bytes. The 4096 limit also keeps the product small enough
    // for the int casts below.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || size != 8 + width * height * 4)
        return {};
    // The image borrows the resource's bytes instead of copying them; rows follow each other
    // without padding, hence the stride of four bytes per pixel.
    const QImage image(data + 8, static_cast<int>(width), static_cast<int>(height),
                       static_cast<qsizetype>(width * 4), QImage::Format_RGBA8888_Premultiplied);
    return QPixmap::fromImage(image);
}

// --- TSignonFormBase ----------------------------------------------------------------------

namespace {

const auto Guarded = GuardedBy(CallportShowException);

} // namespace

TSignonFormBase::TSignonFormBase(QWidget* parent)
    : QDialog(parent), actProperties(new QAction(QStringLiteral("&Properties..."), this)),
      actAbout(new QAction(QStringLiteral("&About ") + QStringLiteral("Callport"), this)),
      btnWindowMenu(new QToolButton(this)), mnuWindow(new QMenu(this)) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setProperty("helpContext", HelpContext);

    actProperties->setObjectName(QStringLiteral("actProperties"));
    // The command number travels in the action's data, so one handler can pass either action on to
    // WMSysCommand.
    actProperties->setData(SC_PROPERTIES);
    actAbout->setObjectName(QStringLiteral("actAbout"));
    actAbout->setData(SC_ABOUT);
    for (QAction* action : {actProperties, actAbout})
        connect(action, &QAction::triggered, this, [this, action] { WMSysCommand(action->data().toInt()); });

    mnuWindow->setObjectName(QStringLiteral("mnuWindow"));
    btnWindowMenu->setObjectName(QStringLiteral("btnWindowMenu"));
    btnWindowMenu->setText(QString(QChar(0x2261))); // three bars: a menu
    btnWindowMenu->setAutoRaise(true);
    btnWindowMenu->setPopupMode(QToolButton::InstantPopup);
    btnWindowMenu->setMenu(mnuWindow);
    btnWindowMenu->setFocusPolicy(Qt::NoFocus);
    btnWindowMenu->setToolTip(QStringLiteral("Window menu"));
    btnWindowMenu->setAccessibleName(QStringLiteral("Window menu"));
    // With this policy Qt builds the context menu from the window's own action list, which is why
    // FormShow adds the actions to the window as well as to mnuWindow.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

TSignonFormBase::~TSignonFormBase() = default;

// Must not be called from this class's constructor: NoticeArea is pure virtual and has no
// implementation until the derived constructor runs. The order of the steps matters, since the
// defaults are taken from the window before saved values change it.
void TSignonFormBase::FormCreate() {
    QTextEdit* area = NoticeArea();
    // 1. Large fonts, or a small screen: maximised, with a notice font to match the screen.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without a screen the width counts as 1024, which does not trigger the small-screen rule by
    // itself.
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    const bool large = UsesLargeFonts(AppearanceSchemeName(), screenWidth);
    // The larger font is set before the defaults are captured, so it becomes part of the default
    // look.
    if (large) {
        QFont font = area->font();
        font.setPointSize(LargeFontTextSize(screenWidth));
        area->setFont(font);
    }

    // 3.-5. The design look, and the user's choice over it.
    TSignonConfiguration configuration(this);
    const QPalette systemPalette = QApplication::palette(area);
    DefaultSignonConfiguration.SetBackColor(
        TColorOfRole(area->palette().color(QPalette::Base), systemPalette, QPalette::Base));
    DefaultSignonConfiguration.SetHeight(height());
    DefaultSignonConfiguration.SetWidth(width());
    DefaultSignonConfiguration.SetLeft(x());
    DefaultSignonConfiguration.SetTop(y());
    DefaultSignonConfiguration.SetPosition(QStringLiteral("0"));
    DefaultSignonConfiguration.SetSize(QStringLiteral("0"));
    DefaultSignonConfiguration.SetFont(area->font());
    DefaultSignonConfiguration.SetFontStyles(FontStylesOf(area->font()));
    DefaultSignonConfiguration.SetTextColor(
        TColorOfRole(area->palette().color(QPalette::Text), systemPalette, QPalette::Text));
    DefaultSignonValues().SetEqual(DefaultSignonConfiguration);
    // The defaults have to be complete before this call, and the current values are fetched only
    // after it.
    configuration.ReadRegistrySettings();
    const TSignonValues& current = CurrentSignonValues();

    // 6. Size: the saved one, or the design size when it is not two numbers.
    int width = DefaultSignonConfiguration.Width();
    int height = DefaultSignonConfiguration.Height();
    // "0" stands for the design size. Otherwise the text has the form "2^640^480", where piece 2
    // is the width and piece 3 the height. If either is not a positive number, both design values
    // stay.
    if (current.Size() != QLatin1String("0")) {
        bool okWidth = false, okHeight = false;
        const int savedWidth = PieceOf(SavedSizeText(), u'^', 2).toInt(&okWidth, 10);
        const int savedHeight = PieceOf(SavedSizeText(), u'^', 3).toInt(&okHeight, 10);
        if (okWidth && okHeight && savedWidth > 0 && savedHeight > 0) {
            width = savedWidth;
            height = savedHeight;
        }
    }
    resize(width, height);

    // 7. Position: the saved one, or the middle of the screen.
    bool placed = false;
    // Here the top comes before the left: "2^100^200" means y 100 and x 200, while move takes x
    // first. Negative numbers are accepted, unlike for the size, because a screen left of or above
    // the primary one has such coordinates.
    if (current.Position() != QLatin1String("0")) {
        bool okTop = false, okLeft = false;
        const int top = PieceOf(SavedPositionText(), u'^', 2).toInt(&okTop, 10);
        const int left = PieceOf(SavedPositionText(), u'^', 3).toInt(&okLeft, 10);
        if (okTop && okLeft) {
            move(left, top);
            placed = true;
        }
    }
    // Has to come after resize, as the centring uses the window's size.
    if (!placed)
        CentreOnScreen();

    // 8. The notice area's look.
    ApplyNoticeLook(current.BackColor(), current.Font(), current.TextColor());

    // Maximised last: sizing and moving a window takes it out of that state. The size and
    // place above are those it returns to.
    if (large)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TSignonFormBase::ApplyNoticeLook(int backColor, const QFont& font, int textColor) {
    QTextEdit* area = NoticeArea();
    const QPalette system = QApplication::palette(area);
    QPalette palette = area->palette();
    // Only the background gets this substitution; a text colour of black stays black.
    QColor back = ColorFromTColor(backColor == tcolor::clBlack ? tcolor::clWindow : backColor, system);
    if (!back.isValid())
        back = system.color(QPalette::Base);
    QColor text = ColorFromTColor(textColor, system);
    if (!text.isValid())
        text = system.color(QPalette::Text);
    // All three groups get the same colours, so the notice does not change its look when the
    // window loses focus or the area is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, back);
        palette.setColor(group, QPalette::Text, text);
    }
    area->setPalette(palette);
    area->setFont(font);
}

void TSignonFormBase::CentreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Before the window is shown its frame is not known yet, so the plain size has to do.
    const QSize frame = isVisible() ? frameGeometry().size() : size();
    // The area's origin is added because panels or a second screen can shift it. A 640 by 480
    // window in a 1920 by 1040 area at 0,0 lands at 640,280.
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

TCallport& TSignonFormBase::CallportiBroker() {
    if (!FCallportiBroker) {
        FCallportiBroker = std::make_unique<TCallport>();
        FCallportiBroker->setObjectName(QStringLiteral("CallportiBroker"));
    }
    return *FCallportiBroker;
}

void TSignonFormBase::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window. FormShow must run once only: a second run would store the broker's help file in
    // OrigHelp and lose the application's own.
    if (!FShown && !event->spontaneous()) {
        FShown = true;
        FormShow();
    }
}

void TSignonFormBase::FormShow() {
    // The window menu's two commands, at its end.
    mnuWindow->addAction(actProperties);
    mnuWindow->addAction(actAbout);
    addAction(actProperties);
    addAction(actAbout);
    OrigHelp = ApplicationHelpFileName();
    SetApplicationHelpFileName(BrokerHelpFile());
}

void TSignonFormBase::done(int result) {
    if (!FClosed) {
        // Set before the call, so that a failing or re-entered FormClose is not run again by a
        // later done.
        FClosed = true;
        try {
            FormClose();
        } catch (const std::exception& e) {
            // Storing the window's place is a courtesy; closing goes on.
            qWarning("The sign-on window's position could not be stored: %s", e.what());
        }
    }
    QDialog::done(result);
}

void TSignonFormBase::FormClose() {
    // A first piece of "2" means that the value is to be remembered. With any other mode the saved
    // text and the registry stay untouched.
    if (PieceOf(SavedSizeText(), u'^', 1) == QLatin1String("2")) {
        SavedSizeText() = QStringLiteral("2^") + QString::number(width()) + u'^' + QString::number(height());
        WriteRegistryText(RegistryRoot::CurrentUser, signon_registry::Key(), signon_registry::Size(),
                          SavedSizeText());
    }
    if (PieceOf(SavedPositionText(), u'^', 1) == QLatin1String("2")) {
        SavedPositionText() = QStringLiteral("2^") + QString::number(y()) + u'^' + QString::number(x());
        WriteRegistryText(RegistryRoot::CurrentUser, signon_registry::Key(), signon_registry::Position(),
                          SavedPositionText());
    }
    // OrigHelp is filled by FormShow, so a window that closes without having been shown must leave
    // the help file name alone.
    if (FShown)
        SetApplicationHelpFileName(OrigHelp);
}

void TSignonFormBase::WMSysCommand(int command) {
    Guarded([&] {
        switch (command) {
        case SC_PROPERTIES:
            ShowProperties();
            break;
        case SC_ABOUT:
            ShowAbout();
            break;
        default:
            break;
        }
    });
}

void TSignonFormBase::ShowProperties() {
    {
        TSignonConfiguration configuration(this);
        BringApplicationForward();
        configuration.ShowModal();
    }
    // Runs however the dialog was left. A window maximised by the large-font rule returns to its
    // normal size here too.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void TSignonFormBase::ShowAbout() {
    TfrmErrMsg about(this);
    about.setWindowTitle(QStringLiteral("About Callport"));
    // The broker component may be created by this very call, as it is built on first use.
    about.mmoErrorMessage->setPlainText(QStringLiteral("Callport Version is ") +
                                        CallportiBroker().BrokerVersion());
    BringApplicationForward();
    about.exec();
}

} // namespace zevra
