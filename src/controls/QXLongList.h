#pragma once

// The long list's window over a server file, without a widget: the waterline between the short
// list the program adds and the data from the server, the data requests (where from, which way,
// where the answer goes), the merge of an answer and the trim of a list grown too long. The list
// box keeps one and gives it its items; tests give it a plain list of lines.

#include "controls/QXListLogic.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace zevra {

// What the window reads and changes of the list it keeps.
class TQXLongListItems {
public:
    virtual ~TQXLongListItems() = default;
    virtual int Count() const = 0;
    // The whole line of an item, and the text it shows.
    virtual QString Line(int index) const = 0;
    virtual QString DisplayText(int index) const = 0;
    // The text a raw line would show.
    virtual QString Translate(const QString& line) const = 0;
    // The item whose shown text begins with `text` (without regard to case); -1 when none.
    virtual int FindByPrefix(const QString& text) = 0;
    virtual void InsertLine(int index, const QString& line) = 0;
    virtual void AddLine(const QString& line) = 0;
    // Deletes items first..last (inclusive).
    virtual void DeleteItems(int first, int last) = 0;
};

// How the server is asked: by the stored key (the lookup piece, when not 0) rather than the shown
// text, and in capitals when the case is changed.
struct TQXLookup {
    int LookupPiece = 0;
    QChar Delimiter = u'^';
    bool CaseChanged = true;
};

// One data request: the owner answers with lines from StartFrom in Direction (-1 backward, 1
// forward); a backward answer goes at InsertAt.
struct TQXDataRequest {
    QString StartFrom;
    int Direction = 0;
    int InsertAt = 0;
};

class TQXLongListWindow {
public:
    explicit TQXLongListWindow(TQXLongListItems& items) : FItems(items) {}

    // Items above the waterline form the short list.
    int WaterMark() const { return FWaterMark; }
    void SetWaterMark(int value) { FWaterMark = value; }
    // The direction and the insert position of the last request.
    int Direction() const { return FDirection; }
    int InsertAt() const { return FInsertAt; }
    // The top item a scroll remembers while its requests change the list.
    int CurrentTop() const { return FCurrentTop; }
    void SetCurrentTop(int value) { FCurrentTop = value; }

    // --- the waterline as items come and go ---------------------------------------------------
    // An item the program adds at `row`: the row it goes to (never below the short list), and
    // the short list grows by it.
    int ShortListRow(int row);
    // Items first..last the program removes: the short list loses those above the waterline.
    void ShortListRemoved(int first, int last);
    // A data line inserted at `row` during a request: true when it pushed the remembered top down.
    bool DataInserted(int row);
    // Data lines first..last removed during a request: how many of them stood above the top.
    int DataRemoved(int first, int last);

    // --- requests and answers -------------------------------------------------------------------
    // The start of a fresh window at `text` (the answer is to begin with the text itself).
    QString FirstStart(const QString& text, const TQXLookup& lookup);
    // Readies a request: trims a list over QXMaxLoadedItems (`largeChange` rows a page minus
    // one), drops all data for a new start (direction 0; from QXEndOfFileKey it goes backward
    // from the end), and says where from, which way and where the answer goes.
    TQXDataRequest Request(int direction, const QString& startFrom, int largeChange, const TQXLookup& lookup);
    // Merges an answer to the last request, ascending or descending, in order; a backward answer
    // that reaches the first data item adds nothing.
    void Merge(const QStringList& lines);

    // The scroll bar position (0..100) the item at `top` stands for.
    int ScrollPosOf(int top) const;

private:
    // The text the server is asked from for `text`: the stored key, the case.
    QString LookupStart(const QString& text, const TQXLookup& lookup);
    // Drops the items a request leaves behind, never cutting through a run of equal keys (the
    // server answers strictly after, or before, the key it is asked from).
    void Trim(int direction, int largeChange, const TQXLookup& lookup);

    TQXLongListItems& FItems;
    int FWaterMark = 0;
    int FDirection = 0;
    int FInsertAt = 0;
    int FCurrentTop = 0;
};

} // namespace zevra
