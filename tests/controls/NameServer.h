#pragma once

// An in-memory person file for long-list tests: a sorted list of provider lines
// (IEN^NAME^TITLE) served a page at a time the way the clinical server answers a person
// lookup: forward pages ascend from just after the start text, backward pages descend from
// just before it, an empty backward start text means the end of the file.

#include "controls/QXListBox.h"
#include "controls/QXListLogic.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace zevra::test {

struct TNeedDataCall {
    QString StartFrom;
    int Direction = 0;
    int InsertAt = 0;
};

class NameServer {
public:
    static constexpr int PageSize = 44;

    // `count` distinct names, sorted as the server sorts them (by name without regard to case).
    explicit NameServer(int count = 5000, const QStringList& extraNames = {}) {
        static const char16_t* const surnames[] = {
            u"ABBOTT", u"ADAMS",  u"ALLEN",   u"BAKER",   u"BELL",   u"BROWN",  u"CARTER", u"CLARK",
            u"COOK",   u"DAVIS",  u"EDWARDS", u"EVANS",   u"FISHER", u"FOSTER", u"GARCIA", u"GREEN",
            u"HALL",   u"HILL",   u"HUGHES",  u"JACKSON", u"JONES",  u"KELLY",  u"KING",   u"LEE",
            u"LEWIS",  u"MARTIN", u"MILLER",  u"MOORE",   u"MORGAN", u"NELSON", u"OWENS",  u"PARKER",
            u"PEREZ",  u"PRICE",  u"REED",    u"ROBERTS", u"SCOTT",  u"SMITH",  u"SMYTHE", u"TAYLOR",
            u"THOMAS", u"TURNER", u"WALKER",  u"WARD",    u"WHITE",  u"WILSON", u"WOOD",   u"YOUNG",
            u"ZIMMER", u"ZUBER"};
        static const char16_t* const given[] = {u"ANN",  u"BOB",  u"CARL", u"DANA", u"EVE",
                                                u"FRED", u"GAIL", u"HANK", u"IRIS", u"JOHN"};
        QStringList names;
        for (int n = 0; names.size() < count; ++n) {
            const QString surname = QString::fromUtf16(surnames[n % 50]);
            const QString first = QString::fromUtf16(given[(n / 50) % 10]);
            const int round = n / 500;
            QString name = surname + u',' + first;
            if (round > 0) {
                name += u' ' + QChar(u'A' + round - 1);
            }
            names << name;
        }
        names += extraNames;
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return CompareTextCI(a, b) < 0; });
        for (int i = 0; i < names.size(); ++i) {
            FNames << names.at(i);
            FLines << QString::number(1000 + 7 * i) + u'^' + names.at(i) + u"^PHYSICIAN";
        }
    }

    int Count() const { return int(FLines.size()); }
    const QString& Line(int i) const { return FLines.at(i); }
    const QString& Name(int i) const { return FNames.at(i); }
    int IndexOfLine(const QString& line) const { return int(FLines.indexOf(line)); }
    qint64 Ien(int i) const { return 1000 + 7 * i; }

    // One page as the server gives it.
    QStringList Page(const QString& start, int direction) const {
        QStringList page;
        if (direction >= 0) {
            int i = FirstAfter(start);
            for (; i < Count() && page.size() < PageSize; ++i) {
                page << FLines.at(i);
            }
        } else {
            int i = start.isEmpty() ? Count() - 1 : FirstAfter(start) - 1;
            // Strictly before the start text.
            while (i >= 0 && CompareTextCI(FNames.at(i), start) >= 0 && !start.isEmpty()) {
                --i;
            }
            for (; i >= 0 && page.size() < PageSize; --i) {
                page << FLines.at(i);
            }
        }
        return page;
    }

    // Serves `list`'s data requests from this file and records each one.
    void Attach(TQXListBox& list) {
        list.OnNeedData = [this, &list](QObject*, const QString& start, int direction, int insertAt) {
            Calls.append({start, direction, insertAt});
            list.ForDataUse(Page(start, direction));
        };
    }

    QList<TNeedDataCall> Calls;

private:
    // The first name after `start` (strictly greater, without regard to case).
    int FirstAfter(const QString& start) const {
        const auto it =
            std::upper_bound(FNames.begin(), FNames.end(), start, [](const QString& s, const QString& name) {
                return CompareTextCI(s, name) < 0;
            });
        return int(it - FNames.begin());
    }

    QStringList FNames;
    QStringList FLines;
};

} // namespace zevra::test
