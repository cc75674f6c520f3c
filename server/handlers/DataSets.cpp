// The demo data set and the large generated one. Both are deterministic apart from their dates,
// which lie in the two years before the day they are made.

#include "../Database.h"
#include "sts/IdentityDirectory.h"
#include "Credentials.h"
#include "DateNumbers.h"
#include "Handlers.h"

#include <QDate>
#include <QDateTime>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace zevra::server {

namespace {

// splitmix64: the same numbers for the same seed on every platform and library.
class Random {
public:
    // The seed is the whole starting state, so two instances with the same seed hand out the same
    // sequence. Zero is a usable seed, because Next adds a constant before it mixes.
    explicit Random(quint64 seed) : FState(seed) {}
    quint64 Next() {
        // The state moves on by a fixed odd step and z is only a scrambled copy of it. The
        // sequence therefore passes through all 2^64 states before it repeats. Unsigned overflow
        // wraps by definition, which the additions and products rely on.
        quint64 z = (FState += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be at least 1: zero would divide by zero, and a negative n would
    // turn into a huge unsigned divisor. The remainder favours small results very slightly, which
    // does not matter for the small ranges drawn here.
    int Below(int n) { return int(Next() % quint64(n)); }

private:
    quint64 FState;
};

// One sign-on account of the fixed set. AddDemoUsers turns a row into a person, its sign-on codes,
// an optional option row and a directory identity.
struct DemoUser {
    const char16_t* access;
    const char16_t* verify;
    const char16_t* name;
    // False leaves the user without a user_option row, so the account can sign on but does not
    // hold ToolOption.
    bool holdsOption;
    // Passed on as verifyExpired when the sign-on codes are added.
    bool expired;
    // When empty, signon_user gets NULL here and AddDemoIdentity makes up a number and binds it to
    // the account instead.
    const char16_t* secid; // token identity, empty for none
    const char16_t* upn;
};

// The position in this table counts: AddDemoUsers numbers the rows from 1, and that number goes
// into the certificate name, the vpid and any made-up identity number. Append new rows at the end,
// since an insertion renumbers the users after it.
constexpr std::array<DemoUser, 4> kDemoUsers = {{
    {u"DEMO1ADMIN", u"DEMO1ADMIN!", u"BRENNAN,CLAIRE M", true, false, u"1000000001",
     u"claire.brennan@demo.zevra.example"},
    {u"DEMO2MULTI", u"DEMO2MULTI!", u"OKAFOR,DANIEL", true, false, u"1000000002",
     u"daniel.okafor@demo.zevra.example"},
    {u"DEMO3EXPIRED", u"DEMO3EXPIRED!", u"LINDQVIST,PETRA", true, true, u"", u""},
    {u"DEMO4NOCTX", u"DEMO4NOCTX!", u"MORALES,TOMAS", false, false, u"", u""},
}};

// One ordering provider of the demo set, stored as a person with the provider flag set.
struct DemoProvider {
    const char16_t* name;
    const char16_t* title;
    const char16_t* service;
    // Only the person row carries this. An inactive provider still takes part in the weighted draw
    // of FillDemoData and so can own orders.
    bool active;
    const char16_t* alias; // empty for none
    int weight;            // share of the demo orders
};

// The weights add up to 32, so the first row with weight 6 gets about 6/32 of the orders, or some
// 37 of 200. FillDemoData sums them itself, so a weight can be changed without touching other
// code.
constexpr std::array<DemoProvider, 13> kDemoProviders = {{
    {u"ABERNATHY,LAURA J", u"PHYSICIAN", u"MEDICINE", true, u"", 6},
    {u"BARKER,THOMAS R", u"PHYSICIAN", u"SURGERY", true, u"BARKER,TOM", 3},
    {u"CHEN,WEI", u"NURSE PRACTITIONER", u"PRIMARY CARE", true, u"", 4},
    {u"DELACROIX,MARIE A", u"PHYSICIAN", u"CARDIOLOGY", true, u"", 3},
    {u"EVANS,ROBERT T", u"PHYSICIAN ASSISTANT", u"EMERGENCY MEDICINE", true, u"EVANS,BOB", 2},
    {u"FITZGERALD,SIOBHAN", u"PHYSICIAN", u"PSYCHIATRY", true, u"", 2},
    {u"GONZALEZ,CARLOS M", u"PHYSICIAN", u"MEDICINE", true, u"", 3},
    {u"HARTMANN,KLAUS", u"PHYSICIAN", u"RADIOLOGY", true, u"", 1},
    {u"IBRAHIM,AMINA", u"NURSE PRACTITIONER", u"WOMEN'S HEALTH", true, u"", 2},
    {u"JOHANSSON,ERIK", u"PHYSICIAN", u"ORTHOPEDICS", true, u"", 2},
    {u"KOWALSKI,ANNA M", u"CLINICAL PHARMACIST", u"PHARMACY", true, u"KOWALSKA,ANNA", 1},
    {u"NAKAMURA,KENJI", u"PHYSICIAN", u"NEUROLOGY", true, u"", 2},
    {u"PRESTON,WALTER G", u"PHYSICIAN", u"MEDICINE", false, u"", 1}, // retired: no longer listed
}};

// FillDemoData inserts one patient for each name and draws among them by the number of rows
// inserted.
constexpr std::array<const char16_t*, 40> kDemoPatients = {
    u"ADAMS,GRACE E",    u"ALVAREZ,MIGUEL", u"BAILEY,HAROLD J",  u"BANERJEE,PRIYA",   u"BECKER,JOHANNA",
    u"BROOKS,DESMOND L", u"CAMPBELL,FIONA", u"CASTILLO,ROSA M",  u"COLLINS,PATRICK",  u"DAVIES,GARETH",
    u"DIAZ,ISABEL",      u"DUBOIS,HELENE",  u"EDWARDS,MARCUS T", u"FERREIRA,JOAO",    u"FISCHER,LUKAS",
    u"FOSTER,EVELYN R",  u"GARCIA,ANTONIO", u"GRANT,WILHELMINA", u"HUGHES,OWEN",      u"JENSEN,METTE",
    u"KAUR,HARPREET",    u"KELLY,SEAN P",   u"KIM,JI-WOO",       u"LARSEN,NILS",      u"LOPEZ,CARMEN",
    u"MACDONALD,ISLA",   u"MARTIN,LOUISE",  u"MENSAH,KWAME",     u"MURPHY,BRIDGET A", u"NGUYEN,THANH",
    u"OBRIEN,CONOR",     u"PATEL,ANJALI",   u"PETROV,DMITRI",    u"QUINN,MAEVE",      u"ROSSI,GIULIA",
    u"SANTOS,RAFAEL",    u"SCHMIDT,GUNTER", u"TANAKA,YUKI",      u"WALSH,EILEEN M",   u"WRIGHT,SAMUEL",
};

// Shared by both data sets: each order draws its text from here with equal chance.
constexpr std::array<const char16_t*, 16> kOrderTexts = {
    u"CBC WITH DIFFERENTIAL",
    u"BASIC METABOLIC PANEL",
    u"LIPID PANEL",
    u"HEMOGLOBIN A1C",
    u"METFORMIN 500MG TAB",
    u"LISINOPRIL 10MG TAB",
    u"ATORVASTATIN 20MG TAB",
    u"CHEST X-RAY 2 VIEWS",
    u"ECG 12 LEAD",
    u"PHYSICAL THERAPY CONSULT",
    u"CARDIOLOGY CONSULT",
    u"URINALYSIS",
    u"TSH",
    u"WARFARIN 5MG TAB",
    u"MRI LUMBAR SPINE W/O CONTRAST",
    u"INFLUENZA VACCINE",
};

// Called inside the write transaction, before the first insert, so that the check and the data
// that follows belong to the same unit of work. Both data sets add rows with fixed numbers, such
// as divisions 1 and 2, and so cannot be laid over existing data.
void RequireEmpty(Database& db) {
    if (!IsEmpty(db))
        throw EZevraError(u"The database '"_s + db.Path() + u"' already holds data; use a new file."_s);
}

// Returns the row number SQLite gave the new person, which the callers use as the user's or
// provider's number in the other tables. It has to be read before another insert on this
// connection replaces it.
qint64 AddPerson(Database& db, QStringView name, QStringView title, QStringView service, bool provider,
                 bool active) {
    Query q =
        db.Prepare("INSERT INTO person (name, title, service, provider, active) VALUES (?1, ?2, ?3, ?4, ?5)");
    q.Bind(1, name).Bind(2, title).Bind(3, service).Bind(4, provider ? 1 : 0).Bind(5, active ? 1 : 0).Run();
    return db.LastInsertId();
}

// The label shows the alias with the real name behind it, in the form "ALIAS <NAME>", while the
// alias column holds the bare alias.
void AddAlias(Database& db, qint64 person, QStringView alias, QStringView name) {
    Query q = db.Prepare("INSERT INTO alias (person, alias, label) VALUES (?1, ?2, ?3)");
    q.Bind(1, person).Bind(2, alias).Bind(3, alias.toString() + u" <"_s + name + u'>').Run();
}

// The demo user's certificate name demoN@zevra.example.org in the token service's directory,
// with the user's own identity number (or one bound to the account when the user has none).
void AddDemoIdentity(Database& db, int index, qint64 duz, const DemoUser& u) {
    const QString subject = QStringLiteral("demo%1@zevra.example.org").arg(index);
    QString secid = QString::fromUtf16(u.secid);
    const QString upn = QStringView(u.upn).isEmpty() ? subject : QString::fromUtf16(u.upn);
    if (secid.isEmpty()) {
        // The third user gets 1000000003. The number must differ from those in kDemoUsers, and it
        // has ten digits only while the index is a single digit.
        secid = QStringLiteral("100000000%1").arg(index);
        // The binding is what ties a made-up number to the account, because signon_user holds NULL
        // for this user. Users with a number of their own get no row here.
        Query bind = db.Prepare("INSERT INTO iam_binding (secid, duz, upn, bound_at) VALUES (?1, ?2, ?3, 0)");
        bind.Bind(1, secid).Bind(2, duz).Bind(3, upn).Run();
    }
    sts::AddIdentity(db, subject, secid, upn);
}

// The four demo users and the two divisions; inside the caller's transaction.
void AddDemoUsers(Database& db) {
    // The division numbers are set by hand instead of left to SQLite, since the user_division rows
    // further down refer to them as 1 and 2.
    Query division = db.Prepare("INSERT INTO division (ien, name, code) VALUES (?1, ?2, ?3)");
    division.Bind(1, 1).Bind(2, u"NORTH VALLEY MEDICAL CENTER"_s).Bind(3, u"500"_s).Run();
    // The statement is used again for the second row. SQLite does not take new bindings on a
    // statement that has been stepped and not reset.
    division.Reset();
    division.Bind(1, 2).Bind(2, u"RIVERSIDE OUTPATIENT CLINIC"_s).Bind(3, u"612"_s).Run();

    int index = 0;
    for (const DemoUser& u : kDemoUsers) {
        // Counted up before use, so the first user is number 1.
        ++index;
        const qint64 duz = AddPerson(db, QStringView(u.name), u"CLINICAL APPLICATION COORDINATOR",
                                     u"INFORMATION RESOURCES MGMT", false, true);
        // The person must exist by now, and the sign-on row must exist before the UPDATE below: an
        // UPDATE that finds no row changes nothing and reports no error. The verify code is hashed
        // with the default iteration count, as for real users.
        AddSignOnUser(db, duz, QStringView(u.access), QStringView(u.verify), u.expired);
        Query extra =
            db.Prepare("UPDATE signon_user SET secid = ?2, upn = ?3, vpid = ?4, language = 'ENGLISH'"
                       " WHERE duz = ?1");
        extra.Bind(1, duz);
        // No identity is stored as NULL, not as an empty text, so that users without one do not
        // share the same value.
        if (QStringView(u.secid).isEmpty())
            extra.BindNull(2).BindNull(3);
        else
            extra.Bind(2, QStringView(u.secid)).Bind(3, QStringView(u.upn));
        // Ten digits, a V and six digits made from the index: user 1 gets 1000000001V123457 and
        // user 4 gets 1000000004V493828. The remainder keeps the last part to six digits and the
        // padding fills up shorter ones.
        extra.Bind(4, QStringLiteral("100000000%1V%2")
                          .arg(index)
                          .arg(index * 123457 % 1000000, 6, 10, QLatin1Char('0')));
        extra.Run();
        if (u.holdsOption) {
            Query option = db.Prepare("INSERT INTO user_option (duz, option) VALUES (?1, ?2)");
            option.Bind(1, duz).Bind(2, QString::fromUtf16(ToolOption)).Run();
        }
        AddDemoIdentity(db, index, duz, u);
        // The user with two divisions is found by access code, so a change of that code in
        // kDemoUsers must be made here too. Division 1 is the default; the other users get no
        // user_division rows.
        if (QStringView(u.access) == u"DEMO2MULTI") {
            Query link =
                db.Prepare("INSERT INTO user_division (duz, division, is_default) VALUES (?1, ?2, ?3)");
            link.Bind(1, duz).Bind(2, 1).Bind(3, 1).Run();
            link.Reset();
            link.Bind(1, duz).Bind(2, 2).Bind(3, 0).Run();
        }
    }
}

// A random moment of the 730 days up to today.
qint64 RecentKey(Random& random, const QDate& today) {
    // Goes back 0 to 729 days, so today itself can come up.
    const QDate day = today.addDays(-random.Below(730));
    // The day's key ends in six zeros, which leaves room to add the time as HHMMSS: hour 14,
    // minute 5 and second 9 add 140509. The largest time, 235959, cannot spill into the day.
    return DateKeyOf(day) + random.Below(24) * 10000 + random.Below(60) * 100 + random.Below(60);
}

// Runs one row through a statement the caller prepared once, and resets it so that the next call
// can bind again. The parameter order must match the column order of both callers' INSERT texts.
void AddOrder(Query& insert, qint64 patient, qint64 provider, int status, qint64 when, QStringView text) {
    insert.Bind(1, patient).Bind(2, provider).Bind(3, status).Bind(4, when).Bind(5, text);
    insert.Run();
    insert.Reset();
}

// The declared size must equal the number of entries. Too many do not compile, but too few would
// leave null pointers at the end that GeneratedName could draw.
constexpr std::array<const char*, 150> kLastNames = {
    "ABBOTT",    "ACOSTA",   "ADAMS",    "AGUILAR", "ALLEN",    "ANDERSEN", "ARMSTRONG", "ATKINS",
    "BAKER",     "BALDWIN",  "BARNES",   "BATES",   "BELL",     "BENNETT",  "BERG",      "BISHOP",
    "BLAKE",     "BOWEN",    "BOYD",     "BRADY",   "BROWN",    "BUCKLEY",  "BURKE",     "BYRNE",
    "CALDWELL",  "CARLSON",  "CARR",     "CARTER",  "CHAN",     "CHANG",    "CLARK",     "COHEN",
    "COLE",      "CONNOLLY", "COOPER",   "CRUZ",    "CURTIS",   "DALTON",   "DANIELS",   "DAVIS",
    "DAY",       "DOYLE",    "DUNCAN",   "DUNN",    "ELLIS",    "ERICKSON", "ESPINOZA",  "EVERETT",
    "FARRELL",   "FIELDS",   "FLEMING",  "FLORES",  "FORD",     "FOWLER",   "FRANK",     "FULLER",
    "GALLAGHER", "GARNER",   "GIBSON",   "GILL",    "GOMEZ",    "GORDON",   "GRAHAM",    "GREEN",
    "GRIFFIN",   "HALL",     "HAMILTON", "HANSEN",  "HARPER",   "HAYES",    "HENDERSON", "HERRERA",
    "HILL",      "HOFFMAN",  "HOLMES",   "HOWARD",  "HUANG",    "HUNT",     "IVERSON",   "JACKSON",
    "JAMES",     "JOHNSON",  "JONES",    "JORDAN",  "KANE",     "KELLER",   "KENNEDY",   "KHAN",
    "KING",      "KNIGHT",   "KRAMER",   "LAMBERT", "LANE",     "LAWSON",   "LEE",       "LEWIS",
    "LIN",       "LITTLE",   "LONG",     "LUCAS",   "LYNCH",    "MADDEN",   "MARSH",     "MASON",
    "MAYER",     "MCCARTHY", "MEYER",    "MILLER",  "MITCHELL", "MOORE",    "MORGAN",    "MURRAY",
    "NASH",      "NELSON",   "NEWMAN",   "NOLAN",   "NORRIS",   "OLSEN",    "ORTIZ",     "OWENS",
    "PARKER",    "PAYNE",    "PEARSON",  "PERRY",   "PHILLIPS", "PORTER",   "PRICE",     "RAMIREZ",
    "REED",      "REYES",    "RICHARDS", "RILEY",   "ROBERTS",  "ROGERS",   "ROSS",      "RUSSELL",
    "SANDERS",   "SCOTT",    "SHAW",     "SIMMONS", "SNYDER",   "SPENCER",  "STEVENS",   "SULLIVAN",
    "TAYLOR",    "THOMPSON", "TURNER",   "VAUGHN",  "WAGNER",   "WARD",
};

// The same rule as for the last names: keep the size and the number of entries equal.
constexpr std::array<const char*, 120> kFirstNames = {
    "AARON",    "ABIGAIL",  "ADAM",      "ADRIAN",  "AHMED",    "AIDAN",   "ALAN",     "ALEXIS",
    "ALICE",    "AMELIA",   "ANDREA",    "ANGELA",  "ANTHONY",  "ARTHUR",  "AUDREY",   "BARBARA",
    "BEATRICE", "BENJAMIN", "BETTY",     "BRANDON", "BRIAN",    "CAROL",   "CAROLINE", "CATHERINE",
    "CHARLES",  "CHLOE",    "CHRISTINE", "CLARA",   "COLIN",    "CYNTHIA", "DANIELA",  "DAVID",
    "DEBORAH",  "DENNIS",   "DIANA",     "DONALD",  "DOROTHY",  "DYLAN",   "EDWARD",   "ELEANOR",
    "ELENA",    "ELIJAH",   "ELIZABETH", "EMILY",   "EMMA",     "ERIC",    "ETHAN",    "EUGENE",
    "FATIMA",   "FRANCES",  "GABRIEL",   "GEORGE",  "GLORIA",   "HANNAH",  "HARRY",    "HELEN",
    "HENRY",    "HUGO",     "IAN",       "IRENE",   "ISAAC",    "JACOB",   "JANET",    "JASON",
    "JEAN",     "JEFFREY",  "JESSICA",   "JOAN",    "JONATHAN", "JOSEPH",  "JOYCE",    "JULIA",
    "JUSTIN",   "KAREN",    "KATHLEEN",  "KEITH",   "KEVIN",    "LARRY",   "LEAH",     "LEON",
    "LILY",     "LINDA",    "LUCY",      "LUIS",    "MARGARET", "MARIA",   "MARK",     "MARTHA",
    "MATTHEW",  "MEGAN",    "MICHAEL",   "MONICA",  "NANCY",    "NATHAN",  "NICOLE",   "NORA",
    "OLIVIA",   "OSCAR",    "PAMELA",    "PAUL",    "PETER",    "RACHEL",  "RAYMOND",  "REBECCA",
    "RICHARD",  "ROBIN",    "RUTH",      "RYAN",    "SARAH",    "SHARON",  "SIMON",    "SOPHIA",
    "STEPHEN",  "SUSAN",    "TERESA",    "VICTOR",  "VIOLET",   "WALTER",  "WENDY",    "ZOE",
};

// Drawn with equal chance for each generated provider.
constexpr std::array<const char*, 6> kTitles = {"PHYSICIAN",           "NURSE PRACTITIONER",
                                                "PHYSICIAN ASSISTANT", "CLINICAL PHARMACIST",
                                                "REGISTERED NURSE",    "RESIDENT PHYSICIAN"};

// Builds "LAST,FIRST I" from two table draws and a letter A to Z. There are 150 * 120 * 26 =
// 468,000 combinations and nothing prevents repeats, so names are not unique in a large set. The
// comma is always there, and GenerateData relies on it to make aliases.
QByteArray GeneratedName(Random& random) {
    QByteArray name(kLastNames[size_t(random.Below(int(kLastNames.size())))]);
    name += ',';
    name += kFirstNames[size_t(random.Below(int(kFirstNames.size())))];
    name += ' ';
    name += char('A' + random.Below(26));
    return name;
}

} // namespace

// Fills an empty database in one write transaction: users first, then providers and patients,
// whose row numbers are collected so that the 200 orders can refer to them.
void FillDemoData(Database& db) {
    db.WriteTransaction([&db] {
        RequireEmpty(db);
        AddDemoUsers(db);

        // The seed is fixed, unlike in GenerateData, where the caller chooses it.
        Random random(20241231);
        const QDate today = QDate::currentDate();
        std::vector<qint64> providers;
        std::vector<int> weights;
        for (const DemoProvider& p : kDemoProviders) {
            const qint64 ien = AddPerson(db, QStringView(p.name), QStringView(p.title),
                                         QStringView(p.service), true, p.active);
            if (!QStringView(p.alias).isEmpty())
                AddAlias(db, ien, QStringView(p.alias), QStringView(p.name));
            // providers and weights grow together, so the same index names a provider and its
            // weight in the draw below.
            providers.push_back(ien);
            weights.push_back(p.weight);
        }
        int totalWeight = 0;
        for (int w : weights)
            totalWeight += w;

        std::vector<qint64> patients;
        for (const char16_t* name : kDemoPatients) {
            Query q = db.Prepare("INSERT INTO patient (name) VALUES (?1)");
            q.Bind(1, QStringView(name)).Run();
            patients.push_back(db.LastInsertId());
        }

        Query insert = db.Prepare("INSERT INTO clinical_order (patient, provider, status, ordered_at, text)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5)");
        for (int i = 0; i < 200; ++i) {
            // Weighted draw: pick is 0 to 31, and each weight is taken off until the rest falls
            // inside one. With weights 6, 3, 4, a pick of 7 becomes 1 after the first provider and
            // lands on the second. The loop stays inside the table because pick is below the sum
            // of all weights.
            int pick = random.Below(totalWeight);
            size_t p = 0;
            while (pick >= weights[p])
                pick -= weights[p++];
            // Mostly outstanding orders; some finished ones the tool must leave alone.
            const int roll = random.Below(100);
            // The limits are running totals of percentages: 62 active, 12 pending, 8 on hold, 6
            // discontinued, 7 complete and 5 expired. A changed share moves every limit after it.
            const int status = roll < 62   ? StatusActive
                               : roll < 74 ? StatusPending
                               : roll < 82 ? StatusHold
                               : roll < 88 ? StatusDiscontinued
                               : roll < 95 ? StatusComplete
                                           : StatusExpired;
            AddOrder(insert, patients[size_t(random.Below(int(patients.size())))], providers[p], status,
                     RecentKey(random, today),
                     QStringView(kOrderTexts[size_t(random.Below(int(kOrderTexts.size())))]));
        }
    });
}

// Builds a set of any size from the counts and the seed. The counts are checked before the
// transaction starts, so a refused request writes nothing. The log is emptied only after
// WriteTransaction has returned, because SQLite cannot run a checkpoint inside an open write
// transaction.
void GenerateData(Database& db, const GenerateSpec& spec) {
    if (spec.persons < 0 || spec.patients < 0 || spec.orders < 0)
        throw EZevraError(u"The counts of a generated data set cannot be negative."_s);
    // Without this check the order loop would take a remainder by zero patients or point at
    // provider 0. Zero orders go with any other counts.
    if (spec.orders > 0 && (spec.persons < 1 || spec.patients < 1))
        throw EZevraError(u"Generated orders need at least one provider and one patient."_s);
    db.WriteTransaction([&] {
        RequireEmpty(db);
        // The sign-on users become persons before the generated ones, so the first generated
        // provider is not person 1.
        AddDemoUsers(db);
        Random random(spec.seed);
        const QDate today = QDate::currentDate();

        // Stays 0 when no persons are asked for. Only the orders use it, and the check above rules
        // out orders without a person.
        qint64 firstProvider = 0;
        {
            // Prepared once and reset after each row, so that a large set does not parse the same
            // SQL for each person.
            Query person = db.Prepare("INSERT INTO person (name, title, service, provider, active)"
                                      " VALUES (?1, ?2, '', 1, ?3)");
            Query alias = db.Prepare("INSERT INTO alias (person, alias, label) VALUES (?1, ?2, ?3)");
            for (qint64 i = 0; i < spec.persons; ++i) {
                const QByteArray name = GeneratedName(random);
                // About one person in 20 is inactive, but the first is always active, since all
                // generated orders go to that one.
                person.Bind(1, QString::fromLatin1(name))
                    .Bind(2, QString::fromLatin1(kTitles[size_t(random.Below(int(kTitles.size())))]))
                    .Bind(3, i == 0 || random.Below(20) != 0 ? 1 : 0);
                person.Run();
                person.Reset();
                // Read before the alias insert below, which would replace the last row number.
                const qint64 ien = db.LastInsertId();
                if (i == 0)
                    firstProvider = ien;
                // Every thousandth person gets an alias: 2,500 persons give two, at i = 999 and i
                // = 1999, and fewer than 1,000 give none.
                if (i % 1000 == 999) {
                    // A married or short name now and then.
                    const QByteArray other = GeneratedName(random);
                    // Joins the last name of a second generated name to the rest of the person's
                    // own, comma included: "X,Y Z" and "P,Q R" give "P,Y Z".
                    const QByteArray aliasName = other.left(other.indexOf(',')) + name.mid(name.indexOf(','));
                    alias.Bind(1, ien)
                        .Bind(2, QString::fromLatin1(aliasName))
                        .Bind(3, QString::fromLatin1(aliasName + " <" + name + '>'));
                    alias.Run();
                    alias.Reset();
                }
            }
        }
        qint64 firstPatient = 0;
        {
            Query patient = db.Prepare("INSERT INTO patient (name) VALUES (?1)");
            for (qint64 i = 0; i < spec.patients; ++i) {
                patient.Bind(1, QString::fromLatin1(GeneratedName(random)));
                patient.Run();
                patient.Reset();
                // Only the first number is kept. The orders work out the others by counting on
                // from it, so nothing else may insert patients between these rows.
                if (i == 0)
                    firstPatient = db.LastInsertId();
            }
        }
        Query insert = db.Prepare("INSERT INTO clinical_order (patient, provider, status, ordered_at, text)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5)");
        for (qint64 i = 0; i < spec.orders; ++i) {
            // Seven in ten are active, two pending and one on hold. Unlike the demo set, this one
            // has no finished orders.
            const int roll = random.Below(10);
            const int status = roll < 7 ? StatusActive : roll < 9 ? StatusPending : StatusHold;
            // Orders go round the patients in turn: with 3 patients, orders 0 to 4 go to the
            // first, second, third, first and second. They all belong to one provider, who thus
            // has a list as long as spec.orders.
            AddOrder(insert, firstPatient + i % spec.patients, firstProvider, status,
                     RecentKey(random, today),
                     QStringView(kOrderTexts[size_t(random.Below(int(kOrderTexts.size())))]));
        }
    });
    // The whole set went through the write-ahead log: move it into the file and empty the log.
    db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace zevra::server
