#pragma once

// Division selection after the user is proved: the server lists the user's divisions ("JMS
// DIVISION GET"), the user picks one in the "Select Division" dialog when there is any, and
// the client tells the server the choice ("JMS DIVISION SET").
//
// A list result: line 0 the count N; lines 1 to N "^"-pieces: 2 name, 3 code, 4 "1" for the
// default division. A count that is not a decimal integer, or fewer lines than it announces,
// raise EConvertError / EListIndexError.

#include <QString>
#include <QStringList>

namespace zevra {

class TCallport;

// Process-wide values shared by the operations and the dialog.
// Line 0 of the last "JMS DIVISION GET".
int& DivisionCount();
// The lines the dialog shows (a copy of a "JMS DIVISION GET" result, line 0 included).
QStringList& DivisionLines();
// The item the user picked in the dialog; emptied whenever a dialog is created.
QString& SelectedDivision();

// The division step after a sign-on through the window or with a token. False when divisions
// exist and none was chosen.
bool ChooseDivision(TCallport& broker);
// The windowless sign-on's list: true (LogIn().DivList() and MultiDivision set) when the
// server lists at least one division.
bool LoadDivisionList(TCallport& broker);
// The windowless sign-on's division step when PromptDivision is set; an empty `list` is
// fetched first (and filled).
bool ChooseDivisionFromList(QStringList& list, TCallport& broker);
// "JMS DIVISION SET" with `code`; false (ErrorText "Invalid Division") when refused.
bool SetDivision(const QString& code, TCallport& broker);

// The code of a dialog item: the text between its first "(" and the next ")".
QString DivisionCodeOfItem(const QString& item);

// The "Select Division" dialog without its widgets: items built from DivisionCount() and
// DivisionLines() at creation, sorted by their text, the default selected.
class DivisionExchange {
public:
    // Creation: SelectedDivision() := empty; the items "(" + code + ") " + name.
    DivisionExchange();

    static QString Caption() { return QStringLiteral("Select Division"); }
    static QString Heading() { return QStringLiteral("Must Select Division To Continue Signon!"); }
    static QString NotSelectedMessage() { return QStringLiteral("A Division was not selected!"); }
    static QString HelpMessage();

    // The list box's items in their sorted order.
    const QStringList& Items() const noexcept { return FItems; }
    // The selected item, -1 for none (the default item at creation, when one is marked).
    int ItemIndex() const noexcept { return FItemIndex; }
    // Selects item `index` (-1 clears; other values outside the list clear as well).
    void SetItemIndex(int index);

    // OK (and a double click): without a selection shows "A Division was not selected!" and
    // keeps the dialog open; else SelectedDivision() := the item and the dialog closes.
    void btnOKClick();
    void DivListBoxDblClick() { btnOKClick(); }
    // Cancel: closes; SelectedDivision() stays empty.
    void btnCancelClick();
    // Help: the help message.
    void btnHelpClick();
    // The dialog is to close now.
    bool CloseRequested() const noexcept { return FCloseRequested; }

private:
    QStringList FItems;
    int FItemIndex = -1;
    bool FCloseRequested = false;
};

} // namespace zevra
