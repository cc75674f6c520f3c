/*
 * Stacks the caller's controls, free space and a row of buttons in one vertical layout owned by
 * the dialog.
 */
#include "config/DialogLayout.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace zevra {

void LayOutServerDialog(QDialog* dialog, QLayout* controls, std::initializer_list<QWidget*> buttons,
                        int margin, int spacing) {
    auto* buttonRow = new QHBoxLayout;
    // Equal stretch here and after the buttons shares out the spare width, so the row stays
    // centred.
    buttonRow->addStretch(1);
    for (QWidget* button : buttons)
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    layout->addLayout(controls);
    layout->addStretch(1);
    layout->addLayout(buttonRow);
}

} // namespace zevra
