#pragma once

// The question before a transfer goes out: what it will do (TApplyPreview), with OK to send and
// Cancel, the default, to send nothing. The keyboard cannot pass it by accident: Cancel has the
// focus and is the default button, so Enter, Space and Escape all mean Cancel; OK takes a click,
// Alt+O, or Tab first.

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace zevra {

class TApplyPreviewDialog : public QDialog {
    Q_OBJECT
public:
    TApplyPreviewDialog(const QString& caption, const QString& heading, const QStringList& lines,
                        QWidget* parent = nullptr);

    // The captions of the two transfers asked about, and the guide's part for each.
    static QString ApplyCaption();
    static QString UndoCaption();

    QLabel* lblPreviewHeading;
    QListWidget* lstPreviewLines;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Shows the preview modally; true only when the person chose OK.
bool ConfirmTransferInWindow(const QString& caption, const QString& heading, const QStringList& lines,
                             QWidget* parent);

} // namespace zevra
