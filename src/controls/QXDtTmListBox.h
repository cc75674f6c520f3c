#pragma once

#include <QListWidget>

#include <functional>

namespace zevra {

// The hour and minute lists of the date/time dialog. Each item's value is the number its
// digits form ("12 --" is 12, ":05" is 5); items whose value lies outside [MinTime, MaxTime]
// (-1: no limit) are drawn on silver without a focus mark and cannot be chosen: not by mouse,
// not by key, not by program.
class TQXDtTmListBox : public QListWidget {
public:
    explicit TQXDtTmListBox(QWidget* parent = nullptr);

    int MinTime() const { return fMinTime; }
    int MaxTime() const { return fMaxTime; }
    void SetMinTime(int value);
    void SetMaxTime(int value);

    // The number formed by the digits of `text`; -1 when it has none (or too many to fit).
    static int ValueOfText(const QString& text);
    int ItemValue(int index) const;
    bool IsItemAllowed(int index) const;

    // The selected item, -1 for none. Setting an item outside the list or the limits is
    // refused (false, nothing changes); -1 clears the selection.
    int ItemIndex() const;
    bool SetItemIndex(int index);
    // The allowed item nearest to `index` (the first allowed one after it, else the last
    // allowed one before it); -1 when no item is allowed.
    int NearestAllowedIndex(int index) const;

    // Raised when the user chooses an item by mouse or key (not when the program selects one).
    std::function<void()> OnClick;

    // Arrow keys move one item, Page Up/Down 11; a target outside the list or the limits does
    // nothing. Public for the dialog's key handling.
    static constexpr int PageStep = 11;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyboardSearch(const QString& search) override;

private:
    class TDelegate;

    // A choice by the user: select `index` when allowed and report it.
    void ChooseByUser(int index);

    int fMinTime = -1;
    int fMaxTime = -1;
};

} // namespace zevra
