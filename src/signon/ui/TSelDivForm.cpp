/*
 * Shows the divisions of a DivisionExchange and passes the user's actions back to it. The list's
 * row numbers serve as the exchange's item indexes, so both must keep the same order. Buttons,
 * double click and Escape call the exchange first, and CloseWhenRequested then closes the window
 * only if the exchange has asked for it. A refused choice thus leaves the dialog open.
 */
#include "signon/ui/TSelDivForm.h"

#include "common/ui/UserGuide.h"

#include "common/ui/DesignPixels.h"
#include "common/ui/FitToText.h"
#include "common/ui/WindowHelpers.h"
#include "signon/Division.h"
#include "signon/ui/ModalRun.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zevra {

TSelDivForm::TSelDivForm(DivisionExchange& exchange, QWidget* parent)
    : QDialog(parent), lblHeading(new QLabel(this)), DivListBox(new QListWidget(this)),
      btnOK(new QPushButton(this)), btnCancel(new QPushButton(this)), btnHelp(new QPushButton(this)),
      FExchange(exchange) {
    setObjectName(QStringLiteral("SelDivForm"));
    InstallHelpKey(this, GuideSection::Division);
    setWindowTitle(DivisionExchange::Caption());

    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setTextFormat(Qt::PlainText);
    lblHeading->setText(DivisionExchange::Heading());
    lblHeading->setBuddy(DivListBox);
    QFont headingFont = lblHeading->font();
    headingFont.setBold(true);
    lblHeading->setFont(headingFont);
    lblHeading->setAlignment(Qt::AlignCenter);

    DivListBox->setObjectName(QStringLiteral("DivListBox"));
    QFont listFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    listFont.setBold(true);
    DivListBox->setFont(listFont);
    DivListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    // The exchange keeps the items sorted; the box shows them in its order so that row and
    // item index stay the same.
    DivListBox->setSortingEnabled(false);
    // Mouse events of a list arrive at its viewport, so a filter on the list itself would miss the
    // double click.
    DivListBox->viewport()->installEventFilter(this);
    // Division names show whole.
    KeepWideEnoughForRows(DivListBox);

    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setText(QStringLiteral("&OK"));
    btnOK->setDefault(true);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(QStringLiteral("&Cancel"));
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setText(QStringLiteral("&Help"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Logical(8), Logical(8), Logical(8), Logical(8));
    layout->setSpacing(Logical(8));
    layout->addWidget(lblHeading);
    auto* body = new QHBoxLayout;
    body->setSpacing(Logical(8));
    body->addWidget(DivListBox, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    resize(Logical(DesignClientWidth), Logical(DesignClientHeight));

    // Runs before the selection signal is connected, so filling the list and selecting the default
    // row do not write back to the exchange.
    FormCreate();

    connect(DivListBox, &QListWidget::itemSelectionChanged, this, [this] { DivListBoxSelectionChanged(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        FExchange.btnOKClick();
        CloseWhenRequested();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        FExchange.btnCancelClick();
        CloseWhenRequested();
    });
    connect(btnHelp, &QPushButton::clicked, this, [this] { FExchange.btnHelpClick(); });
}

void TSelDivForm::FormCreate() {
    DivListBox->addItems(FExchange.Items());
    const int index = FExchange.ItemIndex();
    // An index outside the list, such as -1 for no default, leaves nothing selected instead of
    // reaching for a missing row.
    if (index >= 0 && index < DivListBox->count())
        DivListBox->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    else
        DivListBox->clearSelection();
}

void TSelDivForm::DivListBoxSelectionChanged() {
    const QList<QListWidgetItem*> selected = DivListBox->selectedItems();
    // An empty selection is reported as -1, so the exchange does not keep an earlier choice.
    FExchange.SetItemIndex(selected.isEmpty() ? -1 : DivListBox->row(selected.first()));
}

void TSelDivForm::CloseWhenRequested() {
    if (!FExchange.CloseRequested())
        return;
    // The result follows from the division actually selected, not from the button pressed. It
    // calls done directly, as going through reject would lead back here.
    done(SelectedDivision().isEmpty() ? QDialog::Rejected : QDialog::Accepted);
}

// Does not call QDialog::reject: the exchange decides whether the cancel goes through, and the
// window stays open if it does not ask to close. If closing was already requested, the cancel is
// not reported a second time.
void TSelDivForm::reject() {
    if (!FExchange.CloseRequested())
        FExchange.btnCancelClick();
    CloseWhenRequested();
}

bool TSelDivForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DivListBox->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Acted on once the list has taken the click, so the item under the mouse is the
        // selected one; and not from inside the list's event (OK may show a message box).
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The call is queued, so the exchange may have finished in the meantime; the
                // choice must not be submitted twice. Qt drops the call if the window has been
                // destroyed.
                if (FExchange.CloseRequested())
                    return;
                FExchange.DivListBoxDblClick();
                CloseWhenRequested();
            },
            Qt::QueuedConnection);
    }
    // The event is passed on after queuing, so the list still handles the double click and selects
    // the item.
    return QDialog::eventFilter(watched, event);
}

void TSelDivForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

bool RunDivisionDialogModal(DivisionExchange& exchange) {
    return RunSignonDialogModal<TSelDivForm>(exchange);
}

} // namespace zevra
