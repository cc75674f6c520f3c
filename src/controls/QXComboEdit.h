#pragma once

// The edit field of a TQXComboBox and, for check-box mode, the raised panel the edit sits in.
// The edit hands its keys, focus changes and drags to the combo box, which runs the combo
// box's own rules and lets the edit do its ordinary editing where they allow.

#include <QFrame>
#include <QLineEdit>

namespace zevra {

class TQXComboBox;

class TQXComboEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TQXComboEdit(TQXComboBox* combo, QWidget* parent);

    // The edit's own handling of a key (what the combo box lets through).
    void DefaultKeyPress(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }
    void DefaultKeyRelease(QKeyEvent* event) { QLineEdit::keyReleaseEvent(event); }

    // The combo box is going away: the edit stops reporting to it.
    void Detach() { FCombo = nullptr; }

    // Check-box mode: the edit shows the checked items and draws no caret.
    void SetCaretHidden(bool value);
    bool CaretHidden() const { return FCaretHidden; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TQXComboBox* FCombo;
    bool FCaretHidden = false;
};

// The raised panel around the edit in check-box mode; it draws the focus rectangle while the
// edit has the focus (the edit itself shows no caret then).
class TQXComboPanelEdit : public QFrame {
    Q_OBJECT
public:
    explicit TQXComboPanelEdit(QWidget* parent);

    bool Focused() const { return FFocused; }
    void SetFocused(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FFocused = false;
};

} // namespace zevra
