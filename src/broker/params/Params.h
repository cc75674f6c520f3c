#pragma once

// The parameters of one remote procedure call: the slot list TParams, its records TParamRecord,
// the subscripted value table TMult that list-kind records carry, and the kind TParamType.
// None of these classes is thread-safe; they live on the thread that owns the broker.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zevra {

class TParamRecord;
class TParams;

// The kind of a parameter; the ordinal is what the encoder's kind codes are made of.
enum class TParamType : quint8 { literal, reference, list, global, empty, stream, undefined };

// One value text of a TMult.
struct TString {
    QString Str;
};

// A table from subscript to value. Subscripts are unique under a case-insensitive,
// locale-aware comparison ("ABC" and "abc" name one entry, spelt as first assigned). Entries
// keep first-assignment order unless Sorted, when they follow the same comparison (plain text
// order: "10" before "9").
class TMult {
public:
    // What `Mult[subscript]` gives on a writable table: assigning stores, reading reads (and
    // raises for an absent subscript like MultArray).
    class MultRef {
    public:
        MultRef(TMult& mult, QString index) : FMult(mult), FIndex(std::move(index)) {}
        MultRef& operator=(const QString& value) {
            FMult.SetMultArray(FIndex, value);
            return *this;
        }
        MultRef& operator=(const MultRef& other) { return *this = other.Value(); }
        QString Value() const { return FMult.MultArray(FIndex); }
        operator QString() const { return Value(); }

    private:
        TMult& FMult;
        QString FIndex;
    };

    explicit TMult(TParamRecord* owner = nullptr, QString name = {});
    ~TMult();
    TMult(const TMult&) = delete;
    TMult& operator=(const TMult&) = delete;

    TParamRecord* Owner() const noexcept { return FOwner; }
    const QString& Name() const noexcept { return FName; }
    void SetName(const QString& name) { FName = name; }

    // Number of entries; a table of more than 65,535 entries raises ERangeError here (the
    // property is 16-bit), though the table itself holds and encodes any number.
    quint16 Count() const;
    // Number of entries without the 16-bit limit.
    qsizetype Size() const noexcept { return static_cast<qsizetype>(FOrder.size() + FPending.size()); }

    QString First() const;
    QString Last() const;

    bool Sorted() const noexcept { return FSorted; }
    // True sorts the entries present; false keeps the current order.
    void SetSorted(bool value);

    // The value under `index`; an absent subscript raises EZevraError naming the table
    // ("…Mult[index]" CR LF "is undefined").
    QString MultArray(const QString& index) const;
    QString operator[](const QString& index) const { return MultArray(index); }
    MultRef operator[](const QString& index) { return MultRef(*this, index); }
    // Replaces the value in place when `index` is present, else adds an entry (appended, or
    // inserted at its place when Sorted).
    void SetMultArray(const QString& index, const QString& value);

    // 0-based position of `subscript`, or -1 when absent.
    int Position(const QString& subscript) const;
    // The subscript at `position`, or empty text outside 0 .. Size()-1.
    QString Subscript(int position) const;
    // The neighbour of `startSubscript` in `direction` (> 0 next, < 0 previous); an empty start
    // gives First (direction > 0) or Last; no neighbour gives empty text.
    QString Order(const QString& startSubscript, int direction) const;

    // Replace all entries by a copy of `source`'s, in its order.
    void Assign(const TMult& source);
    // Replace all entries by the lines, under subscripts "0", "1", "2" …
    void Assign(const QStringList& lines);
    void Clear();

    // Direct access by position (0 .. Size()-1) for code that visits every entry in order,
    // such as the message encoder: the same entries First/Order walk, without a lookup each.
    const QString& SubscriptAt(qsizetype position) const { return At(position).Subscript; }
    const QString& ValueAt(qsizetype position) const { return At(position).Value.Str; }
    void SetValueAt(qsizetype position, const QString& value) { At(position).Value.Str = value; }

private:
    struct Entry {
        QString Subscript; // as first assigned
        QString Key;       // case-folded; the identity of the entry
        TString Value;
        qsizetype Pos = 0; // valid unless FPositionsStale
    };

    // The identity of a subscript: its case-folded text. The result is `subscript` itself when
    // it is already folded, else a scratch text that the next call overwrites.
    const QString& Fold(const QString& subscript) const;
    Entry* Find(const QString& subscript) const;
    Entry& At(qsizetype position) const {
        Q_ASSERT(position >= 0 && position < Size());
        if (!FPending.empty())
            MergePending();
        return *FOrder[static_cast<std::size_t>(position)];
    }
    void MergePending() const;
    void Renumber() const;
    QString UndefinedMessage(const QString& index) const;

    // Open-addressed index from folded subscript to entry (linear probing; entries are never
    // removed one by one, so no tombstones). Each slot keeps the key's hash, so growing never
    // rehashes text and most probes settle without touching the entry.
    struct Slot {
        std::size_t Hash = 0;
        Entry* Item = nullptr;
    };
    Entry* Lookup(const QString& key, std::size_t hash) const;
    void Index(Entry* entry, std::size_t hash);

    TParamRecord* FOwner;
    QString FName;
    bool FSorted = false;
    std::deque<Entry> FEntries; // owns the entries; stable addresses
    // Entries in table order. While sorted, entries that do not belong at the end wait in
    // FPending and are merged in by the first reader of the order, so a bulk fill costs
    // n log n rather than a shift of the whole list per entry.
    mutable std::vector<Entry*> FOrder;
    mutable std::vector<Entry*> FPending;
    std::vector<Slot> FSlots;             // the index: empty, or a power of two in size
    mutable bool FPositionsStale = false; // set by a sorted insert or a sort
    mutable QString FScratch;             // Fold's buffer, so a lookup allocates nothing
};

// One parameter: a kind, a value for the literal, reference and stream kinds, and a table
// ("Mult") for the list and global kinds. A new record is a literal with an empty value.
class TParamRecord {
public:
    explicit TParamRecord(TParams* owner = nullptr);
    ~TParamRecord();
    TParamRecord(const TParamRecord&) = delete;
    TParamRecord& operator=(const TParamRecord&) = delete;

    TParams* Owner() const noexcept { return FOwner; }

    const QString& Value() const noexcept { return FValue; }
    void SetValue(const QString& value) { FValue = value; }
    TParamType PType() const noexcept { return FPType; }
    void SetPType(TParamType value) noexcept { FPType = value; }
    TMult& Mult() noexcept { return FMult; }
    const TMult& Mult() const noexcept { return FMult; }

private:
    friend class TParams;
    TMult FMult;
    QString FValue;
    TParamType FPType = TParamType::literal;
    TParams* FOwner;
};

// The parameter list of one call: numbered slots, each empty or holding a record the list
// owns. Reading a slot creates an `undefined` record on demand.
class TParams {
public:
    TParams();
    ~TParams();
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    // The broker that owns this list names itself through this function (an empty name reads
    // "TCallport_instance"); it is only used to word the "is undefined" error. A list without
    // one belongs to no broker.
    void SetOwnerName(std::function<QString()> ownerName) { FOwnerName = std::move(ownerName); }
    bool HasOwner() const noexcept { return static_cast<bool>(FOwnerName); }
    QString OwnerName() const;

    // Number of slots, empty ones included (16-bit; past 65,535 raises ERangeError).
    quint16 Count() const;

    // The record at `index`, grown and created on demand as `undefined`. A negative index
    // raises EListIndexError; an index past the 65,535 slots Count can hold raises
    // ERangeError before anything grows.
    TParamRecord& GetParameter(int index);
    TParamRecord& operator[](int index) { return GetParameter(index); }

    // Stores the caller's record in slot `index` (grown as in GetParameter) when that slot is
    // empty: the list then owns it and `parameter` is left null; returns true. When the slot
    // already holds a record, nothing changes, `parameter` stays the caller's; returns false.
    bool SetParameter(int index, std::unique_ptr<TParamRecord>& parameter);

    // The record in slot `index` without creating anything: null for an empty slot or an
    // index outside the list.
    const TParamRecord* Slot(int index) const;
    // Slot index of `record`, or -1 when it is not in this list.
    int IndexOf(const TParamRecord* record) const;

    // Replace this list by a copy of `source`: record i takes source record i's value, kind
    // and table; an empty slot of `source` is copied as an `undefined` record. (The typed
    // overload is what stands for the class check of a dynamically typed assignment.)
    void Assign(const TParams& source);
    // Frees every record and empties the slot list.
    void Clear();

private:
    void Grow(int index);

    std::vector<std::unique_ptr<TParamRecord>> FParameters;
    std::function<QString()> FOwnerName;
};

} // namespace zevra
