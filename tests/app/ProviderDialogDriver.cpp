/*
 * Drives the provider dialog from a test as a user would, with real clicks and keys.
 * ChooseInDialogWhenShown only arms a callback, so it must be called before the action that opens
 * the dialog. Once the dialog is up, the callback reports its caption and date panel, then either
 * cancels or picks the provider through ClickProviderLine, fills the dates and presses OK. Results
 * go back through the optional pointers in the choice, which must stay valid until the callback
 * has run.
 */
#include "ProviderDialogDriver.h"

#include "app/FrmSelectProvider.h"
#include "common/Pieces.h"
#include "controls/QXComboBox.h"
#include "controls/QXDateBox.h"
#include "controls/QXListBox.h"
#include "signon/ui/SignonModalDriver.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace zevra::testing::app {

using namespace Qt::StringLiterals;

namespace {

// The list line of provider `ien` that is (or is not) a synonym line; -1 while it is not loaded.
int LineOfProvider(TQXComboBox* combo, const QString& ien, bool synonym) {
    TQXStrings& items = combo->Items();
    for (int i = 0; i < items.Count(); ++i) {
        const QString line = items[i];
        // With synonym false, "7^CHEN,WEI" matches ien "7"; a line whose second piece holds "<"
        // matches only when synonym is true.
        if (PieceOf(line, u'^', 1) == ien && PieceOf(line, u'^', 2).contains(u'<') == synonym)
            return i;
    }
    return -1;
}

} // namespace

bool ClickProviderLine(TFrmSelectProvider* dialog, const QString& ien, bool synonymLine) {
    TQXComboBox* combo = dialog->cboPtProvider;
    if (!QTest::qWaitFor([&] { return LineOfProvider(combo, ien, synonymLine) >= 0; }, 10000))
        return false;
    const int line = LineOfProvider(combo, ien, synonymLine);
    TQXListBox* list = combo->ListBox();
    const QModelIndex index = list->model()->index(line, 0);
    // The click below uses viewport coordinates, so the row must be scrolled into view before its
    // rectangle is taken.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
    return QTest::qWaitFor([&] { return combo->ItemIEN() == ien.toLongLong(); }, 10000);
}

void ChooseInDialogWhenShown(DialogChoice choice) {
    WhenModal<TFrmSelectProvider>(
        [choice](TFrmSelectProvider* dialog) {
            if (choice.caption)
                *choice.caption = dialog->windowTitle();
            if (choice.datesShown)
                *choice.datesShown = dialog->pnlDate->isVisible();
            if (choice.cancel) {
                QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
                return;
            }
            if (!choice.providerIEN.isEmpty()) {
                QVERIFY(ClickProviderLine(dialog, choice.providerIEN, choice.synonymLine));
                if (choice.chosenText)
                    *choice.chosenText = dialog->cboPtProvider->Text();
            }
            if (choice.start)
                dialog->ordbStart->SetDateSelected(QDateTime(*choice.start, QTime(0, 0)));
            if (choice.stop)
                dialog->ordbStop->SetDateSelected(QDateTime(*choice.stop, QTime(0, 0)));
            for (auto [box, text] : {std::pair{dialog->ordbStart, choice.startText},
                                     std::pair{dialog->ordbStop, choice.stopText}}) {
                // Only a null text skips the box; an empty one selects the contents but types
                // nothing over them.
                if (text.isNull())
                    continue;
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, text);
            }
            if (!choice.providerIEN.isEmpty())
                QTRY_VERIFY(dialog->btnOK->isEnabled());
            // Pressing OK may destroy the dialog; the guard then turns null instead of dangling.
            QPointer<TFrmSelectProvider> guard(dialog);
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            if (choice.stayedOpen) {
                *choice.stayedOpen = guard && guard->isVisible();
                // A dialog that stayed open is dismissed here, after its state was recorded.
                if (*choice.stayedOpen)
                    QTest::keyClick(guard.data(), Qt::Key_Escape);
            }
        },
        "the provider dialog", false, 30000);
}

} // namespace zevra::testing::app
