/*
 * Builds the properties dialog and the radio group it uses three times. The dialog keeps no
 * settings of its own: the font button and the background group call the controller, and the other
 * choices stay in the widgets for the controller to read. The dialog ends with a modal result that
 * tells OK, Cancel and Defaults apart. Calls that leave this class from a click run through
 * Guarded, so that an exception ends there and not in Qt's event loop.
 */
#include "signon/ui/TfrmSignonConfig.h"

#include "broker/transport/ErrorDisplay.h"
#include "common/ui/DesignPixels.h"
#include "platform/Exceptions.h"
#include "signon/ui/SignonAppearance.h"
#include "signon/ui/SignonFormBase.h"
#include "signon/ui/TSignonFontDialog.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <exception>

namespace zevra {

namespace {

// Handlers run inside the dialog's event loop: nothing may leave them.
const auto Guarded = GuardedBy(CallportShowException);

} // namespace

// --- TSignonRadioGroup --------------------------------------------------------------------

TSignonRadioGroup::TSignonRadioGroup(const QString& name, const QString& caption, const QStringList& items,
                                     int columns, QWidget* parent)
    : QGroupBox(caption, parent), FButtons(new QButtonGroup(this)) {
    setObjectName(name);
    auto* grid = new QGridLayout(this);
    // At least one column, because the count is a divisor below.
    const int cols = std::max(1, columns);
    // Rounds up, so a last, partly filled column still fits. Three items in one column give (3 +
    // 0) / 1 = 3 rows; two items in two columns give (2 + 1) / 2 = 1 row, which puts item 1 at row
    // 1 % 1 = 0, column 1 / 1 = 1. With no items there are 0 rows, but then the loop with the
    // modulo does not run.
    const int rows = static_cast<int>((items.size() + cols - 1) / cols);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        button->setObjectName(objectName() + QString::number(i));
        // The id in the button group is the item's index; ItemIndex, SetItemIndex and Item all
        // depend on that.
        FButtons->addButton(button, i);
        // Items run down the first column, then the next.
        grid->addWidget(button, i % rows, i / rows);
    }
    // A change of selection toggles two buttons, the old one off and the new one on. Passing on
    // only the second gives a single Click for each change.
    connect(FButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Q_EMIT Click();
    });
}

int TSignonRadioGroup::ItemIndex() const {
    return FButtons->checkedId();
}

// An index without a button, -1 included, is ignored, so this cannot clear a selection. Choosing
// the item that is already selected toggles nothing and emits no Click.
void TSignonRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* button = FButtons->button(index))
        button->setChecked(true);
}

// Null when there is no item with this index.
QRadioButton* TSignonRadioGroup::Item(int index) const {
    return qobject_cast<QRadioButton*>(FButtons->button(index));
}

int TSignonRadioGroup::Count() const {
    return static_cast<int>(FButtons->buttons().size());
}

// --- TfrmSignonConfig ---------------------------------------------------------------------

TfrmSignonConfig::TfrmSignonConfig(TSignonConfiguration* controller, QWidget* parent)
    : QDialog(parent), FController(controller) {
    setObjectName(QStringLiteral("frmSignonConfig"));
    setWindowTitle(QStringLiteral("Sign-on Properties"));
    // Replaces the whole set of window flags, so the title bar offers just what is listed here.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setProperty("helpContext", HelpContext);

    rgPosition = new TSignonRadioGroup(
        QStringLiteral("rgPosition"), QStringLiteral("Window Position"),
        {QStringLiteral("Center"), QStringLiteral("Current"), QStringLiteral("Remember")}, 1, this);
    rgSize = new TSignonRadioGroup(
        QStringLiteral("rgSize"), QStringLiteral("Window Size"),
        {QStringLiteral("Normal"), QStringLiteral("Current"), QStringLiteral("Remember")}, 1, this);

    gbIntroText = new QGroupBox(QStringLiteral("Intro Text"), this);
    gbIntroText->setObjectName(QStringLiteral("gbIntroText"));
    btnChangeFont = new QPushButton(QStringLiteral("Change Font"), gbIntroText);
    btnChangeFont->setObjectName(QStringLiteral("btnChangeFont"));
    rgBackColor =
        new TSignonRadioGroup(QStringLiteral("rgBackColor"), QStringLiteral("Background Color"),
                              {QStringLiteral("Current"), QStringLiteral("Select New")}, 2, gbIntroText);
    auto* introLayout = new QHBoxLayout(gbIntroText);
    introLayout->addWidget(btnChangeFont, 0, Qt::AlignVCenter);
    introLayout->addWidget(rgBackColor, 1);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Together with the focus set in showEvent, this makes Enter right after opening answer
    // Cancel.
    btnCancel->setDefault(true);
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnDefaults = new QPushButton(QStringLiteral("&Defaults"), this);
    btnDefaults->setObjectName(QStringLiteral("btnDefaults"));
    btnDefaults->setProperty("helpContext", DefaultsHelpContext);

    // Both choosers are only created here and belong to this dialog; they are public members so
    // that the controller can use them.
    FontDialog1 = new TSignonFontDialog(this);
    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    ColorDialog1->setOptions(QColorDialog::DontUseNativeDialog);

    auto* left = new QVBoxLayout;
    auto* groups = new QHBoxLayout;
    groups->addWidget(rgPosition);
    groups->addWidget(rgSize);
    left->addLayout(groups);
    left->addWidget(gbIntroText);
    auto* right = new QVBoxLayout;
    right->addWidget(btnOK);
    right->addWidget(btnCancel);
    right->addWidget(btnHelp);
    right->addStretch(1);
    right->addWidget(btnDefaults);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(Logical(8), Logical(8), Logical(8), Logical(8));
    layout->addLayout(left, 1);
    layout->addLayout(right);
    // A fixed frame: the design size, or what the font needs when that is more.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(Logical(DesignClientWidth), Logical(DesignClientHeight));

    // Each of these three buttons ends the dialog with its own result. Defaults resets nothing
    // here: mrIgnore is the signal for whoever ran the dialog.
    connect(btnOK, &QPushButton::clicked, this, [this] { done(modal_result::mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(modal_result::mrCancel); });
    connect(btnDefaults, &QPushButton::clicked, this, [this] { done(modal_result::mrIgnore); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { Guarded([this] { btnHelpClick(); }); });
    connect(btnChangeFont, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnChangeFontClick(); }); });
    // Click follows a change of selection, whoever made it. Setting the index from code therefore
    // also leads to ChooseBackColor, while a press on the item already selected does not.
    connect(rgBackColor, &TSignonRadioGroup::Click, this,
            [this] { Guarded([this] { rgBackColorClick(); }); });

    // Checked once, at creation; a help file that appears later does not enable the button in this
    // dialog.
    btnHelp->setEnabled(HelpFileExists(BrokerHelpFile()));
}

void TfrmSignonConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done on each show that the program asks for, so a dialog that is opened again starts at
    // Cancel once more.
    if (!event->spontaneous())
        btnCancel->setFocus(Qt::OtherFocusReason);
}

// Qt sends both Escape and the title bar's close button here; both give the same result as the
// Cancel button.
void TfrmSignonConfig::reject() {
    done(modal_result::mrCancel);
}

// Runs for either item of the group, so the controller has to look at the selection itself.
// Without a controller nothing happens.
void TfrmSignonConfig::rgBackColorClick() {
    if (FController)
        FController->ChooseBackColor();
}

void TfrmSignonConfig::btnChangeFontClick() {
    if (FController)
        FController->ChooseFont();
}

void TfrmSignonConfig::btnHelpClick() {
    OpenHelpFile(BrokerHelpFile());
}

} // namespace zevra
