/*
 * Keeps a list of raw lines in step with the texts a native list shows, so that an index means the
 * same item in both. A new line is translated and handed to the plain text object, and the index
 * that object returns decides where the raw line ends up. Changed is called once both sides have
 * been altered, never in between. When verification is on, reads and changes first compare the two
 * lists and may throw before touching anything else. With no plain text object and verification
 * off, the raw lines work alone and carry no objects.
 */
#include "controls/QXStrings.h"

#include "platform/Exceptions.h"

using namespace Qt::Literals::StringLiterals;

namespace zevra {

TQXStrings::TQXStrings(TQXPlainText* plainText, TTranslator translator)
    : FPlainText(plainText), FTranslator(std::move(translator)) {}

// Differences are gathered before throwing, so one message names the counts and each differing row
// the lists have in common.
void TQXStrings::Verify() const {
    if (!FVerification) {
        return;
    }
    if (!FPlainText) {
        throw EZevraError(u"QXStrings is missing PlainText property."_s);
    }
    if (!FTranslator) {
        throw EZevraError(u"QXStrings is missing Translator property."_s);
    }
    QStringList problems;
    const int plainCount = FPlainText->Count();
    if (MList.size() != plainCount) {
        problems << u"M string count:"_s + QString::number(MList.size())
                 << u"Plain string count:"_s + QString::number(plainCount);
    }
    const int common = std::min<int>(int(MList.size()), plainCount);
    for (int i = 0; i < common; ++i) {
        const QString expected = FTranslator(MList.at(i));
        const QString shown = FPlainText->Get(i);
        if (expected == shown) {
            continue;
        }
        // The raw line is the master: if it translates to "Smith" and the list shows "SMITH", the
        // shown text is overwritten.
        if (expected.compare(shown, Qt::CaseInsensitive) == 0) {
            // Only the letter case drifted: the shown text is put right quietly.
            FPlainText->Put(i, expected);
            continue;
        }
        problems << u"PlainText["_s + QString::number(i) + u"]: "_s + shown
                 << u"QXStrings["_s + QString::number(i) + u"]: "_s + expected;
    }
    if (!problems.isEmpty()) {
        throw EZevraError(u"QX strings are out of sync with plain text strings :"_s + u'\n' +
                          problems.join(u'\n'));
    }
}

void TQXStrings::CheckIndex(int index, int count) const {
    if (index < 0 || index >= count) {
        throw EListIndexError(u"List index out of bounds ("_s + QString::number(index) + u')');
    }
}

int TQXStrings::Count() const {
    Verify();
    return int(MList.size());
}

QString TQXStrings::Get(int index) const {
    Verify();
    CheckIndex(index, int(MList.size()));
    return MList.at(index);
}

void TQXStrings::Put(int index, const QString& s) {
    Verify();
    CheckIndex(index, int(MList.size()));
    MList[index] = s;
    if (FPlainText) {
        FPlainText->Put(index, FTranslator ? FTranslator(s) : s);
    }
}

QObject* TQXStrings::GetObject(int index) const {
    Verify();
    CheckIndex(index, int(MList.size()));
    // Objects live only in the native list, so without one PutObject stores nothing and this gives
    // null.
    return FPlainText ? FPlainText->GetObject(index) : nullptr;
}

void TQXStrings::PutObject(int index, QObject* object) {
    Verify();
    CheckIndex(index, int(MList.size()));
    if (FPlainText) {
        FPlainText->PutObject(index, object);
    }
}

int TQXStrings::Add(const QString& s) {
    Verify();
    if (!FPlainText) {
        MList.append(s);
        return int(MList.size()) - 1;
    }
    const int index = FPlainText->Add(FTranslator ? FTranslator(s) : s);
    // A refused text leaves the raw list untouched, so there is nothing to undo.
    if (index < 0) {
        return index;
    }
    // The bound keeps the insert valid if the native index lies past the end of the raw lines.
    MList.insert(std::min<qsizetype>(index, MList.size()), s);
    FPlainText->Changed();
    return index;
}

int TQXStrings::AddObject(const QString& s, QObject* object) {
    const int index = Add(s);
    if (index >= 0 && FPlainText) {
        FPlainText->PutObject(index, object);
    }
    return index;
}

int TQXStrings::Insert(int index, const QString& s) {
    Verify();
    // CheckIndex would refuse an index equal to the count, which here means appending.
    if (index < 0 || index > MList.size()) {
        throw EListIndexError(u"List index out of bounds ("_s + QString::number(index) + u')');
    }
    // Unlike in Add, the raw line goes in before the native insert, so a refusal has to take it
    // out again.
    MList.insert(index, s);
    if (!FPlainText) {
        return index;
    }
    const int placed = FPlainText->Insert(index, FTranslator ? FTranslator(s) : s);
    if (placed < 0) {
        MList.removeAt(index);
        return placed;
    }
    // If 5 was asked for and the native list chose 2, the raw line moves from 5 to 2 to match.
    if (placed != index) {
        MList.move(index, placed);
    }
    FPlainText->Changed();
    return placed;
}

void TQXStrings::Delete(int index) {
    Verify();
    CheckIndex(index, int(MList.size()));
    if (FPlainText) {
        FPlainText->Delete(index);
    }
    MList.removeAt(index);
    if (FPlainText) {
        FPlainText->Changed();
    }
}

void TQXStrings::Clear() {
    Verify();
    if (FPlainText) {
        FPlainText->Clear();
    }
    MList.clear();
    if (FPlainText) {
        FPlainText->Changed();
    }
}

void TQXStrings::AddStrings(const QStringList& lines) {
    BeginUpdate();
    try {
        for (const QString& line : lines) {
            Add(line);
        }
    } catch (...) {
        // Closes the update even when an Add throws; lines added before the failure stay.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TQXStrings::IndexOf(const QString& s) const {
    Verify();
    // Alone, the raw lines are matched whole and case-sensitively; with a native list its shown
    // texts are compared instead, ignoring case.
    if (!FPlainText) {
        return int(MList.indexOf(s));
    }
    const int count = FPlainText->Count();
    for (int i = 0; i < count; ++i) {
        if (FPlainText->Get(i).compare(s, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

const QStringList& TQXStrings::ToStringList() const {
    Verify();
    return MList;
}

void TQXStrings::BeginUpdate() {
    if (FPlainText) {
        FPlainText->BeginUpdate();
    }
}

void TQXStrings::EndUpdate() {
    if (FPlainText) {
        FPlainText->EndUpdate();
    }
}

} // namespace zevra
