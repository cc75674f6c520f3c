/*
 * Manages a window of server data that sits below a block of short-list rows in one item list.
 * FWaterMark is the first data row and FCurrentTop the remembered top row; the insert and remove
 * notices shift them as rows come and go. Request trims a long list, chooses the start text and
 * stores the direction and insertion row. Merge reads both when the answer arrives, so it must
 * follow the Request it belongs to.
 */
#include "controls/QXLongList.h"

#include "common/Pieces.h"

#include <algorithm>

namespace zevra {

int TQXLongListWindow::ShortListRow(int row) {
    // A row beyond the block is pulled back to its end: with the mark at 3, row 7 becomes 3 and
    // the mark moves to 4.
    row = std::min(row, FWaterMark);
    ++FWaterMark;
    return row;
}

void TQXLongListWindow::ShortListRemoved(int first, int last) {
    if (first < FWaterMark) {
        // Counts just the removed rows above the mark: with the mark at 5, removing 3..8 takes
        // away rows 3 and 4, leaving 3.
        FWaterMark -= std::min(last, FWaterMark - 1) - first + 1;
    }
}

bool TQXLongListWindow::DataInserted(int row) {
    // A row inserted exactly at the top pushes the viewed item down, so the top follows it.
    if (row > FCurrentTop) {
        return false;
    }
    ++FCurrentTop;
    return true;
}

int TQXLongListWindow::DataRemoved(int first, int last) {
    if (first >= FCurrentTop) {
        return 0;
    }
    // With the top at 10, removing 8..12 counts rows 8 and 9, so the top becomes 8 and 2 is
    // returned.
    const int above = std::min(last, FCurrentTop - 1) - first + 1;
    FCurrentTop -= above;
    return above;
}

QString TQXLongListWindow::LookupStart(const QString& text, const TQXLookup& lookup) {
    QString start = text;
    if (lookup.LookupPiece != 0) {
        // The server is asked from the stored key rather than from the shown text.
        const int index = FItems.FindByPrefix(start);
        // Without a matching item the typed text itself is used.
        if (index != -1) {
            start = PieceOf(FItems.Line(index), lookup.Delimiter, lookup.LookupPiece);
        }
    }
    if (lookup.CaseChanged) {
        start = start.toUpper();
    }
    return start;
}

QString TQXLongListWindow::FirstStart(const QString& text, const TQXLookup& lookup) {
    // The lookup comes first: a shifted text such as "SMITG~" would no longer find the item
    // beginning with "SMITH".
    return StartTextBefore(LookupStart(text, lookup));
}

void TQXLongListWindow::Trim(int direction, int largeChange, const TQXLookup& lookup) {
    const int count = FItems.Count();
    TQXTrimRange range = TrimRangeFor(direction, count, FWaterMark, FCurrentTop, largeChange);
    const auto key = [&](int index) {
        return lookup.LookupPiece != 0 ? PieceOf(FItems.Line(index), lookup.Delimiter, lookup.LookupPiece)
                                       : FItems.DisplayText(index);
    };
    if (direction == -1) {
        // Moves the cut so that it does not split a run of equal keys. If rows 118 to 120 share a
        // key, a range from 119 starts at 121 instead; a run reaching the end empties the range.
        while (range.From <= range.To && range.From > 0 && key(range.From) == key(range.From - 1)) {
            ++range.From;
        }
    } else if (direction == 1) {
        while (range.To >= range.From && range.To + 1 < count && key(range.To) == key(range.To + 1)) {
            --range.To;
        }
    }
    if (!range.IsEmpty()) {
        FItems.DeleteItems(range.From, range.To);
    }
}

TQXDataRequest TQXLongListWindow::Request(int direction, const QString& startFrom, int largeChange,
                                          const TQXLookup& lookup) {
    FDirection = direction;
    if (FItems.Count() > QXMaxLoadedItems) {
        Trim(direction, largeChange, lookup);
    }
    QString start;
    // Read after trimming, which may have removed data rows.
    const bool hasData = FItems.Count() > FWaterMark;
    switch (direction) {
    case -1:
        // Going backward continues from the first data row, going forward from the last. The
        // caller's text serves only when no data is loaded.
        start = hasData ? FItems.DisplayText(FWaterMark) : startFrom;
        break;
    case 0:
        FItems.DeleteItems(FWaterMark, FItems.Count() - 1);
        // A new start is turned into a plain direction here, so Merge never sees 0. From the end
        // of the file the start text stays empty.
        if (startFrom == QXEndOfFileKey) {
            // Backward from the very end of the file.
            FDirection = -1;
        } else {
            FDirection = 1;
            start = startFrom;
        }
        break;
    default:
        start = hasData ? FItems.DisplayText(FItems.Count() - 1) : startFrom;
        break;
    }
    // The lookup gets the full text, and only its result is shortened.
    start = CutStartText(LookupStart(start, lookup));
    FInsertAt = FDirection == 1 ? FItems.Count() : FWaterMark;
    return {start.left(QXMaxNeedDataText), FDirection, FInsertAt};
}

void TQXLongListWindow::Merge(const QStringList& lines) {
    if (lines.isEmpty()) {
        return;
    }
    if (FDirection == -1 && FItems.Count() > FWaterMark &&
        lines.last().compare(FItems.Line(FWaterMark), Qt::CaseInsensitive) == 0) {
        // The list already reaches the start of the file.
        return;
    }
    // The order is judged by display texts, not by the raw lines.
    const bool descending =
        IsDescendingAnswer(FItems.Translate(lines.first()), FItems.Translate(lines.last()));
    const int n = int(lines.size());
    if (FDirection == -1) {
        // Each line goes to the top of the data, so the data stays ascending either way.
        const int at = std::min(FInsertAt, FItems.Count());
        // Inserting at one fixed row pushes earlier lines down, so the greatest must go in first.
        // Both C, B, A and A, B, C end up as A, B, C.
        for (int i = 0; i < n; ++i) {
            FItems.InsertLine(at, lines.at(descending ? i : n - 1 - i));
        }
    } else if (FDirection == 1) {
        for (int i = 0; i < n; ++i) {
            FItems.AddLine(lines.at(descending ? n - 1 - i : i));
        }
    }
}

int TQXLongListWindow::ScrollPosOf(int top) const {
    // Position 0 is kept for an empty list or a top within the short-list rows; a data row gets at
    // least 1.
    if (FItems.Count() == 0 || (FWaterMark > 0 && top < FWaterMark)) {
        return 0;
    }
    return ScrollPosForText(FItems.DisplayText(top));
}

} // namespace zevra
