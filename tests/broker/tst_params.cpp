/*
 * Exercises two containers behind a broker call: TParams, a growing list that owns its parameter
 * records, and TMult, the ordered table of subscripts and values that sits inside each record.
 * Several cases are data-driven: a slot ending in _data fills rows of inputs and expected results,
 * and the slot of the same name runs once per row and fetches the columns by name. Each run builds
 * its own objects, so no state passes between cases and their order is free. The first part covers
 * the list, the next the table alone, and the final case joins both by checking how the error for
 * a missing subscript spells the path from broker to table.
 */
#include "broker/params/Params.h"
#include "platform/Exceptions.h"

#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

// Reads by position, so an entry whose subscript is empty text still appears in the result, where
// Walk would stop at it.
QStringList Subscripts(const TMult& mult) {
    QStringList out;
    for (int i = 0; i < mult.Size(); ++i)
        out << mult.Subscript(i);
    return out;
}

// The walk the encoder makes: First, then Order(s, 1) until empty text.
QStringList Walk(const TMult& mult) {
    // The loop tests s before it calls Order, so Order gets no empty start here. That matters
    // because an empty start with direction 1 gives the first entry again, and the walk would not
    // end. For a, b, c it collects a, then b, then c, and stops when Order(c, 1) gives empty text.
    QStringList out;
    for (QString s = mult.First(); !s.isEmpty(); s = mult.Order(s, 1))
        out << s;
    return out;
}

// Each value is derived from the spelling that was written, such as "v:C" for "C", so a later read
// shows which entry it reached. Entries go in one by one, in the order of the list.
void Fill(TMult& mult, const QStringList& subscripts) {
    for (const QString& s : subscripts)
        mult.SetMultArray(s, u"v:"_s + s);
}

// Where the table that raises the "is undefined" error lives.
enum class Home {
    LoneUnnamed,
    LoneNamed,
    LoneRecord,
    ListWithoutBroker,
    BrokerUnnamed,
    BrokerNamed,
    // Unlike the other broker cases, the caller makes this record and takes its table's address
    // before the list gets it.
    BrokerStoredRecord,
    // The callback that supplies the broker's name throws, so the message has to do without the
    // path.
    BrokerNameFails
};

} // namespace

// Makes Home known to Qt's meta-type system, which carries it from addColumn to QFETCH. The macro
// specialises a template in the global namespace, so it stands after the anonymous namespace has
// closed.
Q_DECLARE_METATYPE(Home)

class TestParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- TParams slots ------------------------------------------------------------------------

    void newRecordsStartByHowTheyWereMade() {
        // The starting kind depends on the maker: a record built directly is literal, while one
        // the list builds for a read is undefined.
        TParamRecord own;
        QCOMPARE(own.PType(), TParamType::literal);
        QVERIFY(own.Value().isEmpty());
        QCOMPARE(own.Mult().Name(), u"Mult"_s);
        // The table points back to its record, and below the record points back to its list. The
        // paths expected in the undefined-subscript messages name the same chain.
        QCOMPARE(own.Mult().Owner(), &own);

        TParams list;
        TParamRecord& made = list.GetParameter(0);
        QCOMPARE(made.PType(), TParamType::undefined);
        QCOMPARE(made.Owner(), &list);
        QCOMPARE(&list[0], &made); // the same record on every read
    }

    // A read past the end makes the list one longer than the index but creates a record only for
    // the index read. Reading 5 gives a count of 6 with slots 0 to 4 still null.
    void readingGrowsTheListWithEmptySlots_data() {
        QTest::addColumn<QList<int>>("reads");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("filled");
        QTest::newRow("index 5 of an empty list") << QList<int>{5} << 6 << QList<int>{5};
        QTest::newRow("indices 0 and 2 only") << QList<int>{0, 2} << 3 << QList<int>{0, 2};
        // Reading 3 first sets the count to 4. The later read of 1 fills a gap and leaves the
        // count alone.
        QTest::newRow("downwards") << QList<int>{3, 1} << 4 << QList<int>{1, 3};
        // Index 65534 needs a count of 65535, the largest number that fits in 16 bits.
        QTest::newRow("last countable slot") << QList<int>{65534} << 65535 << QList<int>{65534};
    }
    void readingGrowsTheListWithEmptySlots() {
        QFETCH(QList<int>, reads);
        QFETCH(int, count);
        QFETCH(QList<int>, filled);
        TParams list;
        for (int i : reads)
            list.GetParameter(i);
        QCOMPARE(int(list.Count()), count);
        for (int i = 0; i < count; ++i) {
            // Slot looks without creating anything. Reading through operator[] here would fill the
            // very gaps this loop expects to find.
            const TParamRecord* slot = list.Slot(i);
            QCOMPARE(slot != nullptr, filled.contains(i));
            if (slot)
                QCOMPARE(slot->PType(), TParamType::undefined);
        }
    }

    void unfilledIndexReadsAsUndefined() {
        TParams list;
        list[0].SetPType(TParamType::literal);
        list[2].SetPType(TParamType::literal);
        // This check has to come before the read on the next line, which puts a record into slot
        // 1.
        QCOMPARE(list.Slot(1), nullptr);
        QCOMPARE(list[1].PType(), TParamType::undefined);
        QCOMPARE(int(list.Count()), 3);
    }

    void badIndicesRaiseAndLeaveTheListAlone_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("listIndexError"); // else a range error
        // Left empty in the range-error rows, whose text is not compared.
        QTest::addColumn<QString>("message");
        QTest::newRow("-1") << -1 << true << u"List index out of bounds (-1)"_s;
        QTest::newRow("most negative") << INT_MIN << true << u"List index out of bounds (%1)"_s.arg(INT_MIN);
        QTest::newRow("65535: slot 65,536 cannot be counted") << 65535 << false << QString();
        QTest::newRow("largest int") << INT_MAX << false << QString();
    }
    void badIndicesRaiseAndLeaveTheListAlone() {
        QFETCH(int, index);
        QFETCH(bool, listIndexError);
        QFETCH(QString, message);
        TParams list;
        list[1].SetValue(u"kept"_s);
        // Runs an action that must raise one of the two expected errors. A failed check inside
        // returns from the lambda only, so the rest of the test still runs, though the failure is
        // recorded.
        auto check = [&](auto&& action) {
            try {
                action();
                QFAIL("no error raised");
            } catch (const EListIndexError& e) {
                QVERIFY(listIndexError);
                QCOMPARE(e.Message(), message);
            } catch (const ERangeError&) {
                QVERIFY(!listIndexError);
            }
        };
        check([&] { list.GetParameter(index); });
        // SetParameter takes the pointer by reference and empties it only when it accepts the
        // record, so after an error the caller can still use it.
        auto record = std::make_unique<TParamRecord>();
        check([&] { list.SetParameter(index, record); });
        QVERIFY(record != nullptr); // still the caller's
        // list[1] made the count 2. An unchanged count shows that the bad index was turned down
        // before the list grew.
        QCOMPARE(int(list.Count()), 2);
        QCOMPARE(list[1].Value(), u"kept"_s);
    }

    void setParameterFillsOnlyAnEmptySlot() {
        TParams list;
        auto first = std::make_unique<TParamRecord>();
        first->SetValue(u"first"_s);
        // Kept because the pointer is null once the list takes the record. The address later
        // proves that the list stores this very object and not a copy.
        TParamRecord* firstAddress = first.get();
        QVERIFY(list.SetParameter(2, first));
        QCOMPARE(first, nullptr); // the list owns it now
        QCOMPARE(int(list.Count()), 3);
        QCOMPARE(&list[2], firstAddress);
        QCOMPARE(list[2].Owner(), &list);
        QCOMPARE(list[2].PType(), TParamType::literal); // a record the caller made keeps its kind

        auto second = std::make_unique<TParamRecord>();
        second->SetValue(u"second"_s);
        // A false result means the slot already held a record. The offered one stays with the
        // caller and gets no owner.
        QVERIFY(!list.SetParameter(2, second));
        QVERIFY(second != nullptr);
        QCOMPARE(second->Owner(), nullptr);
        QCOMPARE(&list[2], firstAddress);
        QCOMPARE(list[2].Value(), u"first"_s);

        // A slot made by a read holds a record too, so a write there changes nothing either.
        list.GetParameter(0);
        // The same record can be offered again because the refusal above left it in the caller's
        // hands.
        QVERIFY(!list.SetParameter(0, second));
        QCOMPARE(list[0].PType(), TParamType::undefined);
    }

    void clearFreesTheRecordsThatExist() {
        TParams list;
        list[1].SetValue(u"a"_s);
        // Index 4 makes the count 5 while slots 0, 2 and 3 stay null, so Clear also has to cope
        // with slots that hold nothing.
        list[4].Mult().SetMultArray(u"1"_s, u"x"_s);
        QCOMPARE(int(list.Count()), 5);
        list.Clear();
        QCOMPARE(int(list.Count()), 0);
        QCOMPARE(list.Slot(1), nullptr);
        // This read grows the cleared list back to five slots, so the second Clear has a record to
        // free as well.
        QCOMPARE(list[4].Mult().Size(), 0); // a fresh record
        list.Clear();
        QCOMPARE(int(list.Count()), 0);
    }

    void assignCopiesEveryRecord() {
        TParams source;
        source[0].SetPType(TParamType::literal);
        source[0].SetValue(u"ABC"_s);
        source[2].SetPType(TParamType::list);
        // Written as 2 before 1, so a copy that sorted its entries or reversed them would show in
        // the subscript check below.
        source[2].Mult().SetMultArray(u"2"_s, u"two"_s);
        source[2].Mult().SetMultArray(u"1"_s, u"one"_s);
        source[3].SetPType(TParamType::reference);
        source[3].SetValue(u"R"_s);

        TParams target;
        // Gives the target eight slots, more than the source has, so the count of 4 shows that the
        // old tail is dropped and not just overwritten at the front.
        target[7].SetValue(u"old"_s);
        target.Assign(source);
        // Copying through a growing read would have filled this gap in the source, so the check
        // uses Slot, which leaves it as it is.
        QCOMPARE(source.Slot(1), nullptr); // the source is only read
        QCOMPARE(int(target.Count()), 4);
        QCOMPARE(target[0].PType(), TParamType::literal);
        QCOMPARE(target[0].Value(), u"ABC"_s);
        QCOMPARE(target[1].PType(), TParamType::undefined); // empty in the source
        QCOMPARE(target[2].PType(), TParamType::list);
        QCOMPARE(Subscripts(target[2].Mult()), (QStringList{u"2"_s, u"1"_s}));
        QCOMPARE(target[2].Mult()[u"1"_s], u"one"_s);
        QCOMPARE(target[3].PType(), TParamType::reference);
        QCOMPARE(target[3].Value(), u"R"_s);

        // A copy, not a share.
        target[2].Mult().SetMultArray(u"1"_s, u"changed"_s);
        target[0].SetValue(u"changed"_s);
        QCOMPARE(source[2].Mult()[u"1"_s], u"one"_s);
        QCOMPARE(source[0].Value(), u"ABC"_s);

        // An Assign that cleared its target before reading the source would empty both here, as
        // they are one object.
        target.Assign(target); // into itself: nothing lost
        QCOMPARE(int(target.Count()), 4);
        QCOMPARE(target[0].Value(), u"changed"_s);

        TParams empty;
        target.Assign(empty);
        QCOMPARE(int(target.Count()), 0);
    }

    // ---- TMult ------------------------------------------------------------------------------

    void subscriptsAreCaseInsensitive_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("a / A") << u"a"_s << u"A"_s << true;
        QTest::newRow("ABC / abc") << u"ABC"_s << u"abc"_s << true;
        QTest::newRow("mixed") << u"DxQ Name"_s << u"dXq nAME"_s << true;
        // Case folding must reach beyond ASCII: the accented letters differ only in case and count
        // as the same subscript.
        QTest::newRow("e acute") << u"\u00e9t\u00e9"_s << u"\u00c9T\u00c9"_s << true;
        QTest::newRow("a umlaut") << u"\u00c4rger"_s << u"\u00e4RGER"_s << true;
        QTest::newRow("a / b") << u"a"_s << u"b"_s << false;
        // Subscripts are compared as text, so a leading zero makes a different entry although the
        // numbers are equal.
        QTest::newRow("1 / 01") << u"1"_s << u"01"_s << false;
        QTest::newRow("trailing space") << u"a"_s << u"a "_s << false;
        QTest::newRow("e / e acute") << u"e"_s << u"\u00e9"_s << false;
    }
    void subscriptsAreCaseInsensitive() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        TMult mult;
        // The neighbours on both sides make the position visible: an equal second subscript must
        // update the entry at position 1, between them, while a different one goes to the end as a
        // fourth entry.
        mult.SetMultArray(u"before"_s, u"0"_s);
        mult.SetMultArray(first, u"1"_s);
        mult.SetMultArray(u"after"_s, u"3"_s);
        mult.SetMultArray(second, u"2"_s);
        if (same) {
            QCOMPARE(Subscripts(mult),
                     (QStringList{u"before"_s, first, u"after"_s})); // first spelling, place kept
            QCOMPARE(mult[first], u"2"_s);
            QCOMPARE(mult[second], u"2"_s);
            QCOMPARE(mult.Position(second), 1);
        } else {
            QCOMPARE(Subscripts(mult), (QStringList{u"before"_s, first, u"after"_s, second}));
            QCOMPARE(mult[first], u"1"_s);
            QCOMPARE(mult[second], u"2"_s);
        }
    }

    void sortedOrder_data() {
        QTest::addColumn<QStringList>("before"); // assigned before Sorted is set
        QTest::addColumn<QStringList>("after");  // assigned while sorted
        QTest::addColumn<QStringList>("expected");
        // Comparison goes character by character, so "10" comes before "2". A numeric sort would
        // swap them.
        QTest::newRow("text order, not numeric")
            << QStringList{u"1"_s, u"10"_s, u"2"_s} << QStringList{} << QStringList{u"1"_s, u"10"_s, u"2"_s};
        QTest::newRow("sorting what is there")
            << QStringList{u"9"_s, u"2"_s, u"10"_s, u"1"_s} << QStringList{}
            << QStringList{u"1"_s, u"10"_s, u"2"_s, u"9"_s};
        QTest::newRow("case does not order")
            << QStringList{u"b"_s, u"C"_s, u"A"_s} << QStringList{} << QStringList{u"A"_s, u"b"_s, u"C"_s};
        // The new entries must land at the front, in the middle and at the end: a goes before m, C
        // between b and m, and x last.
        QTest::newRow("inserted in place")
            << QStringList{u"m"_s} << QStringList{u"x"_s, u"C"_s, u"a"_s, u"N"_s, u"b"_s}
            << QStringList{u"a"_s, u"b"_s, u"C"_s, u"m"_s, u"N"_s, u"x"_s};
        QTest::newRow("empty subscript first")
            << QStringList{u"a"_s} << QStringList{QString()} << QStringList{QString(), u"a"_s};
    }
    void sortedOrder() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, expected);
        TMult mult;
        // Filling on both sides of SetSorted covers two paths: sorting entries that already exist,
        // then placing each new one into a sorted table.
        Fill(mult, before);
        mult.SetSorted(true);
        QVERIFY(mult.Sorted());
        Fill(mult, after);
        QCOMPARE(Subscripts(mult), expected);
        for (int i = 0; i < expected.size(); ++i) {
            // Lookup by subscript must agree with the order by position after every move, and the
            // value must have moved along with its subscript.
            QCOMPARE(mult.Position(expected.at(i)), i);
            QCOMPARE(mult[expected.at(i)], u"v:"_s + expected.at(i));
        }
    }

    void sortedStaysSortedWhileReadAsItGrows() {
        // Keys of lower-case letters and digits only, so plain code order is the reference.
        TMult mult;
        mult.SetSorted(true);
        QStringList reference;
        // A fixed seed gives the same keys on each run, so a failure can be repeated. The unsigned
        // arithmetic below wraps at 32 bits, which is well defined.
        quint32 seed = 12345;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Base 36 keeps keys short, at most four characters: 99999 becomes "255r". Digits come
            // before letters in code order, as the reference sort expects.
            const QString key = QString::number(seed % 100000u, 36);
            // The subscript goes in upper case and the value in lower case, so ValueAt can be
            // compared with the reference directly. A repeated key replaces its entry, which is
            // why the reference skips duplicates.
            mult.SetMultArray(key.toUpper(), key);
            if (!reference.contains(key))
                reference.append(key);
            // Reads at i = 0, 7, 14 and so on check that positions are right in the middle of
            // growth and not just at the end. The reference is sorted first, because new keys are
            // appended to it unsorted.
            if (i % 7 == 0) { // read in between writes now and then
                std::sort(reference.begin(), reference.end());
                QCOMPARE(mult.Position(key), int(reference.indexOf(key)));
                QCOMPARE(mult.Last().toLower(), reference.last());
            }
        }
        // The last check inside the loop is at i = 294, so keys added after it may still be out of
        // order in the reference.
        std::sort(reference.begin(), reference.end());
        QStringList walked;
        for (const QString& s : Walk(mult))
            walked << s.toLower();
        QCOMPARE(walked, reference);
        for (int i = 0; i < reference.size(); ++i)
            QCOMPARE(mult.ValueAt(i), reference.at(i));
    }

    void unsortingKeepsTheOrderAndAppendsAgain() {
        TMult mult;
        Fill(mult, {u"c"_s, u"a"_s, u"b"_s});
        mult.SetSorted(true);
        mult.SetSorted(false);
        QVERIFY(!mult.Sorted());
        // "0" would come first in a sorted table, so finding it at position 3 shows that new
        // entries are appended again while the earlier sort result stays.
        mult.SetMultArray(u"0"_s, u"x"_s);
        QCOMPARE(Subscripts(mult), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"0"_s}));
        QCOMPARE(mult.Position(u"0"_s), 3);
    }

    void replacingKeepsThePosition() {
        TMult mult;
        mult.SetSorted(true);
        Fill(mult, {u"b"_s, u"a"_s, u"c"_s});
        // "B" finds the entry spelled "b". The value changes, but the stored spelling and the
        // place do not.
        mult.SetMultArray(u"B"_s, u"new"_s);
        QCOMPARE(Subscripts(mult), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        QCOMPARE(mult[u"b"_s], u"new"_s);
    }

    void firstLastPositionSubscript() {
        TMult mult;
        // An empty table answers with empty text or -1 and raises nothing. Subscript does the same
        // for positions outside the table, unlike a read by an unknown subscript, which raises an
        // error.
        QCOMPARE(mult.First(), QString());
        QCOMPARE(mult.Last(), QString());
        QCOMPARE(mult.Position(u"a"_s), -1);
        QCOMPARE(mult.Subscript(0), QString());
        Fill(mult, {u"x"_s, u"y"_s, u"z"_s});
        QCOMPARE(mult.First(), u"x"_s);
        QCOMPARE(mult.Last(), u"z"_s);
        QCOMPARE(mult.Position(u"Y"_s), 1);
        QCOMPARE(mult.Position(u"w"_s), -1);
        QCOMPARE(mult.Subscript(2), u"z"_s);
        QCOMPARE(mult.Subscript(3), QString());
        QCOMPARE(mult.Subscript(-1), QString());
        QCOMPARE(int(mult.Count()), 3);
    }

    void order_data() {
        QTest::addColumn<QString>("start");
        // Only the sign counts, not the size: 7 moves one entry forward, just as 1 does.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");
        // Table: a, b, c
        QTest::newRow("empty start, forward") << QString() << 1 << u"a"_s;
        // With an empty start, a positive direction gives the first entry and zero or a negative
        // one gives the last.
        QTest::newRow("empty start, direction 0") << QString() << 0 << u"c"_s;
        QTest::newRow("empty start, backward") << QString() << -5 << u"c"_s;
        // Zero picks an end only for an empty start. From an entry that exists it leads nowhere
        // and gives empty text.
        QTest::newRow("present start, direction 0") << u"b"_s << 0 << QString();
        QTest::newRow("absent start") << u"q"_s << 1 << QString();
        QTest::newRow("absent start, backward") << u"q"_s << -1 << QString();
        QTest::newRow("next") << u"a"_s << 1 << u"b"_s;
        QTest::newRow("next, other case") << u"B"_s << 7 << u"c"_s;
        QTest::newRow("previous") << u"c"_s << -1 << u"b"_s;
        QTest::newRow("after the last") << u"c"_s << 1 << QString();
        QTest::newRow("before the first") << u"a"_s << -1 << QString();
    }
    void order() {
        QFETCH(QString, start);
        QFETCH(int, direction);
        QFETCH(QString, expected);
        TMult mult;
        Fill(mult, {u"a"_s, u"b"_s, u"c"_s});
        QCOMPARE(mult.Order(start, direction), expected);
    }

    void emptySubscriptEndsAWalk() {
        TMult mult;
        // The third entry has an empty subscript. Order returns it after "2", which looks the same
        // as the end of the table, so the walk misses "3" although all four entries are there.
        Fill(mult, {u"1"_s, u"2"_s, QString(), u"3"_s});
        QCOMPARE(Walk(mult), (QStringList{u"1"_s, u"2"_s}));
        QCOMPARE(mult.Size(), 4);
    }

    void assignFromLines() {
        TMult mult;
        mult.SetMultArray(u"old"_s, u"gone"_s);
        // Each line gets its zero-based index as subscript, and the earlier entries go: "third"
        // ends up under "2".
        mult.Assign(QStringList{u"first"_s, u"second"_s, u"third"_s});
        QCOMPARE(Subscripts(mult), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
        QCOMPARE(mult[u"0"_s], u"first"_s);
        QCOMPARE(mult[u"2"_s], u"third"_s);
        QCOMPARE(mult.Position(u"old"_s), -1);
        mult.Assign(QStringList{});
        QCOMPARE(mult.Size(), 0);
    }

    void assignFromAnotherTable() {
        TMult source;
        Fill(source, {u"b"_s, u"a"_s, u"C"_s});
        TMult target;
        target.SetMultArray(u"old"_s, u"gone"_s);
        target.Assign(source);
        QCOMPARE(Subscripts(target), Subscripts(source));
        QCOMPARE(target[u"c"_s], u"v:C"_s);
        QCOMPARE(target.Position(u"old"_s), -1);
        target.SetMultArray(u"a"_s, u"changed"_s);
        QCOMPARE(source[u"a"_s], u"v:a"_s);

        target.Assign(target);
        QCOMPARE(target.Size(), 3);

        TMult sorted;
        // The target is set to sorted before it is filled, so the source's b, a, C must come out
        // as a, b, C.
        sorted.SetSorted(true);
        sorted.Assign(source);
        QCOMPARE(Subscripts(sorted), (QStringList{u"a"_s, u"b"_s, u"C"_s}));
    }

    void proxyReadsAndWrites() {
        TMult mult;
        mult[u"1"_s] = u"x"_s;
        // Both sides are proxies. The assignment has to read the value on the right and store it
        // on the left; copying the proxy object itself would leave the table without a "2".
        mult[u"2"_s] = mult[u"1"_s];
        QCOMPARE(mult[u"2"_s].Value(), u"x"_s);
        const QString read = mult[u"1"_s];
        QCOMPARE(read, u"x"_s);
        QVERIFY_THROWS_EXCEPTION(EZevraError, (void)mult[u"3"_s].Value());
        QCOMPARE(mult.Size(), 2); // a read never adds
    }

    void countIsSixteenBit() {
        TMult mult;
        // Subscripts 0 to 65534 make 65535 entries, the most that Count can report. One more and
        // Count raises an error instead of wrapping to 0, while Size, Last, Order and Subscript go
        // on working.
        for (int i = 0; i < 65535; ++i)
            mult.SetMultArray(QString::number(i), QString());
        QCOMPARE(int(mult.Count()), 65535);
        mult.SetMultArray(u"65535"_s, QString());
        QVERIFY_THROWS_EXCEPTION(ERangeError, mult.Count());
        // The table still holds and walks every entry.
        QCOMPARE(mult.Size(), 65536);
        QCOMPARE(mult.Last(), u"65535"_s);
        QCOMPARE(mult.Order(u"65534"_s, 1), u"65535"_s);
        QCOMPARE(mult.Subscript(65535), u"65535"_s);
    }

    void undefinedSubscriptNamesTheTable_data() {
        QTest::addColumn<Home>("home");
        QTest::addColumn<QString>("subscript");
        QTest::addColumn<QString>("expected");
        // The path and the words after it are separated by a carriage return and line feed, which
        // are part of the compared text.
        const QString tail = u"\r\nis undefined"_s;
        QTest::newRow("lone, unnamed") << Home::LoneUnnamed << u"ABC"_s << u"TMult_instance[ABC]"_s + tail;
        QTest::newRow("lone, named") << Home::LoneNamed << u"ABC"_s << u"Values[ABC]"_s + tail;
        QTest::newRow("record alone") << Home::LoneRecord << u"ABC"_s << u"Mult[ABC]"_s + tail;
        QTest::newRow("list without broker") << Home::ListWithoutBroker << u"x y"_s << u"Mult[x y]"_s + tail;
        QTest::newRow("unnamed broker, parameter 3")
            << Home::BrokerUnnamed << u"ABC"_s << u"TCallport_instance.Param[3].Mult[ABC]"_s + tail;
        QTest::newRow("named broker, parameter 0")
            << Home::BrokerNamed << u"abc"_s << u"Callport1.Param[0].Mult[abc]"_s + tail;
        // The index in the path is the slot the record was stored in, although the table existed
        // before it had any list.
        QTest::newRow("record stored by the caller")
            << Home::BrokerStoredRecord << u"1"_s << u"TCallport_instance.Param[2].Mult[1]"_s + tail;
        // The exception from the name callback must not replace the error being reported: the
        // message falls back to the table's own name.
        QTest::newRow("broker name cannot be worked out")
            << Home::BrokerNameFails << u"ABC"_s << u"Mult[ABC]"_s + tail;
        QTest::newRow("empty subscript")
            << Home::BrokerUnnamed << QString() << u"TCallport_instance.Param[3].Mult[]"_s + tail;
    }
    void undefinedSubscriptNamesTheTable() {
        QFETCH(Home, home);
        QFETCH(QString, subscript);
        QFETCH(QString, expected);
        // The possible homes are declared outside the switch, so the table they own is still alive
        // when it is read further down.
        TMult lone;
        TParamRecord loneRecord;
        TParams list;
        TMult* table = nullptr;
        switch (home) {
        case Home::LoneUnnamed:
            table = &lone;
            break;
        case Home::LoneNamed:
            lone.SetName(u"Values"_s);
            table = &lone;
            break;
        case Home::LoneRecord:
            table = &loneRecord.Mult();
            break;
        case Home::ListWithoutBroker:
            table = &list[1].Mult();
            break;
        case Home::BrokerUnnamed:
            // An empty name stands for an unnamed broker, which the message shows as
            // TCallport_instance.
            list.SetOwnerName([] { return QString(); });
            table = &list[3].Mult();
            break;
        case Home::BrokerNamed:
            list.SetOwnerName([] { return u"Callport1"_s; });
            table = &list[0].Mult();
            break;
        // The braces give the local record a scope of its own, since C++ does not let a jump to a
        // later case label pass its initialisation.
        case Home::BrokerStoredRecord: {
            list.SetOwnerName([] { return QString(); });
            auto record = std::make_unique<TParamRecord>();
            // This address stays valid after SetParameter, because the list takes over the same
            // heap object.
            table = &record->Mult();
            QVERIFY(list.SetParameter(2, record));
            break;
        }
        case Home::BrokerNameFails:
            // The return type is written out because the body only throws, from which the compiler
            // would deduce void.
            list.SetOwnerName([]() -> QString { throw std::runtime_error("gone"); });
            table = &list[0].Mult();
            break;
        }
        // With one entry present, the error comes from a subscript that is missing and not from an
        // empty table.
        table->SetMultArray(u"present"_s, u"p"_s);
        try {
            (void)table->MultArray(subscript);
            QFAIL("no error raised");
        } catch (const EZevraError& e) {
            QCOMPARE(e.Message(), expected);
            // A general error, not one of the platform's list or range errors.
            QCOMPARE(dynamic_cast<const EListIndexError*>(&e), nullptr);
            QCOMPARE(dynamic_cast<const ERangeError*>(&e), nullptr);
        }
        // as_const selects the const operator, which raises by itself. The non-const one gives a
        // proxy, so the next line asks it for its Value to trigger the read.
        QVERIFY_THROWS_EXCEPTION(EZevraError, std::as_const(*table)[subscript]);
        QVERIFY_THROWS_EXCEPTION(EZevraError, (*table)[subscript].Value());
    }
};

// Starts the tests with a core application object, so no display is needed. The .moc include after
// it supplies the meta-object code for a Q_OBJECT class that is defined in a source file.
QTEST_GUILESS_MAIN(TestParams)
#include "tst_params.moc"
