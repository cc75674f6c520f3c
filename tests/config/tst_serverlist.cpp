// The stored server list: both registry roots merged, the default server, the server pairs'
// parts, what "Add Server" may store, and the "Connect To" dialog's logic without its window.

#include "common/Registry.h"
#include "config/HostAddress.h"
#include "config/ServerList.h"
#include "fixtures/RegistryFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace zevra;
using namespace Qt::Literals::StringLiterals;

namespace {

// Checks the storage rules of the server list and the "Connect To" logic in RpcConfigExchange,
// with no window involved. Tests write servers with Store, let ReadServerPairs or an exchange read
// them back, and use Lines to see what one root really holds. Load decides whether a choice is
// needed; if it is, the test plays the person by calling ShowFirst, ChooseItem, AddServer, Ok or
// Cancel. The resolver is passed in, so answers are predictable and the names asked for can be
// checked. ServerSelection is shared state, which is why init resets it along with the registry.
struct StoredServer {
    QString Name;
    QString Data;
};
using StoredServers = QList<StoredServer>;

// Name holds "server,port" and Data the SSH user. Values are written in list order, and the merge
// tests depend on getting them back in that order rather than sorted.
void Store(RegistryRoot root, const StoredServers& servers) {
    for (const StoredServer& server : servers)
        WriteRegistryText(root, ServersRegistryKey(), server.Name, server.Data);
}

// Gives one root's raw "name=data" lines without merging. A missing key comes back as one empty
// line, not as an empty list, so QStringList{QString()} is how the tests say that nothing was
// stored.
QStringList Lines(RegistryRoot root) {
    QStringList lines;
    ListRegistryValues(root, ServersRegistryKey(), lines);
    return lines;
}

// A resolver that answers from a table and records what it was asked.
struct FakeResolver {
    // Grows with every call, so it shows which names were looked up and also that a step looked up
    // nothing.
    QStringList Asked;
    // The answer carries the name in it, so an address shown for the wrong server is visible at
    // once: "first" gives "addr-of-first".
    QString operator()(const QString& server) {
        Asked.append(server);
        return u"addr-of-"_s + server;
    }
};

} // namespace

// Registers the list with Qt's meta-type system so that data columns and QFETCH can carry it. It
// stands outside the anonymous namespace because the macro has to be used at global scope.
Q_DECLARE_METATYPE(StoredServers)

class TestServerList : public QObject {
    Q_OBJECT
private:
    std::optional<testing::RegistryFolder> FRegistry;

private Q_SLOTS:
    // A fresh registry for every test and data row.
    void init() {
        // emplace destroys the previous fixture before building the next, so two of them never
        // exist together.
        FRegistry.emplace();
        QVERIFY(FRegistry->IsValid());
        // Load and Ok write to this shared selection, and a leftover value could make a later
        // check pass by accident.
        ServerSelection() = TServerSelection{};
    }

    // The rows fix how a pair is cut: the server ends at the comma, the port lies between comma
    // and equals sign, and the SSH user follows the equals sign. A missing port or user is an
    // empty text.
    void pairParts_data() {
        QTest::addColumn<QString>("pair");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("sshUser");
        QTest::newRow("full") << u"broker.site.example.org,9200=xxxzevra"_s << u"broker.site.example.org"_s
                              << u"9200"_s << u"xxxzevra"_s;
        QTest::newRow("no SSH user") << u"10.1.2.3,9201="_s << u"10.1.2.3"_s << u"9201"_s << QString();
        QTest::newRow("line added without =") << u"host,9300"_s << u"host"_s << u"9300"_s << QString();
        // Without a comma the whole text counts as the server, "host=u" included, while the user
        // is still read after the equals sign.
        QTest::newRow("no port") << u"host=u"_s << u"host=u"_s << QString() << u"u"_s;
        // The user ends at the second equals sign: "h,1=a=b" gives "a" and drops "=b".
        QTest::newRow("= in the SSH user's data") << u"h,1=a=b"_s << u"h"_s << u"1"_s << u"a"_s;
        QTest::newRow("empty") << QString() << QString() << QString() << QString();
    }
    void pairParts() {
        QFETCH(QString, pair);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, sshUser);
        QCOMPARE(ServerOfPair(pair), server);
        QCOMPARE(PortOfPair(pair), port);
        QCOMPARE(SSHUsernameOfPair(pair), sshUser);
    }

    // The merged list is the machine's lines followed by the user's, without repeats. Each row
    // gives both roots and the full result, so order and count are checked together.
    void mergeOfBothRoots_data() {
        QTest::addColumn<StoredServers>("machine");
        QTest::addColumn<StoredServers>("user");
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("nothing stored") << StoredServers{} << StoredServers{} << QStringList{};
        QTest::newRow("machine first, each in its stored order")
            << StoredServers{{u"zeta,9200"_s, u"z"_s}, {u"alpha,9200"_s, QString()}}
            << StoredServers{{u"mine,9300"_s, u"me"_s}, {u"another,1"_s, QString()}}
            << QStringList{u"zeta,9200=z"_s, u"alpha,9200="_s, u"mine,9300=me"_s, u"another,1="_s};
        // Two lines are the same when name and data agree, so the user's "a,9200=u" is left out
        // and only "b,9200=" is added.
        QTest::newRow("same server and data under both: once")
            << StoredServers{{u"a,9200"_s, u"u"_s}}
            << StoredServers{{u"a,9200"_s, u"u"_s}, {u"b,9200"_s, QString()}}
            << QStringList{u"a,9200=u"_s, u"b,9200="_s};
        // The SSH user is part of the comparison, so one server and port may be listed once for
        // each user name.
        QTest::newRow("same server, other SSH user: twice")
            << StoredServers{{u"a,9200"_s, u"u"_s}} << StoredServers{{u"a,9200"_s, u"v"_s}}
            << QStringList{u"a,9200=u"_s, u"a,9200=v"_s};
        // Case is ignored and the line read first wins; here that is the machine's spelling.
        QTest::newRow("lines differing in case only: the machine's")
            << StoredServers{{u"Broker,9200"_s, u"U"_s}} << StoredServers{{u"BROKER,9200"_s, u"u"_s}}
            << QStringList{u"Broker,9200=U"_s};
        // A missing key yields an empty line when listed, as Lines shows, and the merge has to
        // drop it or the list would gain a blank entry.
        QTest::newRow("machine key missing: no empty entry")
            << StoredServers{} << StoredServers{{u"mine,9300"_s, QString()}} << QStringList{u"mine,9300="_s};
        QTest::newRow("user key missing: no empty entry")
            << StoredServers{{u"site,9200"_s, QString()}} << StoredServers{} << QStringList{u"site,9200="_s};
    }
    void mergeOfBothRoots() {
        QFETCH(StoredServers, machine);
        QFETCH(StoredServers, user);
        QFETCH(QStringList, pairs);
        Store(RegistryRoot::LocalMachine, machine);
        Store(RegistryRoot::CurrentUser, user);
        QCOMPARE(ReadServerPairs(), pairs);
    }

    // Nothing stored: the default server with port 9200 is stored for the user and taken.
    void defaultServerWhenNoneStored() {
        // Load returns false because there is nothing to choose, yet the whole job is done: the
        // pair is listed and stored, the result is already Ok and ServerSelection is filled
        // without a call to Ok().
        RpcConfigExchange exchange(u"broker.example.org"_s, FakeResolver{});
        QVERIFY(!exchange.Load());
        QCOMPARE(exchange.ServerPairs, QStringList{u"broker.example.org,9200="_s});
        QCOMPARE(exchange.ModalResult(), SelectServerOk);
        QCOMPARE(ServerSelection().Server, u"broker.example.org"_s);
        QCOMPARE(ServerSelection().Port, u"9200"_s);
        QCOMPARE(ServerSelection().SSHUsername, QString());
        QCOMPARE(Lines(RegistryRoot::CurrentUser), QStringList{u"broker.example.org,9200="_s});
        QCOMPARE(Lines(RegistryRoot::LocalMachine), QStringList{QString()}); // still no machine key
        // Read again it is the one stored server, not a second default.
        RpcConfigExchange again(u"other"_s, FakeResolver{});
        // The default "other" goes unused this time, since the list read from the registry is no
        // longer empty.
        QVERIFY(!again.Load());
        QCOMPARE(again.ServerPairs, QStringList{u"broker.example.org,9200="_s});
        QCOMPARE(Lines(RegistryRoot::CurrentUser), QStringList{u"broker.example.org,9200="_s});
    }

    // One stored server (under either root): taken without a choice; nothing is written.
    void oneStoredServerIsTaken_data() {
        QTest::addColumn<bool>("machine");
        QTest::newRow("local machine") << true;
        QTest::newRow("current user") << false;
    }
    void oneStoredServerIsTaken() {
        QFETCH(bool, machine);
        const RegistryRoot root = machine ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
        Store(root, {{u"clinic.site.example.org,9230"_s, u"xxxzevra"_s}});
        FakeResolver resolver;
        // Passed by reference: the exchange would otherwise work with a copy of the resolver, and
        // Asked in this one would stay empty whatever happened.
        RpcConfigExchange exchange(u"default"_s, std::ref(resolver));
        QVERIFY(!exchange.Load());
        QCOMPARE(ServerSelection().Server, u"clinic.site.example.org"_s);
        QCOMPARE(ServerSelection().Port, u"9230"_s);
        QCOMPARE(ServerSelection().SSHUsername, u"xxxzevra"_s);
        // The other root must still have no key, so taking the server copied nothing there.
        QCOMPARE(Lines(machine ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine),
                 QStringList{QString()});
        QVERIFY(resolver.Asked.isEmpty()); // nothing shown, nothing looked up
    }

    // Walks through a whole session in order: Load, ShowFirst, ChooseItem, Ok, Close. Load returns
    // true here because three servers leave a real choice.
    void choosingAmongSeveral() {
        Store(RegistryRoot::LocalMachine, {{u"first,9200"_s, u"u1"_s}});
        Store(RegistryRoot::CurrentUser, {{u"second,9300"_s, QString()}, {u"third,9400"_s, u"u3"_s}});
        FakeResolver resolver;
        RpcConfigExchange exchange(u"default"_s, std::ref(resolver));
        int changes = 0;
        // Set before ShowFirst so that its updates are counted; the check only asks that at least
        // one came, not how many.
        exchange.OnChange = [&] { ++changes; };
        QVERIFY(exchange.Load());
        QCOMPARE(exchange.ServerPairs,
                 (QStringList{u"first,9200=u1"_s, u"second,9300="_s, u"third,9400=u3"_s}));

        exchange.ShowFirst();
        QCOMPARE(exchange.ItemIndex(), 0);
        QCOMPARE(exchange.PortText(), u"9200"_s);
        QCOMPARE(exchange.SSHUsernameText(), u"u1"_s);
        QCOMPARE(exchange.AddressText(), u"addr-of-first"_s);
        QCOMPARE(resolver.Asked, QStringList{u"first"_s});
        QVERIFY(changes > 0);

        exchange.ChooseItem(2);
        QCOMPARE(exchange.ItemIndex(), 2);
        QCOMPARE(exchange.ItemText(), u"third,9400=u3"_s);
        QCOMPARE(exchange.PortText(), u"9400"_s);
        QCOMPARE(exchange.SSHUsernameText(), u"u3"_s);
        QCOMPARE(exchange.AddressText(), u"addr-of-third"_s);
        QVERIFY(exchange.OkEnabled());
        // Valid indexes are 0 to 2 here, so 7 is ignored: the choice stays and no third name
        // reaches the resolver.
        exchange.ChooseItem(7); // no such item
        QCOMPARE(exchange.ItemIndex(), 2);
        QCOMPARE(resolver.Asked, (QStringList{u"first"_s, u"third"_s}));

        bool closeAsked = false;
        // Ok records the selection and the result and asks for closing through this callback;
        // clearing the list is left to a separate call of Close.
        exchange.OnCloseRequest = [&] { closeAsked = true; };
        exchange.Ok();
        QVERIFY(closeAsked);
        QCOMPARE(exchange.ModalResult(), SelectServerOk);
        QCOMPARE(ServerSelection().Server, u"third"_s);
        QCOMPARE(ServerSelection().Port, u"9400"_s);
        QCOMPARE(ServerSelection().SSHUsername, u"u3"_s);

        // FormClose empties the list and the port and user panels.
        exchange.Close();
        // The choice survives the emptying, because Ok has already copied it to ServerSelection.
        QVERIFY(exchange.ServerPairs.isEmpty());
        QCOMPARE(exchange.PortText(), QString());
        QCOMPARE(exchange.SSHUsernameText(), QString());
    }

    // Choosing an item does not count as accepting it: after ChooseItem(1) the result is still
    // Cancel. No close callback is set here, so the request is read from CloseRequested instead.
    void cancelKeepsTheResultCancel() {
        Store(RegistryRoot::CurrentUser, {{u"a,1"_s, QString()}, {u"b,2"_s, QString()}});
        RpcConfigExchange exchange(u"default"_s, FakeResolver{});
        QVERIFY(exchange.Load());
        exchange.ShowFirst();
        exchange.ChooseItem(1);
        exchange.Cancel();
        QCOMPARE(exchange.ModalResult(), SelectServerCancel);
        QVERIFY(exchange.CloseRequested());
    }

    // A server added through "New" is stored for the user, listed and chosen.
    void addServer() {
        Store(RegistryRoot::LocalMachine, {{u"a,1"_s, QString()}, {u"b,2"_s, QString()}});
        FakeResolver resolver;
        RpcConfigExchange exchange(u"default"_s, std::ref(resolver));
        QVERIFY(exchange.Load());
        exchange.ShowFirst();
        // An empty return means success; otherwise it is the message for the person. Outer blanks
        // are trimmed before storing, so the stored name is "new.site.example.org,9301".
        QCOMPARE(exchange.AddServer(u" new.site.example.org "_s, u"9301"_s, u"xxxzevra"_s), QString());
        QCOMPARE(Lines(RegistryRoot::CurrentUser), QStringList{u"new.site.example.org,9301=xxxzevra"_s});
        QCOMPARE(exchange.ServerPairs.size(), 3);
        // The machine's two servers hold indexes 0 and 1, so the appended one is 2, and it is
        // selected without a separate ChooseItem.
        QCOMPARE(exchange.ItemIndex(), 2);
        QCOMPARE(exchange.ItemText(), u"new.site.example.org,9301=xxxzevra"_s);
        QCOMPARE(exchange.PortText(), u"9301"_s);
        QCOMPARE(exchange.SSHUsernameText(), u"xxxzevra"_s);
        QCOMPARE(exchange.AddressText(), u"addr-of-new.site.example.org"_s);
        QCOMPARE(resolver.Asked.last(), u"new.site.example.org"_s);

        // The same server again is the item already listed, selected again.
        exchange.ChooseItem(0);
        // Case does not make a new server: the entry matches the listed line, so the list stays at
        // 3, the user's root stays at one line, and only the selection moves back from 0 to 2.
        QCOMPARE(exchange.AddServer(u"NEW.site.example.org"_s, u"9301"_s, u"xxxzevra"_s), QString());
        QCOMPARE(exchange.ServerPairs.size(), 3);
        QCOMPARE(exchange.ItemIndex(), 2);
        QCOMPARE(Lines(RegistryRoot::CurrentUser).size(), 1);

        // A refused entry stores and lists nothing.
        const QString refused = exchange.AddServer(u"bad,name"_s, u"9301"_s, QString());
        QVERIFY(!refused.isEmpty());
        QCOMPARE(exchange.ServerPairs.size(), 3);
        QCOMPARE(Lines(RegistryRoot::CurrentUser).size(), 1);

        // Read afresh, the added server is in the list.
        QCOMPARE(ReadServerPairs(),
                 (QStringList{u"a,1="_s, u"b,2="_s, u"new.site.example.org,9301=xxxzevra"_s}));
    }

    // Another item chosen while a lookup waits: the earlier server's address never lands in the
    // panel of the later one, and a choice turned away with "Call in Progress" is looked up once
    // the lookup is free.
    void choiceWhileALookupWaits_data() {
        QTest::addColumn<QString>("later");
        QTest::addColumn<QStringList>("asked");
        // The later name appears twice: its first call is turned away while the slow one waits,
        // and it is asked again after the slow one has returned.
        QTest::newRow("later name waits its turn")
            << u"later.site.example.org"_s
            << QStringList{u"slow.site.example.org"_s, u"later.site.example.org"_s,
                           u"later.site.example.org"_s};
        // An address text is answered even during the wait, so one call is enough.
        QTest::newRow("later address answers at once")
            << u"10.0.0.9"_s << QStringList{u"slow.site.example.org"_s, u"10.0.0.9"_s};
    }
    void choiceWhileALookupWaits() {
        QFETCH(QString, later);
        QFETCH(QStringList, asked);
        Store(RegistryRoot::CurrentUser, {{u"first,1"_s, QString()},
                                          {u"slow.site.example.org,2"_s, QString()},
                                          {later + u",3"_s, QString()}});
        QStringList calls;
        bool waiting = false;
        // The resolver has to call back into the exchange, but the exchange takes the resolver in
        // its constructor. The pointer breaks that circle and is set once both exist, before the
        // first lookup.
        RpcConfigExchange* self = nullptr;
        // Stands in for ResolveHostAddress: the slow name's answer takes long enough for the
        // person to choose the next item meanwhile.
        auto resolve = [&](const QString& server) -> QString {
            calls.append(server);
            if (IsAddressText(server))
                return server;
            // One lookup runs at a time, so a name asked for during the slow one gets the
            // in-progress text at once.
            if (waiting)
                return QString::fromUtf16(CallInProgressText);
            if (server == u"slow.site.example.org"_s) {
                waiting = true;
                // Re-enters the exchange from within ChooseItem(1), as a click would while the
                // lookup processes events. Resetting waiting afterwards lets the repeated lookup
                // succeed.
                self->ChooseItem(2);
                waiting = false;
                return QString::fromUtf16(UnknownHostText);
            }
            return u"addr-of-"_s + server;
        };
        RpcConfigExchange exchange(u"default"_s, resolve);
        self = &exchange;
        QVERIFY(exchange.Load());
        // ShowFirst is skipped, so "first" never reaches the resolver and calls starts with the
        // slow name. When this returns the nested choice has won: item 2 is selected and the slow
        // name's UnknownHostText is not shown.
        exchange.ChooseItem(1);
        QCOMPARE(exchange.ItemIndex(), 2);
        QCOMPARE(calls, asked);
        QCOMPARE(exchange.AddressText(), IsAddressText(later) ? later : u"addr-of-"_s + later);
    }

    // The window closed while its lookup waited: the answer is dropped.
    void closeWhileALookupWaits() {
        Store(RegistryRoot::CurrentUser, {{u"a,1"_s, QString()}, {u"b,2"_s, QString()}});
        RpcConfigExchange* self = nullptr;
        int calls = 0;
        auto resolve = [&](const QString&) -> QString {
            // Call 1 comes from ShowFirst and call 2 from ChooseItem(1), so the window is accepted
            // and closed in the middle of the second lookup.
            if (++calls == 2) {
                self->Ok();
                self->Close();
            }
            return u"late"_s;
        };
        RpcConfigExchange exchange(u"default"_s, resolve);
        self = &exchange;
        QVERIFY(exchange.Load());
        exchange.ShowFirst();
        QCOMPARE(exchange.AddressText(), u"late"_s);
        exchange.ChooseItem(1);
        QCOMPARE(calls, 2);
        // The index had already moved when the lookup began, so Ok took "b" and not "a". Close
        // then set the index to -1, and the late answer must not undo that.
        QCOMPARE(exchange.ModalResult(), SelectServerOk);
        QCOMPARE(ServerSelection().Server, u"b"_s);
        QCOMPARE(exchange.ItemIndex(), -1);
        exchange.ChooseItem(0); // a closed window's list does nothing more
        QCOMPARE(calls, 2);
    }

    // The field column tells which part is refused, or none. Each refused row has one bad part, so
    // the expected field is unambiguous.
    void checkNewServerEntry_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("sshUser");
        QTest::addColumn<int>("field"); // TNewServerCheck::TField
        // The enum is carried as int, so the column needs no further meta-type and a failed
        // comparison prints plain numbers.
        const int none = int(TNewServerCheck::TField::None);
        const int address = int(TNewServerCheck::TField::Address);
        const int port = int(TNewServerCheck::TField::Port);
        const int user = int(TNewServerCheck::TField::SSHUsername);
        QTest::newRow("name") << u"broker.site.example.org"_s << u"9200"_s << QString() << none;
        QTest::newRow("IPv4 with user") << u"10.2.3.4"_s << u"1"_s << u"xxxzevra"_s << none;
        QTest::newRow("IPv6") << u"fe80::1"_s << u"65535"_s << u"DOMAIN\\user"_s << none;
        // Blanks around a part are trimmed away, unlike the inner blanks refused further down.
        QTest::newRow("outer blanks") << u" host "_s << u" 9200 "_s << u" u "_s << none;
        QTest::newRow("empty address") << QString() << u"9200"_s << QString() << address;
        QTest::newRow("blank address") << u"   "_s << u"9200"_s << QString() << address;
        // Comma and equals sign are the separators of a stored pair, so either one inside an
        // address would shift the parts when the pair is read back.
        QTest::newRow("comma") << u"a,b"_s << u"9200"_s << QString() << address;
        QTest::newRow("equals") << u"a=b"_s << u"9200"_s << QString() << address;
        QTest::newRow("inner blank") << u"a b"_s << u"9200"_s << QString() << address;
        // A leading "-" is refused here and in the user further down, since a program given such a
        // text as an argument could take it for an option.
        QTest::newRow("option-like address") << u"-oProxyCommand=x"_s << u"9200"_s << QString() << address;
        QTest::newRow("tab") << u"a\tb"_s << u"9200"_s << QString() << address;
        QTest::newRow("empty port") << u"h"_s << QString() << QString() << port;
        // The range is 1 to 65535, so 0 and 65536 sit just outside it; 1 and 65535 are accepted in
        // rows above.
        QTest::newRow("port 0") << u"h"_s << u"0"_s << QString() << port;
        QTest::newRow("port 65536") << u"h"_s << u"65536"_s << QString() << port;
        QTest::newRow("port text") << u"h"_s << u"92x0"_s << QString() << port;
        // Only digits count as a port: the sign is refused even though +9200 is a number within
        // the range.
        QTest::newRow("port sign") << u"h"_s << u"+9200"_s << QString() << port;
        QTest::newRow("port huge") << u"h"_s << u"99999999999"_s << QString() << port;
        QTest::newRow("user with =") << u"h"_s << u"9200"_s << u"a=b"_s << user;
        QTest::newRow("user with blank") << u"h"_s << u"9200"_s << u"a b"_s << user;
        QTest::newRow("option-like user") << u"h"_s << u"9200"_s << u"-F/tmp/x"_s << user;
    }
    // Runs the check and then the store on the same texts, so the two must agree: what
    // CheckNewServerEntry refuses, StoreNewServer must not write either.
    void checkNewServerEntry() {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, sshUser);
        QFETCH(int, field);
        const TNewServerCheck check = CheckNewServerEntry(address, port, sshUser);
        QCOMPARE(int(check.Field), field);
        // A message exists exactly when the entry is refused.
        QCOMPARE(check.Message.isEmpty(), check.Ok());
        const QString stored = StoreNewServer(address, port, sshUser);
        if (check.Ok()) {
            // With " host ", " 9200 " and " u " this builds "host,9200", and the pair returned by
            // the store is "host,9200=u".
            const QString name = address.trimmed() + u',' + port.trimmed();
            QCOMPARE(stored, name + u'=' + sshUser.trimmed());
            QCOMPARE(ReadRegistryText(RegistryRoot::CurrentUser, ServersRegistryKey(), name),
                     sshUser.trimmed());
            QCOMPARE(Lines(RegistryRoot::CurrentUser), QStringList{stored});
        } else {
            // StoreNewServer reports a refusal as an empty text, the reverse of AddServer, where
            // an empty text means success.
            QCOMPARE(stored, QString());
            QCOMPARE(Lines(RegistryRoot::CurrentUser), QStringList{QString()}); // nothing written
        }
    }
};

// No widget is created here, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
