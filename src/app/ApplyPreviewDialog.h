#pragma once

// The question before a transfer goes out: what it will do (TApplyPreview), with OK to send and
// Cancel, the default, to send nothing. The keyboard cannot pass it by accident: Cancel has the
// focus and is the default button, so Enter, Space and Escape all mean Cancel; OK takes a click,
// Alt+O, or Tab first.

#include "app/ApplyPreview.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace zevra {

class TApplyPreviewDialog : public QDialog {
    Q_OBJECT
public:
    TApplyPreviewDialog(const TApplyPreview& preview, const QString& caption, QWidget* parent = nullptr);

    QLabel* lblPreviewHeading;
    QListWidget* lstPreviewLines;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Shows the preview modally; true only when the person chose OK.
bool ConfirmTransfer(const TApplyPreview& preview, const QString& caption, QWidget* parent);

} // namespace zevra
