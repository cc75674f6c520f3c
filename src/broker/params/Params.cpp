/*
 * Holds the parameters of a remote call as numbered slots of records, each with a value and a
 * subscripted table. A table owns its entries in a deque, so the pointers to them in the order
 * list, the pending list and the hash index stay valid as it grows. A lookup folds the subscript,
 * hashes it and probes the index, while a read by position first merges pending entries into the
 * order. These const reads change the scratch text, the order and the position cache, so reading a
 * table is not free of writes.
 */
#include "broker/params/Params.h"

#include "platform/Exceptions.h"

#include <QCollator>
#include <QHashFunctions>
#include <QLocale>

#include <algorithm>

namespace zevra {

namespace {

// Table order compares case-folded subscripts with the locale's collation; two keys the
// collation calls equal are ordered by their code units, so the order is total and agrees
// with identity (equal folded text).
const QCollator& SubscriptCollator() {
    // Built once, from the default locale at first use; a later change of locale therefore cannot
    // upset tables already sorted.
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseSensitive);                   // keys are already folded
        c.setNumericMode(false);                                   // plain text order: "10" before "9"
        (void)c.compare(QStringLiteral("a"), QStringLiteral("b")); // finish lazy set-up now
        return c;
    }();
    return collator;
}

bool KeyLess(const QString& a, const QString& b) {
    const int c = SubscriptCollator().compare(a, b);
    if (c != 0)
        return c < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// The largest value a quint16 holds; slot indexes therefore end at 65534.
constexpr qsizetype MaxCount = 65535;

[[noreturn]] void RaiseRange() {
    throw ERangeError(QStringLiteral("Range check error"));
}

[[noreturn]] void RaiseListIndex(int index) {
    throw EListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMult

TMult::TMult(TParamRecord* owner, QString name) : FOwner(owner), FName(std::move(name)) {}

TMult::~TMult() = default;

quint16 TMult::Count() const {
    // Without this check the cast would wrap, and 65,536 entries would read as 0.
    if (Size() > MaxCount)
        RaiseRange();
    return static_cast<quint16>(Size());
}

QString TMult::First() const {
    return Size() == 0 ? QString() : At(0).Subscript;
}

QString TMult::Last() const {
    return Size() == 0 ? QString() : At(Size() - 1).Subscript;
}

// Sorts only the waiting entries, then merges two sorted runs: FOrder a, c, f with FPending d, b
// gives a, b, c, d, f. FPending has to be emptied, since Size adds both lists.
void TMult::MergePending() const {
    const auto less = [](const Entry* a, const Entry* b) { return KeyLess(a->Key, b->Key); };
    std::sort(FPending.begin(), FPending.end(), less);
    // Kept as an offset, because the insert may reallocate and invalidate iterators.
    const auto middle = static_cast<std::ptrdiff_t>(FOrder.size());
    FOrder.insert(FOrder.end(), FPending.begin(), FPending.end());
    FPending.clear();
    std::inplace_merge(FOrder.begin(), FOrder.begin() + middle, FOrder.end(), less);
    FPositionsStale = true;
}

void TMult::SetSorted(bool value) {
    // Done before the flag can go off: an unsorted table appends straight to FOrder and relies on
    // FPending being empty.
    if (!FPending.empty())
        MergePending();
    if (value && !FSorted) {
        std::stable_sort(FOrder.begin(), FOrder.end(),
                         [](const Entry* a, const Entry* b) { return KeyLess(a->Key, b->Key); });
        FPositionsStale = true;
    }
    FSorted = value;
}

const QString& TMult::Fold(const QString& subscript) const {
    // Subscripts are nearly always ASCII, where folding is A-Z to a-z; the general folding
    // (which costs far more) is kept for the rest.
    const char16_t* text = reinterpret_cast<const char16_t*>(subscript.constData());
    const qsizetype size = subscript.size();
    bool upper = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        // One unit outside ASCII drops the quick scan and folds the whole text.
        if (c >= 0x80) {
            FScratch = subscript.toCaseFolded();
            return FScratch;
        }
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (!upper)
        return subscript;
    FScratch.resize(size);
    char16_t* out = reinterpret_cast<char16_t*>(FScratch.data());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        // Adds 32 to a capital: 'Q' (81) becomes 'q' (113).
        out[i] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    }
    return FScratch;
}

namespace {
std::size_t HashKey(const QString& key) {
    // The seed is fixed for the run of the process, so hashes stored in the slots stay comparable
    // with new ones.
    return qHash(QStringView(key), QHashSeed::globalSeed());
}
} // namespace

// The size is a power of two, so the mask replaces a modulo: with 16 slots, hash 37 starts at slot
// 5 and wraps from 15 to 0. An empty slot proves the key absent, and Index always leaves some
// empty, which is what ends the loop.
TMult::Entry* TMult::Lookup(const QString& key, std::size_t hash) const {
    if (FSlots.empty())
        return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = FSlots[i];
        if (slot.Item == nullptr)
            return nullptr;
        // The text is compared as well, because different keys can share a hash.
        if (slot.Hash == hash && slot.Item->Key == key)
            return slot.Item;
    }
}

// The entry must already be in FEntries and its key must not be indexed yet; duplicates are not
// looked for here.
void TMult::Index(Entry* entry, std::size_t hash) {
    // Kept at most 70% full, so probe runs stay short.
    if (FEntries.size() * 10 > FSlots.size() * 7) {
        // The new entry is already counted: the first gives 10 > 0 and makes 16 slots, the twelfth
        // gives 120 > 112 and doubles them to 32.
        std::vector<Slot> old;
        old.swap(FSlots);
        FSlots.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
        const std::size_t mask = FSlots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.Item == nullptr)
                continue;
            // A wider mask changes the home slot, so each item is placed afresh from its stored
            // hash.
            std::size_t i = slot.Hash & mask;
            while (FSlots[i].Item != nullptr)
                i = (i + 1) & mask;
            FSlots[i] = slot;
        }
    }
    const std::size_t mask = FSlots.size() - 1;
    std::size_t i = hash & mask;
    while (FSlots[i].Item != nullptr)
        i = (i + 1) & mask;
    FSlots[i] = Slot{hash, entry};
}

TMult::Entry* TMult::Find(const QString& subscript) const {
    // The key may be the scratch text, so nothing may call Fold again before the lookup is done.
    const QString& key = Fold(subscript);
    return Lookup(key, HashKey(key));
}

void TMult::Renumber() const {
    for (std::size_t i = 0; i < FOrder.size(); ++i)
        FOrder[i]->Pos = static_cast<qsizetype>(i);
    FPositionsStale = false;
}

QString TMult::UndefinedMessage(const QString& index) const {
    // Index x in a table named Mult gives "Mult[x]"; in slot 2 of an owned list with an unnamed
    // broker it becomes "TCallport_instance.Param[2].Mult[x]".
    QString text = (FName.isEmpty() ? QStringLiteral("TMult_instance") : FName) + u'[' + index + u']' +
                   QStringLiteral("\r\nis undefined");
    // The owners only add detail; if any of them cannot be worked out the shorter text stands.
    try {
        if (FOwner != nullptr && FOwner->Owner() != nullptr && FOwner->Owner()->HasOwner()) {
            const TParams& list = *FOwner->Owner();
            const int slot = list.IndexOf(FOwner);
            if (slot >= 0) {
                QString broker = list.OwnerName();
                if (broker.isEmpty())
                    broker = QStringLiteral("TCallport_instance");
                text =
                    broker + QStringLiteral(".Param[") + QString::number(slot) + QStringLiteral("].") + text;
            }
        }
    } catch (...) {
    }
    return text;
}

QString TMult::MultArray(const QString& index) const {
    const Entry* entry = Find(index);
    if (entry == nullptr)
        throw EZevraError(UndefinedMessage(index));
    return entry->Value.Str;
}

void TMult::SetMultArray(const QString& index, const QString& value) {
    const QString& folded = Fold(index);
    const std::size_t hash = HashKey(folded);
    if (Entry* existing = Lookup(folded, hash)) {
        // The entry keeps its place and first spelling; only the value changes.
        existing->Value.Str = value;
        return;
    }
    // The scratch buffer is reused, so a new key is copied out of it.
    QString key = &folded == &FScratch ? QString(folded.constData(), folded.size()) : folded;
    Entry& entry = FEntries.emplace_back(Entry{index, key, TString{value}, 0});
    // While sorted, an entry that sorts after every other one can still be appended at once.
    if (FSorted && ((!FOrder.empty() && !KeyLess(FOrder.back()->Key, key)) || !FPending.empty())) {
        // With b and d in order, e is appended but c waits here. Once one entry waits, every new
        // key does until the next merge, because the end of FOrder may no longer be the end of the
        // table.
        FPending.push_back(&entry);
        FPositionsStale = true;
    } else {
        // Read before the push, when Size equals the index the entry is about to get.
        entry.Pos = Size();
        FOrder.push_back(&entry);
    }
    Index(&entry, hash);
}

int TMult::Position(const QString& subscript) const {
    const Entry* entry = Find(subscript);
    if (entry == nullptr)
        return -1;
    // Merging comes before renumbering, since positions are indexes into the complete FOrder.
    if (!FPending.empty())
        MergePending();
    if (FPositionsStale)
        Renumber();
    return static_cast<int>(entry->Pos);
}

QString TMult::Subscript(int position) const {
    if (position < 0 || position >= Size())
        return QString();
    return At(position).Subscript;
}

// Over a, b, c, starting at b with direction 1 gives c, and starting at c gives empty text. An
// absent start also gives empty text, not the nearest neighbour, as does direction 0 from a named
// start.
QString TMult::Order(const QString& startSubscript, int direction) const {
    if (startSubscript.isEmpty())
        return direction > 0 ? First() : Last();
    const int p = Position(startSubscript);
    if (p < 0)
        return QString();
    if (p < Size() - 1 && direction > 0)
        return Subscript(p + 1);
    if (p > 0 && direction < 0)
        return Subscript(p - 1);
    return QString();
}

void TMult::Clear() {
    // The pointer lists are emptied before the entries they point to. FSorted, the name and the
    // owner survive.
    FSlots.clear();
    FOrder.clear();
    FPending.clear();
    FEntries.clear();
    FPositionsStale = false;
}

void TMult::Assign(const TMult& source) {
    if (&source == this)
        return; // clearing first would lose the very entries to copy
    Clear();
    // As designed, a failure while copying ends the copy where it happened, silently.
    try {
        for (qsizetype pos = 0; pos < source.Size(); ++pos) {
            const Entry& entry = source.At(pos);
            // Goes through the normal insert, so the target's own FSorted decides the order: a
            // sorted target sorts the copies.
            SetMultArray(entry.Subscript, entry.Value.Str);
        }
    } catch (const std::exception&) {
    }
}

// In a sorted table, eleven or more lines do not stay in line order: subscript "10" comes before
// "2".
void TMult::Assign(const QStringList& lines) {
    Clear();
    for (qsizetype i = 0; i < lines.size(); ++i)
        SetMultArray(QString::number(i), lines.at(i));
}

// ---------------------------------------------------------------------------------------------
// TParamRecord

TParamRecord::TParamRecord(TParams* owner) : FMult(this, QStringLiteral("Mult")), FOwner(owner) {}

TParamRecord::~TParamRecord() = default;

// ---------------------------------------------------------------------------------------------
// TParams

TParams::TParams() = default;

TParams::~TParams() {
    Clear();
}

QString TParams::OwnerName() const {
    // Calling an empty std::function would throw, so a list without an owner answers with empty
    // text.
    return FOwnerName ? FOwnerName() : QString();
}

quint16 TParams::Count() const {
    if (FParameters.size() > static_cast<std::size_t>(MaxCount))
        RaiseRange();
    return static_cast<quint16>(FParameters.size());
}

// Makes sure the slot exists, adding null slots up to it; the list never shrinks here. Index 65534
// is the last one accepted and gives 65,535 slots.
void TParams::Grow(int index) {
    if (index < 0)
        RaiseListIndex(index);
    // A list of more slots than Count can hold could never be counted nor sent; refusing the
    // index here also keeps a wild index from asking for gigabytes of slots.
    if (index >= MaxCount)
        throw ERangeError(QStringLiteral("Parameter index %1 is beyond the %2 slots of a parameter list")
                              .arg(index)
                              .arg(MaxCount));
    if (static_cast<std::size_t>(index) >= FParameters.size())
        FParameters.resize(static_cast<std::size_t>(index) + 1);
}

// The reference survives later growth, because the slots hold pointers and the records themselves
// do not move. It ends with Clear or the list.
TParamRecord& TParams::GetParameter(int index) {
    Grow(index);
    auto& slot = FParameters[static_cast<std::size_t>(index)];
    if (!slot) {
        slot = std::make_unique<TParamRecord>(this);
        // A new record starts as a literal, so a slot that was merely read has to be marked.
        slot->SetPType(TParamType::undefined);
    }
    return *slot;
}

bool TParams::SetParameter(int index, std::unique_ptr<TParamRecord>& parameter) {
    // Growth comes before the test, so a null parameter can still leave new empty slots behind.
    Grow(index);
    auto& slot = FParameters[static_cast<std::size_t>(index)];
    if (slot || !parameter)
        return false;
    // Set before the move, which leaves the caller's pointer null.
    parameter->FOwner = this;
    slot = std::move(parameter);
    return true;
}

const TParamRecord* TParams::Slot(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= FParameters.size())
        return nullptr;
    return FParameters[static_cast<std::size_t>(index)].get();
}

int TParams::IndexOf(const TParamRecord* record) const {
    if (record == nullptr)
        return -1;
    // Matches by address, not content; the cost grows with the number of slots.
    for (std::size_t i = 0; i < FParameters.size(); ++i)
        if (FParameters[i].get() == record)
            return static_cast<int>(i);
    return -1;
}

void TParams::Assign(const TParams& source) {
    if (&source == this)
        return; // clearing first would empty the source too
    Clear();
    const int count = source.Count();
    for (int i = 0; i < count; ++i) {
        // Called for empty source slots too, so the copy has as many slots: literal, empty, list
        // becomes literal, undefined, list.
        TParamRecord& target = GetParameter(i);
        if (const TParamRecord* from = source.Slot(i)) {
            target.SetValue(from->Value());
            target.SetPType(from->PType());
            target.Mult().Assign(from->Mult());
        } // else it stays the `undefined` record GetParameter made, as an empty slot reads
    }
}

void TParams::Clear() {
    // References and pointers to records obtained earlier dangle after this.
    FParameters.clear();
}

} // namespace zevra
