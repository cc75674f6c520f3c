#pragma once

// The font dialog of the sign-on properties: face, size, style and effects, and the text
// colour chosen with them (Qt's own font dialog has no colour, so it is embedded here beside a
// colour list holding the sixteen basic colours and the window text colour of the system).

#include <QDialog>
#include <QFont>

class QComboBox;
class QDialogButtonBox;
class QFontDialog;

namespace zevra {

class TSignonFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSignonFontDialog(QWidget* parent = nullptr);

    void SetCurrentFont(const QFont& font);
    // The chosen font. While the person has not changed the font, it is the font that was
    // set, by its own name, even where the desktop shows another face for a name it lacks.
    QFont SelectedFont() const;
    // Colours as the registry keeps them (see SignonAppearance.h); a colour that is not in the
    // list is added to it.
    void SetCurrentTextColor(int color);
    int SelectedTextColor() const;

    QFontDialog* fontPicker;
    QComboBox* cboColor;
    QDialogButtonBox* buttons;

private:
    QFont FStartFont;  // as set
    QFont FStartShown; // as the picker showed it then
};

} // namespace zevra
