/*
 * Holds the rows in three parallel lists (texts, records, height marks) and reports changes to
 * attached views through the Qt model signals. A row number addresses the same item in all three
 * lists, so whatever adds or removes rows must change them together. FZeroCount mirrors the number
 * of set height marks, which lets AnyZeroHeight answer without a scan. SortedPosition and
 * FindStringPrefix only read the texts and leave insertion or selection to the caller.
 */
#include "controls/QXListModel.h"

#include "controls/QXListLogic.h"

#include <algorithm>

namespace zevra {

TQXListModel::TQXListModel(QObject* parent) : QAbstractListModel(parent) {}

int TQXListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is an item, and items have no children.
    return parent.isValid() ? 0 : Count();
}

QVariant TQXListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !IsValid(index.row())) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return FTexts.at(index.row());
    case Qt::CheckStateRole:
        // An invalid value, unlike Qt::Unchecked, tells a view that there is no check box at all.
        if (!FShowChecks) {
            return {};
        }
        switch (FRecords.at(index.row()).CheckedState) {
        case cbChecked:
            return Qt::Checked;
        case cbGrayed:
            return Qt::PartiallyChecked;
        default:
            return Qt::Unchecked;
        }
    default:
        return {};
    }
}

Qt::ItemFlags TQXListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Qt::ItemIsUserCheckable is absent, so a standard view does not offer to toggle the check
    // state itself.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TQXListModel::SetZeroHeight(int row, bool value) {
    // Without this test, setting the same value twice would count the row twice in FZeroCount.
    if (FZeroHeight.at(row) == value) {
        return;
    }
    FZeroHeight[row] = value;
    FZeroCount += value ? 1 : -1;
    RowChanged(row);
}

int TQXListModel::Insert(int row, const QString& text, TItemRec record, bool zeroHeight) {
    row = std::clamp(row, 0, Count());
    // The three inserts must all lie between the begin and end calls, or views would see a row
    // count that disagrees with the announced change.
    beginInsertRows(QModelIndex(), row, row);
    FTexts.insert(row, text);
    FRecords.insert(row, std::move(record));
    FZeroHeight.insert(row, zeroHeight);
    FZeroCount += zeroHeight ? 1 : 0;
    endInsertRows();
    return row;
}

void TQXListModel::Remove(int row) {
    RemoveRange(row, row);
}

void TQXListModel::RemoveRange(int first, int last) {
    // Clamping makes 3..99 in a list of 10 remove 3..9, and turns a Remove with a row outside the
    // list into no action.
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    if (first > last) {
        return;
    }
    beginRemoveRows(QModelIndex(), first, last);
    // The marks are counted before they are removed; afterwards they could no longer be read.
    for (int i = first; i <= last; ++i) {
        FZeroCount -= FZeroHeight.at(i) ? 1 : 0;
    }
    FTexts.remove(first, last - first + 1);
    FRecords.remove(first, last - first + 1);
    FZeroHeight.remove(first, last - first + 1);
    endRemoveRows();
}

void TQXListModel::Clear() {
    beginResetModel();
    FTexts.clear();
    FRecords.clear();
    FZeroHeight.clear();
    FZeroCount = 0;
    endResetModel();
}

void TQXListModel::SetText(int row, const QString& text) {
    FTexts[row] = text;
    RowChanged(row);
}

// The three lists must have equal length, since later row access relies on it. The count is taken
// afresh from the new marks.
void TQXListModel::Reset(QList<QString> texts, QList<TItemRec> records, QList<bool> zeroHeight) {
    beginResetModel();
    FTexts = std::move(texts);
    FRecords = std::move(records);
    FZeroHeight = std::move(zeroHeight);
    FZeroCount = int(FZeroHeight.count(true));
    endResetModel();
}

void TQXListModel::ReplaceTexts(QList<QString> texts, QList<bool> zeroHeight) {
    // Records stay in place, so a list of another length would no longer line up with them; such a
    // call changes nothing.
    if (texts.size() != FTexts.size() || zeroHeight.size() != FTexts.size()) {
        return;
    }
    FTexts = std::move(texts);
    FZeroHeight = std::move(zeroHeight);
    FZeroCount = int(FZeroHeight.count(true));
    // An empty list has no first or last index to report.
    if (!FTexts.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(Count() - 1));
    }
}

void TQXListModel::RowChanged(int row) {
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i);
}

int TQXListModel::SortedPosition(const QString& text) const {
    int low = 0;
    int high = Count();
    while (low < high) {
        const int mid = (low + high) / 2;
        // Equal texts move the search to the right, so a new item lands after its equals: "BAKER"
        // in ADAMS, Baker, baker, COLE gives 3. The texts must already be sorted by CompareTextCI.
        if (CompareTextCI(FTexts.at(mid), text) <= 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

int TQXListModel::FindStringPrefix(int startAfter, QStringView prefix) const {
    const int count = Count();
    if (count == 0) {
        return -1;
    }
    if (startAfter < -1 || startAfter >= count) {
        startAfter = -1;
    }
    for (int n = 1; n <= count; ++n) {
        // With 5 rows and startAfter 3 the order is 4, 0, 1, 2, 3, so the starting row is tried
        // last. A startAfter of -1 gives 0 to 4.
        const int row = (startAfter + n) % count;
        if (StartsWithCI(FTexts.at(row), prefix)) {
            return row;
        }
    }
    return -1;
}

void TQXListModel::SetShowChecks(bool value) {
    if (FShowChecks == value) {
        return;
    }
    FShowChecks = value;
    if (Count() > 0) {
        // Names just the check-state role, as the texts are unchanged.
        Q_EMIT dataChanged(index(0), index(Count() - 1), {Qt::CheckStateRole});
    }
}

} // namespace zevra
