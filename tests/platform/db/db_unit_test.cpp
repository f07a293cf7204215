// Pieces of the data-access layer that need no database.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/FbApi.h"
#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"
#include "platform/db/Value.h"

using namespace brl;
using namespace brl::db;

// Runs a table of statements through ParseNamedParams and compares both the rewritten text and the
// list of names. Colons inside string literals, quoted identifiers, comments and q'{...}' literals
// must survive untouched, since turning one into a marker would change the statement and shift the
// parameters after it.
TEST(SqlParams, NamesArePlacedInOrderAndLiteralsLeftAlone) {
    struct Case {
        const char* sql;
        const char* expected;
        // One entry per ? in the result, in order, with case kept and repeats not merged: :A and
        // :a give "A" and "a". A bare ? already in the text gets an empty name, so in "X = ? AND Y
        // = :Y" the name Y still sits at index 1. A doubled colon becomes a single one and adds no
        // entry.
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM T WHERE ID = :ID", "SELECT * FROM T WHERE ID = ?", {"ID"}},
        {"WHERE A = :A OR B = :a AND C = :Cc", "WHERE A = ? OR B = ? AND C = ?", {"A", "a", "Cc"}},
        {"WHERE S = ':NO' AND T = :SI", "WHERE S = ':NO' AND T = ?", {"SI"}},
        {"WHERE S = 'it''s :NO' AND T=:SI", "WHERE S = 'it''s :NO' AND T=?", {"SI"}},
        {"SELECT \"A:B\" FROM T WHERE X = :X", "SELECT \"A:B\" FROM T WHERE X = ?", {"X"}},
        {"SELECT 1 -- :NO\nFROM T WHERE X = :X", "SELECT 1 -- :NO\nFROM T WHERE X = ?", {"X"}},
        {"SELECT /* :NO */ 1 FROM T WHERE X=:X_1", "SELECT /* :NO */ 1 FROM T WHERE X=?", {"X_1"}},
        {"SELECT q'{:NO}' FROM T WHERE X = :X", "SELECT q'{:NO}' FROM T WHERE X = ?", {"X"}},
        {"WHERE X = :\"Mi Nombre\"", "WHERE X = ?", {"Mi Nombre"}},
        {"WHERE X = ? AND Y = :Y", "WHERE X = ? AND Y = ?", {"", "Y"}},
        {"SELECT '10:30' FROM T", "SELECT '10:30' FROM T", {}},
        {"WHERE A = ::B", "WHERE A = :B", {}},
    };
    for (const auto& c : cases) {
        ParsedSql p = ParseNamedParams(c.sql);
        EXPECT_EQ(p.sql, c.expected) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

// The callback passed to the constructor counts changes: one Add and two << calls give 3. Text()
// ends each line with a newline, the last one included.
TEST(SqlLines, LinesJoinAndSplit) {
    int changes = 0;
    SqlLines l([&] { ++changes; });
    l.Add("SELECT *");
    l << "FROM T" << "WHERE ID = :ID";
    EXPECT_EQ(l.Count(), 3u);
    EXPECT_EQ(l.Text(), "SELECT *\nFROM T\nWHERE ID = :ID\n");
    EXPECT_EQ(changes, 3);  // told before each change
    // Both CRLF and a lone LF split the text, and a last piece without a terminator still counts,
    // so this gives A, B and C with no carriage return left on A.
    l.SetText("A\r\nB\nC");
    EXPECT_EQ(l.Count(), 3u);
    EXPECT_EQ(l[1], "B");
    // Built without a callback, so changes must work when there is nobody to tell. Two lines that
    // are empty or hold just spaces still make the whole text blank.
    SqlLines blank;
    blank.Add("");
    blank.Add("   ");
    EXPECT_TRUE(blank.IsBlank());
    l.Clear();
    EXPECT_EQ(l.Count(), 0u);
}

// A Decimal is an integer and a count of decimal places: Decimal(12345, 2) is 123.45. Parse gives
// a result that tests false on bad text instead of throwing, so it has to be checked before it is
// dereferenced.
TEST(Decimals, ParseRoundAndText) {
    // ToString keeps the zeros the scale calls for, while ToShortString drops the trailing ones.
    EXPECT_EQ(Decimal::Parse("12.50")->ToString(), "12.50");
    EXPECT_EQ(Decimal::Parse("12.50")->ToShortString(), "12.5");
    EXPECT_EQ(Decimal::Parse("-0.05")->ToString(), "-0.05");
    EXPECT_EQ(Decimal::Parse("+7")->ToString(), "7");
    EXPECT_FALSE(Decimal::Parse("1,5"));
    EXPECT_FALSE(Decimal::Parse(""));
    EXPECT_FALSE(Decimal::Parse("."));
    EXPECT_EQ(Decimal(12345, 2).Rescale(1).ToString(), "123.5");  // .45 -> .5 half away from zero
    EXPECT_EQ(Decimal(-12345, 2).Rescale(1).ToString(), "-123.5");
    EXPECT_EQ(Decimal(12344, 2).Rescale(1).ToString(), "123.4");
    // The double nearest 2.675 lies slightly below it, so rounding its exact binary value would
    // give 2.67. The conversion has to round the number as it reads in decimal, away from zero on
    // a half, with the same result mirrored for negatives.
    EXPECT_EQ(Decimal::FromDouble(2.675, 2).ToString(), "2.68");
    EXPECT_EQ(Decimal::FromDouble(-2.675, 2).ToString(), "-2.68");
    EXPECT_EQ(Decimal::FromDouble(0.1 + 0.2, 4).ToString(), "0.3000");
    // Large amounts keep their value exactly.
    EXPECT_EQ(Decimal::FromDouble(400000, 4).ToString(), "400000.0000");
    EXPECT_EQ(Decimal::FromDouble(-98765432.1, 2).ToString(), "-98765432.10");
    EXPECT_EQ(Decimal::FromDouble(1234567.675, 2).ToString(), "1234567.68");
    // Comparison works on the amounts and not on the stored integers: 150 with two places equals
    // 15 with one, both being 1.5.
    EXPECT_TRUE(Decimal(150, 2) == Decimal(15, 1));
    EXPECT_TRUE(Decimal(-1, 0) < Decimal(1, 4));
}

// Pins how a Value converts between kinds. A null one reads as empty text, zero or false, whereas
// text or numbers that do not fit the target throw ConversionError.
TEST(Values, ConversionsFollowTheKinds) {
    EXPECT_EQ(Value().ToString(), "");
    EXPECT_EQ(Value().ToInt32(), 0);
    EXPECT_FALSE(Value().ToBoolean());
    EXPECT_EQ(Value(" 42 ").ToInt32(), 42);
    EXPECT_THROW(Value("4x").ToInt32(), ConversionError);
    // 2 to the power 40 is beyond the 32-bit range; the conversion must throw, because cutting it
    // to its low 32 bits would silently give 0.
    EXPECT_THROW(Value(static_cast<long long>(1) << 40).ToInt32(), ConversionError);
    EXPECT_DOUBLE_EQ(Value("2.5").ToDouble(), 2.5);
    EXPECT_THROW(Value("2,5").ToDouble(), ConversionError);
    EXPECT_EQ(Value(2.5).ToInt64(), 2);  // halves to even
    EXPECT_EQ(Value(3.5).ToInt64(), 4);
    EXPECT_EQ(Value(Decimal(1250, 2)).ToString(), "12.5");
    EXPECT_EQ(Value(0.1).ToString(), "0.1");
    EXPECT_EQ(Value(1e20).ToString(), "1E20");
    // Going to a decimal rounds the half away from zero, 12.345 to 12.35, unlike the double to
    // integer conversions above, where 2.5 gives 2.
    EXPECT_EQ(Value("12.345").ToDecimal(2).ToString(), "12.35");
    EXPECT_TRUE(Value("S").ToBoolean());
    EXPECT_TRUE(Value("True").ToBoolean());
    EXPECT_FALSE(Value("N").ToBoolean());
    EXPECT_EQ(Value(true).ToString(), "True");
    TDateTime d = TDateTime::FromDateTime(2024, 2, 29, 13, 45, 10);
    EXPECT_EQ(Value(d).ToString(), "29/02/2024 13:45:10");
    EXPECT_EQ(Value::Date(d).ToString(), "29/02/2024");
    EXPECT_EQ(Value::Time(d).ToString(), "13:45:10");
    // A moment at midnight is written without its time, even when the value was not made with
    // Value::Date.
    EXPECT_EQ(Value(TDateTime::FromDate(2024, 1, 5)).ToString(), "05/01/2024");
    // Text is read day first, so this is 5 January, and the seconds may be left out. The
    // year-first form with dashes is accepted too.
    EXPECT_EQ(Value("05/01/2024 08:30").ToDateTime(), TDateTime::FromDateTime(2024, 1, 5, 8, 30));
    EXPECT_EQ(Value("2024-01-05").ToDateTime(), TDateTime::FromDate(2024, 1, 5));
    EXPECT_THROW(Value("ayer").ToDateTime(), ConversionError);
    // The bytes C3 and B1 would be a single letter if read as UTF-8. Here they become the
    // characters U+00C3 and U+00B1, which take two bytes each in the UTF-8 result, hence four
    // bytes out of two.
    EXPECT_EQ(Value::FromBytes(std::string("\xC3\xB1", 2)).ToString(), "\xC3\x83\xC2\xB1");  // one character per byte
}

// The dates sit at the edges of the two day counts: 30 December 1899 is day zero of TDateTime and
// 17 November 1858 day zero of the engine. The 23:59:59.999 case would show a time that rounds
// over into the next day. Whole milliseconds are compared, which avoids floating-point noise.
TEST(EngineDates, RoundTripThroughTheEngineForm) {
    for (TDateTime d : {TDateTime::FromDateTime(1899, 12, 30, 0, 0), TDateTime::FromDateTime(2024, 2, 29, 23, 59, 59, 999),
                        TDateTime::FromDateTime(1858, 11, 17, 12, 0), TDateTime::FromDateTime(1950, 6, 1, 6, 30, 15, 250)}) {
        ISC_DATE id;
        ISC_TIME it;
        fb::ToIscTimestamp(d, id, it);
        EXPECT_EQ(fb::FromIscTimestamp(id, it).TotalMilliseconds(), d.TotalMilliseconds()) << d.DateTimeText();
    }
    // 15018 is the number of days between those two zero days, so the engine's day 15018 must be
    // TDateTime's 0.0.
    EXPECT_EQ(fb::FromIscDate(15018), TDateTime(0.0));
}

TEST(Locations, XnetIsLocalOthersPassUnchanged) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"xnet://C:\\Datos\\Empresa.fdb", "C:\\Datos\\Empresa.fdb"},
        {"XNET:///srv/datos/empresa.fdb", "/srv/datos/empresa.fdb"},
        {"inet://servidor:3051//srv/datos/e.fdb", "inet://servidor:3051//srv/datos/e.fdb"},
        {"servidor:/srv/datos/e.fdb", "servidor:/srv/datos/e.fdb"},
        {" /srv/datos/e.fdb ", "/srv/datos/e.fdb"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientDatabaseName(c.in), c.out) << c.in;
}

// The names the client sends to a server, as its remote provider reads them here; the
// others go to the process's own engine (which ShutdownClient then has to end).
TEST(Locations, ServerNamesAreProtocolsAndHostPrefixes) {
    // A host prefix needs at least one character before the colon, so ":/srv/e.fdb" is local, and
    // a bracketed address needs its closing bracket, so "[::1/srv/e.fdb" is local as well.
    struct Case {
        const char* name;
        bool server;
    } cases[] = {
        {"/srv/datos/e.fdb", false},
        {"datos/e.fdb", false},
        {"", false},
        {":/srv/e.fdb", false},
        {"inet://127.0.0.1:3051//srv/e.fdb", true},
        {"INET4://servidor//srv/e.fdb", true},
        {"inet6://[::1]//srv/e.fdb", true},
        {"wnet://servidor/e.fdb", true},
        {"servidor:/srv/e.fdb", true},
        {"servidor/3051:/srv/e.fdb", true},
        {"localhost:e", true},
        {"[::1]:/srv/e.fdb", true},
        {"[::1/srv/e.fdb", false},
        {"C:\\Datos\\Empresa.fdb", true},  // a one-letter host to the client on this platform
    };
    for (const auto& c : cases) EXPECT_EQ(IsServerLocation(c.name), c.server) << c.name;
    // An xnet name is judged after ClientDatabaseName has stripped it; what remains is a plain
    // path and therefore belongs to the process's own engine.
    EXPECT_FALSE(IsServerLocation(ClientDatabaseName("xnet:///srv/e.fdb")));
}

// Pieces are counted from zero. "3.0.11" has pieces 0 to 2, so asking for 3 throws instead of
// returning 0, and so does a piece that is not a number.
TEST(Versions, PiecesAtDots) {
    EXPECT_EQ(VersionPart("3.0.11.33703", 0), 3);
    EXPECT_EQ(VersionPart("3.0.11.33703", 2), 11);
    EXPECT_EQ(VersionPart("3.0.11.33703", 3), 33703);
    EXPECT_THROW(VersionPart("3.0.11", 3), ConversionError);
    EXPECT_THROW(VersionPart("3.0.x.1", 2), ConversionError);
}

TEST(TransactionParameters, LinesBecomeTheBlock) {
    // Builds the expected block byte by byte, because the zero bytes of a timeout value would end
    // an ordinary C string early.
    auto bytes = [](std::initializer_list<int> v) {
        std::string s;
        for (int b : v) s += static_cast<char>(b);
        return s;
    };
    EXPECT_EQ(BuildTpb(IsolationLevel::Custom, {"read_committed", "rec_version", "nowait"}),
              bytes({isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait}));
    // The block follows an order of its own and not that of the lines: isolation, then access
    // mode, then wait mode. Here "read" comes last in the list but is written before nowait.
    EXPECT_EQ(BuildTpb(IsolationLevel::Custom, {"concurrency", "nowait", "read"}),
              bytes({isc_tpb_version3, isc_tpb_concurrency, isc_tpb_read, isc_tpb_nowait}));
    // Names may carry spaces, upper case and the ISC_TPB_ prefix. The timeout is written as its
    // tag, a length byte of 4 and the value with the low byte first, so 10 becomes 10, 0, 0, 0.
    EXPECT_EQ(BuildTpb(IsolationLevel::Custom, {" ISC_TPB_READ_COMMITTED ", "no_rec_version", "wait", "lock_timeout=10"}),
              bytes({isc_tpb_version3, isc_tpb_read_committed, isc_tpb_no_rec_version, isc_tpb_wait, isc_tpb_lock_timeout, 4,
                     10, 0, 0, 0}));
    EXPECT_EQ(BuildTpb(IsolationLevel::Snapshot, {}), bytes({isc_tpb_version3, isc_tpb_concurrency}));
    // The ReadCommitted level supplies rec_version by itself, while Custom adds nothing to the
    // version byte beyond the given lines.
    EXPECT_EQ(BuildTpb(IsolationLevel::ReadCommitted, {"nowait"}),
              bytes({isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait}));
    // A line naming another isolation replaces the level's.
    EXPECT_EQ(BuildTpb(IsolationLevel::ReadCommitted, {"consistency"}), bytes({isc_tpb_version3, isc_tpb_consistency}));
    EXPECT_EQ(BuildTpb(IsolationLevel::Custom, {}), bytes({isc_tpb_version3}));
    EXPECT_THROW(BuildTpb(IsolationLevel::Custom, {"dirty_read"}), Error);
    EXPECT_THROW(BuildTpb(IsolationLevel::Custom, {"lock_timeout=x"}), Error);
}

// FindParam answers an unknown name with a null pointer, while ParamByName throws an Error whose
// message contains the name.
TEST(ParamList, NamesIgnoreCaseAndUnknownNamesAreNamed) {
    Params ps;
    ps.Add("EMPLEADO_ID").SetAsInteger(7);
    EXPECT_EQ(ps.ParamByName("empleado_id").AsInteger(), 7);
    EXPECT_EQ(ps.FindParam("OTRO"), nullptr);
    try {
        ps.ParamByName("OTRO");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("OTRO"), std::string::npos);
    }
    // Values are carried over by name, ignoring case, and not by position: EMPLEADO_ID moves from
    // index 0 to 1 and keeps its 7, while NUEVO starts out null.
    ps.Rebuild({"NUEVO", "Empleado_Id"});
    EXPECT_EQ(ps.Count(), 2u);
    EXPECT_EQ(ps[1].AsInteger(), 7);  // the value of a name that stays is kept
    EXPECT_TRUE(ps[0].IsNull());
    Params copy;
    // Assignment copies the parameters themselves; if the two lists shared them, writing to the
    // copy would also change ps.
    copy = ps;
    copy[1].SetAsString("x");
    EXPECT_EQ(ps[1].AsInteger(), 7);
}

// A write refused for lack of room, as the embedded engine reports it (the system's error
// number) and as a Firebird 3 server sends it (the number's text, measured on a full tmpfs),
// told from a write refused for another cause.
TEST(StatusVector, AFullDiskIsKnownByTheSystemsNumberOrTheServersText) {
    // A status vector carries its strings as pointers stored in integers. The texts passed here
    // are literals, so the pointers stay valid for the whole test.
    const auto texto = [](const char* t) { return reinterpret_cast<intptr_t>(t); };
    const intptr_t kIoError = 335544344, kIoWriteErr = 335544737;
    const struct {
        const char* nombre;
        // A vector in the engine's form: a tag followed by its value, repeated until isc_arg_end.
        // What decides the outcome is the tag as well as the text: the same "No space left on
        // device" counts as isc_arg_interpreted but not as isc_arg_string, where it is just a file
        // name.
        std::vector<intptr_t> errores;
        bool sinEspacio;
    } casos[] = {
        {"embedded, ENOSPC", {isc_arg_gds, kIoError, isc_arg_string, texto("write"), isc_arg_string, texto("/b.fdb"),
                              isc_arg_gds, kIoWriteErr, isc_arg_unix, ENOSPC, isc_arg_end}, true},
        {"embedded, EIO", {isc_arg_gds, kIoError, isc_arg_string, texto("write"), isc_arg_string, texto("/b.fdb"),
                           isc_arg_gds, kIoWriteErr, isc_arg_unix, EIO, isc_arg_end}, false},
        {"server, no space", {isc_arg_gds, kIoError, isc_arg_string, texto("write"), isc_arg_string, texto("/b.fdb"),
                              isc_arg_gds, kIoWriteErr, isc_arg_interpreted, texto("No space left on device"),
                              isc_arg_end}, true},
        {"server, quota", {isc_arg_gds, kIoError, isc_arg_string, texto("write"), isc_arg_string, texto("/b.fdb"),
                           isc_arg_gds, kIoWriteErr, isc_arg_interpreted, texto("Disk quota exceeded"), isc_arg_end},
         true},
        {"server, I/O error", {isc_arg_gds, kIoError, isc_arg_string, texto("write"), isc_arg_string, texto("/b.fdb"),
                               isc_arg_gds, kIoWriteErr, isc_arg_interpreted, texto("Input/output error"),
                               isc_arg_end}, false},
        {"a file name that reads so", {isc_arg_gds, kIoError, isc_arg_string, texto("write"), isc_arg_string,
                                       texto("No space left on device"), isc_arg_gds, kIoWriteErr, isc_arg_end},
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fb::Status st;
        st.get()->setErrors(c.errores.data());
        // The expectations on the error sit inside the catch block, so if Raise returned normally
        // they would be skipped and the case would pass; this flag makes that a failure.
        bool lanzada = false;
        try {
            st.Raise();
        } catch (const DatabaseError& e) {
            lanzada = true;
            EXPECT_EQ(e.NoSpace(), c.sinEspacio);
            // The number reported is the first code of the vector, not the more specific write
            // error that follows it.
            EXPECT_EQ(e.Number(), kIoError);
            EXPECT_NE(std::string(e.what()).find("I/O error during \"write\""), std::string::npos) << e.what();
        }
        EXPECT_TRUE(lanzada);
    }
}
