// The system's data-access classes against an embedded company database.
#include <gtest/gtest.h>

#include <sstream>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"
#include "platform/db/DbTestSupport.h"
#include "support/FbFixture.h"

using namespace brl;

namespace {

// Every test gets its own connection and a started transaction, while the databases are built once
// and shared by the whole suite. TearDown rolls back what a test left uncommitted. What a test
// commits stays for the tests after it, so such a test has to put the data or the table definition
// back itself.
class DaClasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dbs_ = std::make_unique<test::FbDatabases>(std::vector{dbtest::PruebaScript()}); }
    static void TearDownTestSuite() { dbs_.reset(); }

    // As the programs configure a connection.
    static void Connect(TbrlDADatabase& d, const std::string& user = "SYSDBA") {
        // The path is read through dbs_, so this works only between SetUpTestSuite and
        // TearDownTestSuite.
        d.SetDBName(dbs_->Company().string());
        d.DBParams().clear();
        d.DBParams().push_back("user_name=" + user);
        d.DBParams().push_back("password=masterkey");
        // The role line is added for users other than SYSDBA, who is connected without a role.
        if (user != "SYSDBA") d.DBParams().push_back("sql_role_name=HPAYPTA_LSLOTLOC");
        // The connection works in ISO8859_1 although the tests write and compare accented text as
        // ordinary source literals, so the conversion in both directions is part of what they
        // check.
        d.Options().Charset = "ISO8859_1";
        d.Open();
    }
    // The transaction takes its behaviour from these lines. With nowait a lock conflict fails at
    // once instead of waiting, and with rec_version a reader gets the last committed version of a
    // row that another transaction is changing. The lock tests pass other lines.
    static void Usual(TbrlDATransaction& t, TbrlDADatabase& d, std::vector<std::string> lines = {"read_committed", "rec_version", "nowait"}) {
        t.SetDefaultDatabase(&d);
        t.SetTPBMode(tpbDefault);
        t.TRParams() = std::move(lines);
    }

    void SetUp() override {
        Connect(db);
        Usual(tra, db);
        tra.SetActive(true);
    }
    void TearDown() override {
        // A test may have ended the transaction itself by Commit or Rollback, so it is asked
        // first. The rollback also releases the row and table locks the test still held.
        if (tra.InTransaction()) tra.Rollback();
    }
    // Takes the common base type, so the same helper serves datasets and queries, with whatever
    // connection and transaction a test passes.
    void Bind(db::Query& q, TbrlDADatabase& d, TbrlDATransaction& t) {
        q.SetConnection(&d);
        q.SetTransaction(&t);
    }
    // The statement runs inside the fixture's transaction: later statements of tra see its effect,
    // other connections do not until a commit, and TearDown undoes it otherwise. The query object
    // ends here while the transaction stays open.
    void Run(const std::string& sql) {
        TbrlDAQuery q;
        q.SetDatabase(&db);
        q.SetTransaction(&tra);
        q.SQL().Add(sql);
        q.ExecQuery();
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    // Declared before tra, so C++ destroys the transaction first and the connection it points to
    // afterwards.
    TbrlDADatabase db;
    TbrlDATransaction tra;
};

}  // namespace

TEST_F(DaClasses, VersionItems) {
    EXPECT_NE(db.FBVersion().find("Firebird"), std::string::npos);
    EXPECT_EQ(db.ServerMajorVersion(), 3);
    EXPECT_EQ(db.ServerMinorVersion(), 0);
    EXPECT_GT(db.ServerRelease(), 0);
    EXPECT_GT(db.ServerBuild(), 0);
    // On-disk structure 12 is the one Firebird 3 creates, so this goes together with the server
    // version checked above. A newer server needs all these numbers changed.
    EXPECT_EQ(db.ODSMajorVersion(), 12);
    EXPECT_GE(db.ODSMinorVersion(), 0);
    auto users = db.UserNames();
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users.front(), "SYSDBA");
    EXPECT_FALSE(db.ClientVersion().empty());
}

TEST_F(DaClasses, QueryAsTheCallersUseIt) {
    TbrlDAQuery q;
    q.SetDatabase(&db);
    q.SetTransaction(&tra);
    q.SQL().Add("SELECT ID, NOMBRE, IMPORTE, FECHA, ACTIVO");
    q.SQL().Add("FROM PRUEBA");
    q.SQL().Add("WHERE ID >= :DESDE AND ID <= :HASTA");
    q.SQL().Add("ORDER BY ID");
    q.ParamByName("DESDE").SetAsInteger(2);
    q.ParamByName("HASTA").SetAsInteger(3);
    q.ExecQuery();
    // Executing a SELECT opens it and stands on its first record, so no separate Open or First is
    // needed before reading.
    EXPECT_TRUE(q.IsOpen());
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), "Dos");
    EXPECT_DOUBLE_EQ(q.FieldByName("IMPORTE").AsFloat(), 20.25);
    EXPECT_TRUE(q.FieldByName("FECHA").IsNull());
    // A NULL date reads as day zero without raising. A caller that must tell NULL from a real zero
    // date has to ask IsNull.
    EXPECT_EQ(q.FieldByName("FECHA").AsDateTime(), TDateTime(0.0));
    EXPECT_TRUE(q.FieldByName("ACTIVO").AsBoolean());  // 'S'
    // Both rows, 2 and 3, are counted although the query still stands on the first.
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();
    // Parameter values outlive Close. Only DESDE changes here and HASTA is still 3, so the
    // condition becomes ID >= 99 AND ID <= 3, which no row meets.
    q.ParamByName("DESDE").SetAsInteger(99);
    q.Open();
    EXPECT_TRUE(q.Eof());  // an empty result is end-of-data right away
    // A start value that is no valid position, so that the 1 below must have been written by
    // FieldExist. Positions count from 0: ID is 0, NOMBRE 1 and IMPORTE 2. The look-up ignores
    // letter case.
    int index = -5;
    EXPECT_TRUE(q.FieldExist("nombre", index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(q.GetFieldIndex("IMPORTE"), 2);
    EXPECT_EQ(q.GetFieldIndex("NO_HAY"), -1);
    // Parameters also count from 0, in the order of the SQL text. If 1 meant DESDE, the range
    // would be 2 to 3 and the query would find two rows.
    q.SetParamValue(1, db::Value(2));
    q.Close();
    q.Open();
    EXPECT_TRUE(q.Eof());  // DESDE 99, HASTA 2
}

TEST_F(DaClasses, LockErrorsAreToldApart) {
    // The change is left uncommitted on purpose: it holds the lock on row 1 until TearDown.
    Run("UPDATE PRUEBA SET NOMBRE = 'uno' WHERE ID = 1");
    // A lock conflict needs a second transaction, which here runs on its own connection. t2 is
    // never started by hand; executing the query starts it.
    TbrlDADatabase db2;
    Connect(db2);
    TbrlDATransaction t2;
    Usual(t2, db2);
    TbrlDAQuery q;
    q.SetDatabase(&db2);
    q.SetTransaction(&t2);
    q.SQL().Add("UPDATE PRUEBA SET NOMBRE = 'otro' WHERE ID = 1");
    try {
        // t2 has nowait, so the conflict is raised immediately. A waiting transaction would hang
        // here, because the lock's holder is this same thread.
        q.ExecQuery();
        FAIL();
    } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(EsErrorBloqueo(NumeroErrorIBC(e))) << NumeroErrorIBC(e);
        // A refused lock and a lock that was waited for in vain have different numbers, and this
        // one was not waited for.
        EXPECT_FALSE(EsErrorTiempoBloqueo(NumeroErrorIBC(e)));
    }
    TbrlDAQuery dup;
    dup.SetDatabase(&db);
    dup.SetTransaction(&tra);
    // Row 2 is already in the table, so the insert breaks the unique key. That error has its own
    // number and must not be taken for a lock, which a caller might answer by trying again.
    dup.SQL().Add("INSERT INTO PRUEBA (ID) VALUES (2)");
    try {
        dup.ExecQuery();
        FAIL();
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(NumeroErrorIBC(e), 335544665);
        EXPECT_FALSE(EsErrorBloqueo(NumeroErrorIBC(e)));
    }
}

TEST_F(DaClasses, LockTimeoutWaitsAndIsToldApart) {
    // SetUp has already started tra with the usual lines. It is ended first so that the update in
    // Run starts it again with the new ones.
    tra.Rollback();
    Usual(tra, db, {"consistency", "wait"});
    // In a consistency transaction the lock covers the table and not just the changed row.
    Run("UPDATE PRUEBA SET NOMBRE = 'mío' WHERE ID = 1");
    TbrlDADatabase db2;
    Connect(db2);
    TbrlDATransaction t2;
    // The wait is limited to one second. Without lock_timeout the query would wait without end for
    // a lock that this same thread holds.
    Usual(t2, db2, {"consistency", "wait", "lock_timeout=1"});
    TbrlDAQuery q;
    q.SetDatabase(&db2);
    q.SetTransaction(&t2);
    // Reading is enough to conflict, since a consistency transaction also reserves the tables it
    // reads against writers.
    q.SQL().Add("SELECT COUNT(*) FROM PRUEBA");
    try {
        q.Open();
        FAIL();
    } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(EsErrorTiempoBloqueo(NumeroErrorIBC(e))) << e.what();
        // A timeout counts as a lock error too. Code that treats the two differently has to ask
        // EsErrorTiempoBloqueo first, or it will take the general branch.
        EXPECT_TRUE(EsErrorBloqueo(NumeroErrorIBC(e)));
    }
}

TEST_F(DaClasses, ProcedureOutputsByIndexAndName) {
    TbrlDAStoredProc p;
    p.SetDatabase(&db);
    p.SetTransaction(&tra);
    p.SetStoredProcName("SUMA_Y_PRODUCTO");
    // Before any execution the call prepares itself.
    p.ParamByName("A").SetAsInteger(4);
    // Looking up a parameter needs the procedure's description, so ParamByName prepares the call
    // before it searches.
    EXPECT_TRUE(p.Prepared());
    p.ParamByName("B").SetAsInteger(5);
    p.ExecQuery();
    ASSERT_NE(p.GetField(0), nullptr);  // the first parameter is an input: the first output is SUMA
    EXPECT_EQ(p.GetField(0)->Name(), "SUMA");
    // With A = 4 and B = 5 the sum is 9 and the product 20.
    EXPECT_EQ(p.GetField(0)->AsInteger(), 9);
    EXPECT_EQ(p.GetField(1)->AsInteger(), 20);
    EXPECT_EQ(p.GetField(2)->AsString(), "año 4");
    // A position after the last output gives a null pointer, not an exception, so a caller has to
    // test it before use.
    EXPECT_EQ(p.GetField(3), nullptr);
    EXPECT_EQ(p.GetFieldIndex("PRODUCTO"), 1);
    EXPECT_EQ(p.GetFieldIndex("producto"), -1);  // letter case counts
    EXPECT_EQ(p.GetFieldIndex("A"), -1);         // inputs do not count
    // FieldByName ignores letter case where GetFieldIndex just above did not: the same lower-case
    // name is found here and gives -1 there.
    EXPECT_EQ(p.FieldByName("producto").AsInteger(), 20);

    TbrlDAStoredProc id;
    id.SetDatabase(&db);
    id.SetTransaction(&tra);
    id.SetStoredProcName("GET_REPORTE_ID");
    id.ExecProc();
    // The number is copied out before the second call, because that call replaces the output
    // values.
    int first = id.GetField(0)->AsInteger();
    id.ExecProc();
    // A repeated ExecProc really runs the procedure again and does not return the earlier outputs.
    EXPECT_EQ(id.GetField(0)->AsInteger(), first + 1);
}

TEST_F(DaClasses, LatinTextAndBinaryBlobs) {
    TbrlDAQuery ins;
    ins.SetDatabase(&db);
    ins.SetTransaction(&tra);
    ins.SQL().Add("INSERT INTO PRUEBA (ID, NOMBRE, DATOS) VALUES (:ID, :NOMBRE, :DATOS)");
    ins.ParamByName("ID").SetAsInteger(300);
    ins.ParamByName("NOMBRE").SetAsString("niño ñ Ñ");
    std::string bytes;
    // The 256 byte values, from 255 down to 0, include the zero byte, line ends and bytes that a
    // character conversion would change. A blob treated as text or as a C string would not come
    // back equal.
    for (int i = 255; i >= 0; --i) bytes += static_cast<char>(i);
    std::istringstream in(bytes);
    ins.ParamByName("DATOS").LoadFromStream(in);
    ins.ExecQuery();
    // The row is committed and read in a new transaction, so the comparison is with what the
    // database stored.
    tra.Commit();
    tra.StartTransaction();
    TbrlDAQuery q;
    q.SetDatabase(&db);
    q.SetTransaction(&tra);
    q.SQL().Add("SELECT NOMBRE, DATOS FROM PRUEBA WHERE ID = 300");
    q.Open();
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), "niño ñ Ñ");
    std::ostringstream out;
    q.FieldByName("DATOS").SaveToStream(out);
    EXPECT_EQ(out.str(), bytes);
    // The row was committed, so TearDown's rollback cannot remove it. It is deleted and committed
    // here, or later tests that count the rows would find one more.
    Run("DELETE FROM PRUEBA WHERE ID = 300");
    tra.Commit();
}

TEST_F(DaClasses, RawByteRoutines) {
    TbrlDAQuery ins;
    ins.SetDatabase(&db);
    ins.SetTransaction(&tra);
    ins.SQL().Add("INSERT INTO PRUEBA (ID, NOTAS, CRUDO, DATOS, IMPORTE, NOMBRE) VALUES (:ID, :NOTAS, :CRUDO, :DATOS, NULL, :NOMBRE)");
    ins.ParamByName("ID").SetAsInteger(301);
    EscribeParamCrudo(ins.ParamByName("CRUDO"), "\xC3\x83\xC2\xB1");  // the characters U+00C3 U+00B1: bytes C3 B1
    // The euro sign is byte 80 in Windows-1252 and does not exist in ISO8859_1, the connection's
    // character set. The text has to travel as bytes to survive.
    EscribeParamAnsi(ins.ParamByName("NOTAS"), "€uro ñ");             // Windows-1252 bytes in a text blob
    EscribeParamAnsi(ins.ParamByName("DATOS"), "café");
    // Text that looks like a number, for the reading as a real number further down.
    ins.ParamByName("NOMBRE").SetAsString("12.5");
    ins.ExecQuery();
    TbrlDADataset d;
    d.SetDatabase(&db);
    d.SetTransaction(&tra);
    d.SelectSQL().Add("SELECT ID, NOTAS, CRUDO, DATOS, IMPORTE, NOMBRE, ACTIVO FROM PRUEBA WHERE ID = 301");
    // OLD_ID takes the value that ID had before the edit, so the WHERE finds the row even when the
    // key itself is edited.
    d.UpdateSQL().Add("UPDATE PRUEBA SET NOTAS = :NOTAS WHERE ID = :OLD_ID");
    d.Open();
    // The raw reading turns each stored byte into the character of the same number: C3 B1 becomes
    // U+00C3 U+00B1, four bytes in UTF-8. The UTF-8 reading takes the same two bytes as one
    // encoded character.
    EXPECT_EQ(LeeCampoCrudo(d.FieldByName("CRUDO")), "\xC3\x83\xC2\xB1");  // two characters
    EXPECT_EQ(LeeCampoUtf8(d.FieldByName("CRUDO")), "ñ");                  // one
    EXPECT_EQ(LeeCampoAnsi(d.FieldByName("NOTAS")), "€uro ñ");
    // The text was written as Windows-1252, where é is the single byte E9. Read raw, that byte
    // becomes U+00E9, which is C3 A9 in UTF-8.
    EXPECT_EQ(LeeCampoCrudo(d.FieldByName("DATOS")), "caf\xC3\xA9");
    EXPECT_EQ(CampoComoReal(d.FieldByName("IMPORTE")), 0.0);  // NULL
    EXPECT_DOUBLE_EQ(CampoComoReal(d.FieldByName("NOMBRE")), 12.5);
    // NULL counts as zero, but text that is no number raises an error and is not taken as zero.
    EXPECT_THROW(CampoComoReal(d.FieldByName("ACTIVO")), db::ConversionError);  // 'S'
    EXPECT_THROW(LeeCampoCrudo(d.FieldByName("ID")), db::ConversionError);
    d.Edit();
    EscribeCampoAnsi(d.FieldByName("NOTAS"), "œ€");
    d.Post();
    // Closing and opening again reads the value from the database, not from the record that was
    // just edited.
    d.Close();
    d.Open();
    // Windows-1252 has œ at 9C and € at 80, so two characters are two stored bytes.
    EXPECT_EQ(d.FieldByName("NOTAS").RawBytes(), std::string("\x9C\x80"));
    EXPECT_EQ(LeeCampoAnsi(d.FieldByName("NOTAS")), "œ€");
    Run("UPDATE PRUEBA SET FECHA = '2024-07-15' WHERE ID = 301");
    d.Close();
    d.SelectSQL().Clear();
    d.SelectSQL().Add("SELECT FECHA FROM PRUEBA WHERE ID = 301");
    d.Open();
    EXPECT_EQ(LeeCampoFecha(d.FieldByName("FECHA")), TDateTime::FromDate(2024, 7, 15));
}

// Reading column defaults from the database is done once for an SQL text. Close saves them in the
// buffer, the next Open with the same text takes them from there, and a changed text has them read
// again. Options().DefaultValues tells which of the two happened.
TEST_F(DaClasses, DefaultValuesKeptAcrossCloseAndReopen) {
    TbrlDADataset d;
    Bind(d, db, tra);
    d.SelectSQL().Add("SELECT ID, ACTIVO, IMPORTE, NOMBRE FROM PRUEBA WHERE ID = 1");
    d.Open();
    EXPECT_TRUE(d.Options().DefaultValues);  // first open: read from the database
    EXPECT_EQ(d.FieldByName("ACTIVO").DefaultExpression(), "'S'");
    EXPECT_EQ(d.FieldByName("IMPORTE").DefaultExpression(), "0");
    EXPECT_EQ(d.FieldByName("NOMBRE").DefaultExpression(), "");
    d.Close();
    EXPECT_TRUE(d.DefaultValuesBuffer().DefaultsGuardados());
    // The database's default changes; the same SQL keeps what was saved.
    TbrlDAQuery alter;
    alter.SetDatabase(&db);
    // The ALTER goes through a transaction of its own, so it can be committed without ending tra,
    // in which the dataset works.
    TbrlDATransaction ddl;
    Usual(ddl, db);
    alter.SetTransaction(&ddl);
    alter.SQL().Add("ALTER TABLE PRUEBA ALTER ACTIVO SET DEFAULT 'N'");
    alter.ExecQuery();
    // Once committed, the new default is visible to tra, which is read_committed. The old value
    // found after the reopening can therefore only come from the saved buffer.
    ddl.Commit();
    d.Open();
    EXPECT_FALSE(d.Options().DefaultValues);
    EXPECT_EQ(d.FieldByName("ACTIVO").DefaultExpression(), "'S'");
    EXPECT_EQ(d.FieldByName("IMPORTE").DefaultExpression(), "0");
    // Another SQL text reads them again.
    d.SelectSQL().Add("ORDER BY ID");
    // Close is not called after the text changed, and Open still runs the new text.
    d.Open();
    EXPECT_TRUE(d.Options().DefaultValues);
    EXPECT_EQ(d.FieldByName("ACTIVO").DefaultExpression(), "'N'");
    // A new record takes the defaults.
    d.Insert();
    EXPECT_EQ(d.FieldByName("ACTIVO").AsString(), "N");
    // The inserted record existed only in the dataset, so nothing has to be deleted.
    d.Cancel();
    // The query never touches default expressions.
    TbrlDAQuery q;
    Bind(q, db, tra);
    q.SQL().Add("SELECT ID, ACTIVO FROM PRUEBA WHERE ID = 1");
    q.Open();
    EXPECT_EQ(q.FieldByName("ACTIVO").DefaultExpression(), "");
    q.Close();
    q.Open();
    EXPECT_FALSE(q.Options().DefaultValues);
    EXPECT_FALSE(q.DefaultValuesBuffer().DefaultsGuardados());
    alter.SQL().Clear();
    alter.SQL().Add("ALTER TABLE PRUEBA ALTER ACTIVO SET DEFAULT 'S'");
    // The changed default was committed and would reach the other tests, some of which expect 'S'
    // in new rows. It is put back in the same way.
    alter.ExecQuery();
    ddl.Commit();
}

TEST_F(DaClasses, RefreshAfterPost) {
    TbrlDADataset d;
    Bind(d, db, tra);
    // No row has ID -1, so the dataset opens empty and holds just the records inserted below.
    d.SelectSQL().Add("SELECT ID, NOMBRE, ACTIVO, IMPORTE FROM PRUEBA WHERE ID = -1");
    d.InsertSQL().Add("INSERT INTO PRUEBA (ID, NOMBRE)");
    d.InsertSQL().Add("VALUES (:ID, :NOMBRE)");
    d.RefreshSQL().Add("SELECT ACTIVO, IMPORTE FROM PRUEBA");
    d.RefreshSQL().Add("WHERE ID = :ID");
    // Both default mechanisms are off, so a value in ACTIVO or IMPORTE after Post can only have
    // come from RefreshSQL.
    d.SetDefaultValuesBrl(false);
    d.Options().DefaultValues = false;
    d.Open();
    d.Insert();
    d.FieldByName("ID").SetAsInteger(400);
    d.FieldByName("NOMBRE").SetAsString("refrescado");
    int posts = 0;
    d.AfterPost = [&](db::Query& ds) {
        ++posts;
        EXPECT_EQ(ds.FieldByName("ACTIVO").AsString(), "S");  // refreshed before the event
    };
    // The order is insert, refresh, then event. InsertSQL leaves out ACTIVO and IMPORTE, the
    // server fills in their defaults, and RefreshSQL brings them into the record by its ID.
    d.Post();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(d.FieldByName("IMPORTE").AsCurrency(), db::Decimal(0, 4));
    // Only empty lines: no refresh.
    d.AfterPost = nullptr;
    d.RefreshSQL().Clear();
    d.RefreshSQL().Add("");
    d.RefreshSQL().Add("  ");
    d.Insert();
    d.FieldByName("ID").SetAsInteger(401);
    d.Post();
    // The row in the table has its default, but without a refresh the dataset's record does not
    // know it and still shows NULL.
    EXPECT_TRUE(d.FieldByName("ACTIVO").IsNull());
    // Switched off: no refresh either.
    d.RefreshSQL().Clear();
    d.RefreshSQL().Add("SELECT ACTIVO FROM PRUEBA WHERE ID = :ID");
    d.SetRefreshAfterPost(false);
    d.Insert();
    d.FieldByName("ID").SetAsInteger(402);
    d.Post();
    EXPECT_TRUE(d.FieldByName("ACTIVO").IsNull());
}

// The event is called when the dataset arrives at a record and filters nothing: the three records
// are visited although accept is set to false.
TEST_F(DaClasses, LegacyFilterRecordAfterScroll) {
    TbrlDADataset d;
    Bind(d, db, tra);
    d.SelectSQL().Add("SELECT ID FROM PRUEBA WHERE ID <= :HASTA ORDER BY ID");
    std::vector<int> seen;
    d.OnFilterRecord = [&](TbrlDADataset& ds, bool& accept) {
        seen.push_back(ds.FieldByName("ID").AsInteger());
        accept = false;  // not used
    };
    d.ParamByName("HASTA").SetAsInteger(3);
    // Open already stands on the first record and makes the first call. Two Next calls give 2 and
    // 3, and the one that reaches the end makes none.
    d.Open();
    while (!d.Eof()) d.Next();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    d.Close();
    seen.clear();
    d.ParamByName("HASTA").SetAsInteger(0);
    d.Open();  // no records: no call
    EXPECT_TRUE(seen.empty());
    d.Close();
    d.SetLegacyFilterRecord(false);
    d.ParamByName("HASTA").SetAsInteger(3);
    d.Open();
    d.Next();
    EXPECT_TRUE(seen.empty());
}

TEST_F(DaClasses, CloseDataSetsAndReset) {
    TbrlDAQuery a, b;
    Bind(a, db, tra);
    Bind(b, db, tra);
    a.SQL().Add("SELECT ID FROM PRUEBA");
    b.SQL().Add("SELECT NOMBRE FROM PRUEBA ORDER BY ID");
    a.Open();
    b.Open();
    TbrlDAStoredProc p;
    p.SetDatabase(&db);
    p.SetTransaction(&tra);
    p.SetStoredProcName("SERIE");
    p.ParamByName("N").SetAsInteger(2);
    p.ExecProc();
    tra.Reset();  // server cursors closed, the rows stay
    EXPECT_TRUE(b.IsOpen());
    // The three rows of the base data. This holds only while the tests that commit rows delete
    // them again.
    EXPECT_EQ(b.RecordCount(), 3);
    EXPECT_EQ(p.FieldByName("CUADRADO").AsInteger(), 1);
    // The connection closes the datasets attached to it and stays connected itself.
    db.CloseDataSets();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(b.IsOpen());
    EXPECT_TRUE(db.TestConnected());
}

TEST_F(DaClasses, SavePoints) {
    Run("UPDATE PRUEBA SET NOMBRE = 'A' WHERE ID = 2");
    tra.SetSavePoint("ANTES_DE_B");
    Run("UPDATE PRUEBA SET NOMBRE = 'B' WHERE ID = 2");
    // Undoes the change to 'B', made after the savepoint, and keeps the change to 'A', made before
    // it. The transaction stays active, so the query below reads within it.
    tra.RollBackToSavePoint("ANTES_DE_B");
    TbrlDAQuery q;
    Bind(q, db, tra);
    q.SQL().Add("SELECT NOMBRE FROM PRUEBA WHERE ID = 2");
    q.Open();
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), "A");
}

TEST_F(DaClasses, RoleLineAndOtherUser) {
    TbrlDADatabase d;
    // Any name but SYSDBA makes Connect add the role line, so this is the test in which a
    // connection with a role is opened.
    Connect(d, "USUARIO1");
    EXPECT_TRUE(d.TestConnected());
    auto users = d.UserNames();
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users.front(), "USUARIO1");
}
