#pragma once

// Drives the provider dialog (TFrmSelectProvider) that comes up next, as a person would: a click
// on the provider's line in the list, the dates as the picker leaves them, then OK or Cancel.
// Kept apart from the broker's headers, whose event type names clash with the list controls'.

#include <QDate>
#include <QString>

#include <optional>

namespace zevra {
class TFrmSelectProvider;
}

namespace zevra::testing::app {

struct DialogChoice {
    QString providerIEN;        // the provider to click in the list; empty: none
    bool synonymLine = false;   // its synonym line ("ALIAS <NAME>") instead of its own
    std::optional<QDate> start; // a date picked for the start
    std::optional<QDate> stop;
    // Texts typed into the date boxes by key (after the picked dates); null: none.
    QString startText;
    QString stopText;
    bool cancel = false;
    // What the dialog showed: its caption, whether the dates were shown, the combo box's text
    // after the click (may be null).
    QString* caption = nullptr;
    bool* datesShown = nullptr;
    QString* chosenText = nullptr;
    // When set: whether OK left the dialog open (a refused provider), which is then closed with
    // Escape.
    bool* stayedOpen = nullptr;
};

// Arms a timer that finds the dialog once it is up and acts on it.
void ChooseInDialogWhenShown(DialogChoice choice);

// A click on the line of provider `ien` in the dialog's list, once it is loaded; false when the
// line did not come or the click did not select it.
bool ClickProviderLine(zevra::TFrmSelectProvider* dialog, const QString& ien, bool synonymLine = false);

} // namespace zevra::testing::app
