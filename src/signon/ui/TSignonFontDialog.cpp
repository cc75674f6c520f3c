/*
 * Combines Qt's font picker with a colour list in one dialog. The caller sets the starting font
 * and colour, runs the dialog and reads both back. A choice the user leaves alone comes back as it
 * was given, even if the picker or the colour list had no exact match for it.
 */
#include "signon/ui/TSignonFontDialog.h"

#include "signon/ui/SignonAppearance.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace zevra {

namespace {

struct NamedColor {
    const char16_t* Name;
    // The lowest byte is red: Navy, 0x800000, has a blue part of 128 and no red or green.
    int Value;
};

// The basic colours a font dialog offers, as 0x00BBGGRR.
constexpr NamedColor BasicColors[] = {
    {u"Black", 0x000000},  {u"Maroon", 0x000080},  {u"Green", 0x008000}, {u"Olive", 0x008080},
    {u"Navy", 0x800000},   {u"Purple", 0x800080},  {u"Teal", 0x808000},  {u"Gray", 0x808080},
    {u"Silver", 0xC0C0C0}, {u"Red", 0x0000FF},     {u"Lime", 0x00FF00},  {u"Yellow", 0x00FFFF},
    {u"Blue", 0xFF0000},   {u"Fuchsia", 0xFF00FF}, {u"Aqua", 0xFFFF00},  {u"White", 0xFFFFFF},
};

QIcon Swatch(int color) {
    QPixmap pixmap(16, 12);
    const QColor fill = ColorFromTColor(color);
    // A number that yields no valid colour is drawn black.
    pixmap.fill(fill.isValid() ? fill : QColor(Qt::black));
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    // A one-pixel outline covers one pixel more than the given width and height, hence the
    // subtraction to keep the right and bottom edges inside the pixmap.
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

} // namespace

TSignonFontDialog::TSignonFontDialog(QWidget* parent)
    : QDialog(parent), fontPicker(new QFontDialog(this)), cboColor(new QComboBox(this)),
      buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("FontDialog1"));
    setWindowTitle(QStringLiteral("Font"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // Qt's dialog as a part of this one: no buttons and no window of its own.
    fontPicker->setObjectName(QStringLiteral("fontPicker"));
    fontPicker->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fontPicker->setWindowFlags(Qt::Widget);

    cboColor->setObjectName(QStringLiteral("cboColor"));
    // The colour number is kept as item data, which the lookups use; the text is just a label.
    cboColor->addItem(Swatch(tcolor::clWindowText), QStringLiteral("Window Text"), tcolor::clWindowText);
    for (const NamedColor& c : BasicColors)
        cboColor->addItem(Swatch(c.Value), QString::fromUtf16(c.Name), c.Value);

    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fontPicker, 1);
    auto* colorRow = new QFormLayout;
    colorRow->addRow(QStringLiteral("&Color:"), cboColor);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

namespace {
// Compares family, size and styles only; differences in other font attributes do not count as a
// change by the user.
bool SameChoice(const QFont& a, const QFont& b) {
    return a.family() == b.family() && FontPointSize(a) == FontPointSize(b) &&
           FontStylesOf(a) == FontStylesOf(b);
}
} // namespace

void TSignonFontDialog::SetCurrentFont(const QFont& font) {
    fontPicker->setCurrentFont(font);
    FStartFont = font;
    // Read back from the picker because it may settle on a slightly different font than the one
    // set. SelectedFont needs this as its point of comparison.
    FStartShown = fontPicker->currentFont();
}

QFont TSignonFontDialog::SelectedFont() const {
    const QFont shown = fontPicker->currentFont();
    return SameChoice(shown, FStartShown) ? FStartFont : shown;
}

void TSignonFontDialog::SetCurrentTextColor(int color) {
    int index = cboColor->findData(color);
    // A colour outside the list is added as an entry of its own, so it can be shown and returned
    // unchanged. Its label is the hex name, such as "#123456" for 0x563412, or the plain number if
    // it is not a valid colour.
    if (index < 0) {
        const QColor shown = ColorFromTColor(color);
        cboColor->addItem(Swatch(color), shown.isValid() ? shown.name() : QString::number(color), color);
        index = cboColor->count() - 1;
    }
    cboColor->setCurrentIndex(index);
}

int TSignonFontDialog::SelectedTextColor() const {
    return cboColor->currentData().toInt();
}

} // namespace zevra
