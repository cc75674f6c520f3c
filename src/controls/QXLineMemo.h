#pragma once

// A memo for long logs. The text is kept once, as given (a shared copy of the caller's string,
// so handing it over costs nothing), with one index entry per line, and the view draws only the
// lines in sight. A text document keeps a block, a fragment and, once shown, a layout for every
// line: for a log of a few hundred thousand lines that is several times the text itself.
//
// The text is cut at CR LF, CR or LF; toPlainText gives the lines back joined by LF (an ending
// break leaves an empty last line, the way a text box shows it). Lines can be edited in place
// unless the memo is read-only; edits last until the text is set again.

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

#include <vector>

namespace zevra {

class QXLineMemoModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces every line (and forgets the edits).
    void SetText(const QString& text);
    // The lines, edits included, joined by LF.
    QString Text() const;
    qsizetype LineCount() const { return static_cast<qsizetype>(FStarts.size()); }
    QString Line(qsizetype row) const;
    // The row of the line with the most characters (0 when there is no text).
    qsizetype LongestLine() const { return FLongest; }

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringView SourceLine(qsizetype row) const;

    QString FText;
    std::vector<qsizetype> FStarts; // where each line starts in FText
    QHash<qsizetype, QString> FEdited;
    qsizetype FLongest = 0;
    bool FReadOnly = false;
};

// Every row as wide as the memo's longest line, so the horizontal scroll bar reaches the end of
// it (all rows share one size: the view never measures the other lines).
class QXLineMemoDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetRowWidth(int width) { FRowWidth = width; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The line with the keyboard focus is marked while the memo has the focus (see ItemFocus.h).
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    int FRowWidth = 0;
};

class QXLineMemo : public QListView {
    Q_OBJECT
public:
    explicit QXLineMemo(QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    QString toPlainText() const { return FModel->Text(); }
    bool isReadOnly() const { return FModel->ReadOnly(); }
    void setReadOnly(bool value);
    qsizetype lineCount() const { return FModel->LineCount(); }
    QString line(qsizetype row) const { return FModel->Line(row); }
    // The selected lines in their order, joined by LF: what Copy puts on the clipboard.
    QString selectedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateRowWidth();

    QXLineMemoModel* FModel;
    QXLineMemoDelegate* FDelegate;
};

} // namespace zevra
