#pragma once

// The raw lines of a list box beside the display texts its native list holds.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace zevra {

// The native list's display texts as TQXStrings sees them. The list box implements it; its
// add and insert may place an item elsewhere than asked (the waterline, a sorted list) and
// report where.
class TQXPlainText {
public:
    virtual ~TQXPlainText() = default;
    virtual int Count() const = 0;
    virtual QString Get(int index) const = 0;
    virtual void Put(int index, const QString& text) = 0;
    // The index at which the native list placed the text; -1 when it refused it.
    virtual int Add(const QString& text) = 0;
    virtual int Insert(int index, const QString& text) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual QObject* GetObject(int index) const = 0;
    virtual void PutObject(int index, QObject* object) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Both lists agree again after an add, insert, delete or clear.
    virtual void Changed() = 0;
};

// A string list of raw lines ("^"-delimited records) kept in step with the display texts of a
// native list: adding a line adds its display text (through the translator) to the native
// list, at whatever index the native list chooses, and the raw line at the same index.
class TQXStrings {
public:
    using TTranslator = std::function<QString(const QString&)>;

    TQXStrings(TQXPlainText* plainText, TTranslator translator);

    TQXPlainText* PlainText() const { return FPlainText; }
    void SetPlainText(TQXPlainText* value) { FPlainText = value; }
    const TTranslator& Translator() const { return FTranslator; }
    void SetTranslator(TTranslator value) { FTranslator = std::move(value); }
    // When set, every access first checks that both lists agree: display texts that differ
    // only in letter case are repaired, any other difference raises EZevraError.
    bool Verification() const { return FVerification; }
    void SetVerification(bool value) { FVerification = value; }

    int Count() const;
    QString Get(int index) const;
    QString operator[](int index) const { return Get(index); }
    void Put(int index, const QString& s);
    QObject* GetObject(int index) const;
    void PutObject(int index, QObject* object);

    // Returns the index the line went to (-1 when the native list refused it).
    int Add(const QString& s);
    int AddObject(const QString& s, QObject* object);
    // The line may land elsewhere than `index` (a long list keeps program-added lines above
    // its data); the index it went to is returned.
    int Insert(int index, const QString& s);
    void Delete(int index);
    void Clear();
    void AddStrings(const QStringList& lines);
    // The first item whose display text equals `s` without regard to case (what the user
    // sees); -1 when none.
    int IndexOf(const QString& s) const;

    const QStringList& ToStringList() const;

    void BeginUpdate();
    void EndUpdate();

private:
    friend class TQXListBox;

    void Verify() const;
    void CheckIndex(int index, int count) const;

    QStringList MList;
    TQXPlainText* FPlainText = nullptr;
    TTranslator FTranslator;
    bool FVerification = false;
};

} // namespace zevra
