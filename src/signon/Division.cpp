/*
 * Fetches the user's divisions from the server, lets the person pick one and sends the pick back.
 * The process-wide count, lines and selection link the parts: an operation fills the count and
 * lines, DivisionExchange reads them when it is constructed, and its OK writes the selection that
 * the operation checks afterwards. The count and lines must therefore be set before a dialog
 * object is created. One route fetches and asks in a single call; the other loads the list first
 * and chooses from it later.
 */
#include "signon/Division.h"

#include "broker/TCallport.h"
#include "common/Pieces.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

#include <algorithm>

namespace zevra {

namespace {

QString InvalidDivision() {
    return QStringLiteral("Invalid Division");
}

// Line 0 of a division list: a decimal integer (blanks around it allowed).
int ParseDivisionCount(const QStringList& lines) {
    // An answer without lines gives empty text here, which fails the conversion and throws; it
    // does not count as zero divisions.
    const QString text = lines.value(0);
    bool ok = false;
    const int count = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw EConvertError(u'\'' + text + QStringLiteral("' is not a valid integer value"));
    return count;
}

QStringList FetchDivisionList(TCallport& broker) {
    return CallWithLiterals(broker, QStringLiteral("JMS DIVISION GET"));
}

// The dialog over DivisionCount() and DivisionLines(), through the interface's own dialog or
// its simple choice. SelectedDivision() holds the choice afterwards (empty for none).
void RunDivisionDialog() {
    // Construction empties the previous selection and throws when the list is too short, so both
    // happen before a window is shown.
    DivisionExchange dialog;
    UserInterface& ui = CurrentUserInterface();
    ui.BringApplicationForward();
    if (ui.RunDivisionDialog(dialog))
        return;
    while (!dialog.CloseRequested()) {
        const QString chosen = ui.ChooseDivisionItem(dialog.Items(), dialog.ItemIndex());
        if (chosen.isEmpty()) {
            dialog.btnCancelClick();
            break;
        }
        // A text that is not in the list gives index -1, so OK shows its message, the close flag
        // stays false and the loop asks again.
        dialog.SetItemIndex(static_cast<int>(dialog.Items().indexOf(chosen)));
        dialog.btnOKClick();
    }
}

// Sends the chosen division's code; a refusal leaves the choice standing.
void SendSelectedDivision(TCallport& broker) {
    const QString code = DivisionCodeOfItem(SelectedDivision());
    // The user's record takes the new code only after the server has accepted it.
    if (SetDivision(code, broker))
        broker.User().SetDivision(code);
}

} // namespace

int& DivisionCount() {
    static int count = 0;
    return count;
}

QStringList& DivisionLines() {
    static QStringList lines;
    return lines;
}

QString& SelectedDivision() {
    static QString selected;
    return selected;
}

// For example, "(500) MAIN" gives "500"; without "(" the result is empty, and without ")" it is
// the rest of the text.
QString DivisionCodeOfItem(const QString& item) {
    const qsizetype open = item.indexOf(u'(');
    if (open < 0)
        return QString();
    const qsizetype close = item.indexOf(u')', open + 1);
    if (close < 0)
        return item.mid(open + 1);
    return item.mid(open + 1, close - open - 1);
}

bool ChooseDivision(TCallport& broker) {
    const QStringList lines = FetchDivisionList(broker);
    DivisionCount() = ParseDivisionCount(lines);
    // Zero divisions means there is nothing to choose and succeeds; a negative count opens no
    // dialog and stays false.
    bool result = DivisionCount() == 0;
    if (DivisionCount() > 0) {
        DivisionLines() = lines;
        RunDivisionDialog();
    } else {
        // No dialog this time: a choice left from an earlier dialog must not be taken for one.
        SelectedDivision().clear();
    }
    if (!SelectedDivision().isEmpty()) {
        result = true;
        SendSelectedDivision(broker);
    }
    return result;
}

bool LoadDivisionList(TCallport& broker) {
    const QStringList lines = FetchDivisionList(broker);
    DivisionCount() = ParseDivisionCount(lines);
    if (DivisionCount() > 0) {
        // The count line stays at index 0 here, because the dialog expects the divisions to start
        // at index 1.
        broker.LogIn().DivList() = lines;
        broker.LogIn().SetMultiDivision(true);
        return true;
    }
    return false;
}

bool ChooseDivisionFromList(QStringList& list, TCallport& broker) {
    // A filled list skips the fetch, so DivisionCount() must still hold the count from the fetch
    // that produced it.
    if (list.isEmpty()) {
        const QStringList lines = FetchDivisionList(broker);
        DivisionCount() = ParseDivisionCount(lines);
        list = lines;
    }
    if (DivisionCount() == 0)
        return true;
    if (DivisionCount() > 0) {
        DivisionLines() = list;
        RunDivisionDialog();
    } else {
        SelectedDivision().clear();
    }
    if (!SelectedDivision().isEmpty()) {
        SendSelectedDivision(broker);
        return true;
    }
    broker.LogIn().SetErrorText(InvalidDivision());
    return false;
}

bool SetDivision(const QString& code, TCallport& broker) {
    const QStringList lines = CallWithLiterals(broker, QStringLiteral("JMS DIVISION SET"), {code});
    if (lines.value(0) == QLatin1String("1"))
        return true;
    broker.LogIn().SetErrorText(InvalidDivision());
    return false;
}

// --- the dialog ---------------------------------------------------------------------------

QString DivisionExchange::HelpMessage() {
    return QStringLiteral(
        "Select a division from the list and click OK.  A division must be selected in order "
        "to continue with your signon.  To abort process click on Cancel but signon will NOT "
        "be completed.");
}

DivisionExchange::DivisionExchange() {
    SelectedDivision().clear();
    const int count = DivisionCount();
    const QStringList& lines = DivisionLines();
    if (count > 0 && lines.size() <= count) {
        throw EListIndexError(QStringLiteral("The division list announces %1 divisions but holds %2.")
                                  .arg(count)
                                  .arg(std::max<qsizetype>(lines.size() - 1, 0)));
    }
    QString defaultItem;
    bool haveDefault = false;
    for (int i = 1; i <= count; ++i) {
        // A line "x^MAIN^500^1" becomes the item "(500) MAIN" and is the default; piece 1 is not
        // used.
        const QString& line = lines.at(i);
        const QString item = u'(' + PieceOf(line, u'^', 3) + QStringLiteral(") ") + PieceOf(line, u'^', 2);
        FItems << item;
        if (PieceOf(line, u'^', 4) == QLatin1String("1")) {
            // When several lines carry the mark, the last one wins.
            defaultItem = item;
            haveDefault = true;
        }
    }
    // The list box is sorted: by the item text without regard to case, so by the code first.
    std::stable_sort(FItems.begin(), FItems.end(), [](const QString& a, const QString& b) {
        // Codes compare as text, not as numbers, so "(1000) A" sorts before "(500) B".
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // The default is looked up by its text after sorting, since its position in the server's order
    // no longer applies.
    if (haveDefault)
        FItemIndex = static_cast<int>(FItems.indexOf(defaultItem));
}

void DivisionExchange::SetItemIndex(int index) {
    // Holding the index to -1 or a valid position is what lets btnOKClick read the item without a
    // further range check.
    FItemIndex = index >= 0 && index < FItems.size() ? index : -1;
}

void DivisionExchange::btnOKClick() {
    if (FItemIndex < 0) {
        CurrentUserInterface().MessageBox(NotSelectedMessage(), QString(), mb::OK);
        return;
    }
    // The selection is written before the close flag is raised, so a loop that sees the flag finds
    // the choice in place.
    SelectedDivision() = FItems.at(FItemIndex);
    FCloseRequested = true;
}

void DivisionExchange::btnCancelClick() {
    FCloseRequested = true;
}

void DivisionExchange::btnHelpClick() {
    CurrentUserInterface().MessageBox(HelpMessage(), QString(), mb::OK);
}

} // namespace zevra
