#pragma once

// "Sign-on Properties": where the sign-on window opens, its size, and the font and background
// of its notice text. The controller (TSignonConfiguration) fills it, runs it and takes the
// choices; the dialog only hands clicks to it.

#include <QDialog>
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QColorDialog;
class QPushButton;
class QRadioButton;

namespace zevra {

class TSignonConfiguration;
class TSignonFontDialog;

// A group of radio buttons with one selected item (index from 0; -1 for none).
class TSignonRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // The buttons are named `name` followed by their index.
    TSignonRadioGroup(const QString& name, const QString& caption, const QStringList& items, int columns,
                      QWidget* parent);

    int ItemIndex() const;
    // Selects the item; a change of the selection emits Click, as a click does.
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const;
    int Count() const;

Q_SIGNALS:
    // The selection changed (by the user or by SetItemIndex).
    void Click();

private:
    QButtonGroup* FButtons;
};

class TfrmSignonConfig : public QDialog {
    Q_OBJECT
public:
    // The controller is not owned and outlives the dialog.
    explicit TfrmSignonConfig(TSignonConfiguration* controller, QWidget* parent = nullptr);

    // The title bar closes with the modal result Cancel.
    void reject() override;

    TSignonConfiguration* FController;

    TSignonRadioGroup* rgPosition; // "Center", "Current", "Remember"
    TSignonRadioGroup* rgSize;     // "Normal", "Current", "Remember"
    QGroupBox* gbIntroText;
    QPushButton* btnChangeFont;
    TSignonRadioGroup* rgBackColor; // "Current", "Select New"
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QPushButton* btnDefaults;
    TSignonFontDialog* FontDialog1;
    QColorDialog* ColorDialog1;

    static constexpr int DesignClientWidth = 366;
    static constexpr int DesignClientHeight = 236;
    static constexpr int HelpContext = 2;
    static constexpr int DefaultsHelpContext = 4;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rgBackColorClick();
    void btnChangeFontClick();
    void btnHelpClick();
};

} // namespace zevra
