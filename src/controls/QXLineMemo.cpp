/*
 * Shows and edits a plain text as a list with one row per line, without copying each line out. The
 * model keeps the text whole with an index of line starts, and holds edited lines apart, keyed by
 * row, so the offsets stay valid until the next SetText. Reading a row prefers the edited version.
 * The view measures the longest line and hands its width to the delegate, which reports it as the
 * row width, so this has to be repeated after a new text or font.
 */
#include "controls/QXLineMemo.h"

#include "common/ui/ItemFocus.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>

namespace zevra {

// --- the lines ------------------------------------------------------------------------------

void QXLineMemoModel::SetText(const QString& text) {
    beginResetModel();
    FText = text;
    FEdited.clear();
    FStarts.clear();
    // The first line starts at 0, so an empty text still has one empty line. "ab\r\nc\n" gives the
    // starts 0, 4 and 6, the last being the empty line after the final break.
    FStarts.push_back(0);
    FLongest = 0;
    qsizetype longestLength = -1;
    const QChar* const chars = FText.constData();
    const qsizetype size = FText.size();
    qsizetype lineStart = 0;
    auto endLine = [&](qsizetype lineEnd, qsizetype nextStart) {
        if (lineEnd - lineStart > longestLength) {
            longestLength = lineEnd - lineStart;
            // The line now ending is the last one in FStarts, so its row must be taken before the
            // next start is pushed. Among equally long lines the first is kept.
            FLongest = static_cast<qsizetype>(FStarts.size()) - 1;
        }
        FStarts.push_back(nextStart);
        lineStart = nextStart;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        if (c == u'\n') {
            endLine(i, i + 1);
        } else if (c == u'\r') {
            // CR LF is one break; taken separately, the two characters would add an empty line
            // between.
            const bool pair = i + 1 < size && chars[i + 1] == u'\n';
            endLine(i, i + (pair ? 2 : 1));
            if (pair)
                ++i;
        }
    }
    // The last line has no break after it, so endLine has not compared it yet.
    if (size - lineStart > longestLength)
        FLongest = static_cast<qsizetype>(FStarts.size()) - 1;
    endResetModel();
}

QStringView QXLineMemoModel::SourceLine(qsizetype row) const {
    // The row must be in range; Line checks it for its callers. The view returned points into
    // FText and is good only until the text is replaced.
    const qsizetype start = FStarts[static_cast<size_t>(row)];
    qsizetype end = FText.size();
    if (row + 1 < LineCount()) {
        // The next line starts after this one's break: CR LF, CR or LF.
        end = FStarts[static_cast<size_t>(row + 1)] - 1;
        // In "ab\r\nc" the second line starts at 4, so end is 3, the LF; the CR before it moves
        // end to 2 and leaves "ab". The test against start keeps a text that begins with LF from
        // being read at -1.
        if (FText.at(end) == u'\n' && end > start && FText.at(end - 1) == u'\r')
            --end;
    }
    return QStringView(FText).sliced(start, end - start);
}

QString QXLineMemoModel::Line(qsizetype row) const {
    if (row < 0 || row >= LineCount())
        return QString();
    // An edit to an empty string is still found here and hides the source line.
    const auto edited = FEdited.constFind(row);
    return edited != FEdited.cend() ? *edited : SourceLine(row).toString();
}

QString QXLineMemoModel::Text() const {
    QString text;
    text.reserve(FText.size());
    for (qsizetype row = 0; row < LineCount(); ++row) {
        // Breaks go between rows and are written as LF whatever the source had: "ab\r\nc\n" comes
        // back as "ab\nc\n", its final LF coming from the empty last row.
        if (row > 0)
            text += u'\n';
        const auto edited = FEdited.constFind(row);
        if (edited != FEdited.cend())
            text += *edited;
        else
            text += SourceLine(row);
    }
    return text;
}

int QXLineMemoModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::min<qsizetype>(LineCount(), INT_MAX));
}

QVariant QXLineMemoModel::data(const QModelIndex& index, int role) const {
    if (index.isValid() && role == Qt::AccessibleTextRole) {
        // A screen reader says "blank" for an empty line rather than nothing.
        const QString line = Line(index.row());
        return line.isEmpty() ? QStringLiteral("blank") : line;
    }
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return Line(index.row());
}

bool QXLineMemoModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (FReadOnly || !index.isValid() || role != Qt::EditRole || index.row() >= LineCount())
        return false;
    // The source text is left alone, as changing its length would shift the start of the lines
    // after it.
    FEdited.insert(index.row(), value.toString());
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags QXLineMemoModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!FReadOnly)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// --- the row size ---------------------------------------------------------------------------

QSize QXLineMemoDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // The row measured may be an empty line, whose own height is that of no text at all.
    const int height = std::max(base.height(), option.fontMetrics.height() + 2);
    // The view uses uniform item sizes and takes one row's hint for all of them. That row
    // therefore has to report the width of the longest line, or the horizontal scroll range would
    // end too early.
    return QSize(std::max(base.width(), FRowWidth), height);
}

void QXLineMemoDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    // Drawn after the base class so that the mark lies on top of the row.
    if (option.state & QStyle::State_HasFocus) {
        DrawItemFocus(*painter, option.rect, option.palette, option.state & QStyle::State_Selected);
    }
}

// --- the view -------------------------------------------------------------------------------

namespace {
// Typing on a line, F2 or a double click edits it, as typing anywhere edits a text box.
constexpr QAbstractItemView::EditTriggers MemoEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
} // namespace

QXLineMemo::QXLineMemo(QWidget* parent)
    : QListView(parent), FModel(new QXLineMemoModel(this)), FDelegate(new QXLineMemoDelegate(this)) {
    setModel(FModel);
    setItemDelegate(FDelegate);
    setUniformItemSizes(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(MemoEditTriggers);
    // Gives a new memo its one empty line, so there is a row to type on.
    FModel->SetText(QString());
}

void QXLineMemo::setPlainText(const QString& text) {
    // The text must be set first, because the width is taken from the model's longest line.
    FModel->SetText(text);
    UpdateRowWidth();
}

void QXLineMemo::setReadOnly(bool value) {
    FModel->SetReadOnly(value);
    // The triggers keep an editor from opening; the model's own flag refuses a change that arrives
    // by another way.
    setEditTriggers(value ? QAbstractItemView::NoEditTriggers : MemoEditTriggers);
}

QString QXLineMemo::selectedText() const {
    QModelIndexList rows = selectionModel()->selectedRows();
    // The selection model lists rows in the order of its ranges, which need not run from top to
    // bottom.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += FModel->Line(rows.at(i).row());
    }
    return text;
}

void QXLineMemo::keyPressEvent(QKeyEvent* event) {
    // Handled before the base class, which would copy just the current row instead of the whole
    // selection.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void QXLineMemo::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateRowWidth();
        // A new width alone does not move anything; the layout has to run again to ask the
        // delegate for it.
        scheduleDelayedItemsLayout();
    }
}

void QXLineMemo::UpdateRowWidth() {
    // Room for the style's margin and one more pixel on both sides of the text: a metric of 2
    // gives 6.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // Only one line is measured, the longest by character count, so the cost does not grow with
    // the number of lines.
    FDelegate->SetRowWidth(fontMetrics().horizontalAdvance(FModel->Line(FModel->LongestLine())) + margin);
}

} // namespace zevra
