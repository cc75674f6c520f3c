#pragma once

// The native list under a TQXListBox: the display texts, the per-item record slot and the
// per-item height mark, with the prefix searches a native list box offers.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>

class QObject;

namespace zevra {

enum TCheckBoxState : int { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

// What the control keeps for each item besides its texts.
struct TItemRec {
    QVariant Reference;            // the program's value (References[i])
    QObject* UserObject = nullptr; // the item's object (Items.Objects[i]); not owned
    TCheckBoxState CheckedState = cbUnchecked;
};

class TQXListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TQXListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int Count() const { return int(FTexts.size()); }
    bool IsValid(int row) const { return row >= 0 && row < FTexts.size(); }
    const QString& Text(int row) const { return FTexts.at(row); }
    TItemRec& Record(int row) { return FRecords[row]; }
    const TItemRec& Record(int row) const { return FRecords.at(row); }
    // A zero-height item is measured with height 0 and never shows (a hidden synonym).
    bool ZeroHeight(int row) const { return FZeroHeight.at(row); }
    void SetZeroHeight(int row, bool value);
    bool AnyZeroHeight() const { return FZeroCount > 0; }

    // Inserts at `row` (clamped to 0..Count) and returns the row.
    int Insert(int row, const QString& text, TItemRec record, bool zeroHeight);
    void Remove(int row);
    // Removes rows first..last (inclusive) at once.
    void RemoveRange(int first, int last);
    void Clear();
    void SetText(int row, const QString& text);
    // Replaces every item at once (a rebuild).
    void Reset(QList<QString> texts, QList<TItemRec> records, QList<bool> zeroHeight);
    // New display texts and heights for every item, in place (records and selection stay).
    void ReplaceTexts(QList<QString> texts, QList<bool> zeroHeight);
    // The item's row must be repainted (check state, height).
    void RowChanged(int row);

    // Where a sorted list puts `text`: after every item that does not compare greater
    // (without regard to case).
    int SortedPosition(const QString& text) const;
    // The native prefix search: the first item after `startAfter` whose display text begins
    // with `prefix` (without regard to case), wrapping round to the start and ending at
    // `startAfter`; -1 searches the whole list from the top. -1 when none matches.
    int FindStringPrefix(int startAfter, QStringView prefix) const;

    // Check boxes show through the check-state role (for assistive technology).
    void SetShowChecks(bool value);

private:
    QList<QString> FTexts;
    QList<TItemRec> FRecords;
    QList<bool> FZeroHeight;
    int FZeroCount = 0;
    bool FShowChecks = false;
};

} // namespace zevra
