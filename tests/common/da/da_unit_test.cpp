// The system's data-access classes and routines where no database is needed.
#include <gtest/gtest.h>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"

using namespace brl;

// EstableceSeparadorRuta works out the separator and keeps it for SeparadorRuta to return, while
// SeparadorRutaDe gives it straight from a location. The two ways must agree for the same
// location.
TEST(SeparadorRuta, LocationsGiveTheirSeparator) {
    struct Case {
        const char* location;
        char separator;
    } cases[] = {
        {"inet://servidor//datos/nomina/", '/'},
        {"inet://servidor:3050//datos/", '/'},
        {"inet://servidor/C:\\Datos\\Nomina\\", '\\'},
        {"servidor:/datos/nomina/", '/'},
        {"C:\\Datos\\Nomina\\", '\\'},
        {"servidor:C:\\Datos\\", '\\'},
        {"XNET://C:\\Datos\\", '\\'},   // recognised in capitals: without the prefix ":/" would give '/'
        {"xnet://C:\\Datos\\", '\\'},
        {"Inet://servidor//datos/", '/'},
        // A Linux path takes '/' with or without a prefix.
        {"/srv/datos/", '/'},
        {"xnet:///srv/datos/", '/'},
        {"inet:///srv/datos/", '/'},
    };
    // The kept separator changes from case to case, so a call that failed to replace it would show
    // as soon as the expected character differs from the one before.
    for (const auto& c : cases) {
        EstableceSeparadorRuta(c.location);
        EXPECT_EQ(SeparadorRuta(), c.separator) << c.location;
        EXPECT_EQ(SeparadorRutaDe(c.location), c.separator) << c.location;
    }
}

TEST(ValoresProceso, LocationSetsTheSeparator) {
    // ValoresProcesoInicio gives access for writing to values that belong to the whole process.
    // They stay set after this test.
    ValoresProcesoInicio().NombreSistema = "Nómina";
    EstableceUbicacionBD("/srv/datos/");
    EXPECT_EQ(ValoresProceso().UbicacionBD, "/srv/datos/");
    EXPECT_EQ(SeparadorRuta(), '/');
    EXPECT_EQ(NombreSistema(), "Nómina");
    // Changing the location must change the separator with it. Code that set UbicacionBD alone
    // would leave the separator of the earlier path.
    EstableceUbicacionBD("C:\\Datos\\");
    EXPECT_EQ(SeparadorRuta(), '\\');
}

TEST(TbrlDATransaction, TPBModeRoundTrips) {
    TbrlDATransaction t;
    EXPECT_EQ(t.TPBMode(), tpbReadCommitted);
    EXPECT_EQ(t.TimeoutAction(), taRollback);
    // tpbDefault stands at both ends, so leaving it and returning to it are both tried.
    for (TTPBMode m : {tpbDefault, tpbReadCommitted, tpbRepeatableRead, tpbDefault}) {
        t.SetTPBMode(m);
        EXPECT_EQ(t.TPBMode(), m);
    }
    t.SetTPBMode(tpbRepeatableRead);
    EXPECT_EQ(t.GetIsolationLevel(), db::IsolationLevel::Snapshot);
    t.SetTPBMode(tpbDefault);
    // Custom means that the transaction's own parameter lines decide. The modes are another view
    // of the isolation level, and the level is what is stored underneath as far as these readings
    // show.
    EXPECT_EQ(t.GetIsolationLevel(), db::IsolationLevel::Custom);
    // Other levels read back as tpbDefault.
    for (auto level : {db::IsolationLevel::TableStability, db::IsolationLevel::ReadOnlyTableStability,
                       db::IsolationLevel::ReadOnlyReadCommitted}) {
        t.SetIsolationLevel(level);
        EXPECT_EQ(t.TPBMode(), tpbDefault);
    }
    for (TTransactionAction a : {taCommit, taCommitRetaining, taRollbackRetaining, taRollback}) {
        t.SetTimeoutAction(a);
        EXPECT_EQ(t.TimeoutAction(), a);
    }
    // Changing modes and actions does not start the transaction, and none of it needs a database.
    EXPECT_FALSE(t.InTransaction());
    EXPECT_EQ(t.MainDatabase(), nullptr);
}

TEST(TbrlDADatabase, NewConnectionDefaults) {
    TbrlDADatabase d;
    EXPECT_EQ(d.LibraryName(), "fbclient.dll");
    EXPECT_FALSE(d.UseLoginPrompt());
    EXPECT_TRUE(d.Options().EnableBCD);
    EXPECT_FALSE(d.Options().KeepDesignConnected);
    EXPECT_FALSE(d.TestConnected());
    EXPECT_EQ(d.DefaultTransaction(), nullptr);
    d.CloseDataSets();  // nothing attached: nothing happens
    d.SetDBName("/srv/datos/empresa.fdb");
    EXPECT_EQ(d.DatabaseName(), "/srv/datos/empresa.fdb");
    TbrlDATransaction t;
    d.SetDefaultTransaction(&t);
    EXPECT_EQ(d.DefaultTransaction(), &t);
    EXPECT_EQ(t.MainDatabase(), &d);  // no default database: the connection that has it as default
    TbrlDADatabase other;
    t.SetDefaultDatabase(&other);
    // A default database set on the transaction itself goes before the connection that names it as
    // its default transaction.
    EXPECT_EQ(t.MainDatabase(), &other);
    EXPECT_EQ(t.GetDefaultDatabase(), &other);
}

TEST(TbrlDADataset, ConstructorsSetTheirOptions) {
    TbrlDADataset d;
    EXPECT_TRUE(d.RefreshAfterPost());
    EXPECT_TRUE(d.LegacyFilterRecord());
    EXPECT_TRUE(d.DefaultValuesBrl());
    EXPECT_FALSE(d.AutoCommit());
    EXPECT_TRUE(d.Options().SetEmptyStrToNull);
    EXPECT_TRUE(d.Options().DefaultValues);
    EXPECT_FALSE(d.Options().StrictUpdate);
    EXPECT_FALSE(d.DefaultValuesBuffer().DefaultsGuardados());
    TbrlDAQuery q;
    EXPECT_FALSE(q.DefaultValuesBrl());
    // The query shares the dataset's options but starts with default values off, so opening it
    // reads no column defaults.
    EXPECT_FALSE(q.Options().DefaultValues);
    EXPECT_FALSE(q.IsOpen());
    EXPECT_EQ(q.GetDatabase(), nullptr);
    EXPECT_EQ(q.GetTransaction(), nullptr);
    // Without database or transaction the query fails clearly.
    q.SQL().Add("SELECT 1 FROM RDB$DATABASE");
    // The missing connection is reported as a db::Error that callers can catch.
    EXPECT_THROW(q.ExecQuery(), db::Error);
    // Field look-ups on a closed dataset never raise.
    int index = 7;
    EXPECT_FALSE(q.FieldExist("ID", index));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(q.GetFieldIndex("ID"), -1);
}

TEST(TbrlDAStoredProc, ParamByNameWithoutDatabaseLooksInTheEmptyList) {
    TbrlDAStoredProc p;
    p.SetStoredProcName("GET_REPORTE_ID");
    try {
        // Without a database the procedure cannot be described, so the parameter list stays empty
        // and the search fails. The error has to name the parameter that was asked for.
        p.ParamByName("REPORTE_ID");
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("REPORTE_ID"), std::string::npos);
    }
    EXPECT_FALSE(p.Prepared());
    EXPECT_EQ(p.GetField(0), nullptr);
    EXPECT_EQ(p.GetFieldIndex("REPORTE_ID"), -1);
    EXPECT_TRUE(p.Options().DescribeParams);
}

// Timeouts are a part of the lock errors: 335544510 is true for both questions, and no number here
// is a timeout without being a lock. Zero, which stands for no database error, is neither.
TEST(ErrorRoutines, LockNumbers) {
    struct Case {
        int number;
        bool bloqueo, tiempo;
    } cases[] = {
        {335544336, true, false}, {335544345, true, false}, {335544451, true, false},
        {335544510, true, true},  {335544665, false, false}, {335544349, false, false},
        {335544466, false, false}, {0, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EsErrorBloqueo(c.number), c.bloqueo) << c.number;
        EXPECT_EQ(EsErrorTiempoBloqueo(c.number), c.tiempo) << c.number;
    }
    db::DatabaseError e("lock conflict on no wait transaction", {335544345, 335544878});
    // With several numbers in one error the first is the one that counts.
    EXPECT_EQ(NumeroErrorIBC(e), 335544345);
    // The call through the base type still finds the number, so a handler that catches
    // std::exception can use it. An exception that is no database error gives 0.
    EXPECT_EQ(NumeroErrorIBC(static_cast<const std::exception&>(e)), 335544345);
    EXPECT_EQ(NumeroErrorIBC(std::runtime_error("otro")), 0);
}

TEST(ParamRoutines, BytesOfTheTexts) {
    TbrlDAParam p("DATO");
    EscribeParamCrudo(p, "a\xC3\xB1\xE2\x82\xAC");  // a, ñ (U+00F1), € (U+20AC: only its low byte)
    EXPECT_EQ(p.GetDataType(), db::DataType::Bytes);
    // The characters 61, F1 and 20AC each give their low byte, so the six UTF-8 bytes become 61 F1
    // AC. The euro sign cannot be recovered from AC.
    EXPECT_EQ(p.GetValue().TextOrBytes(), std::string("a\xF1\xAC"));
    // The same parameter is written again, and both its type and its value are replaced. In
    // Windows-1252 the two characters become 80 and F1.
    EscribeParamAnsi(p, "€ñ");
    EXPECT_EQ(p.GetDataType(), db::DataType::Blob);
    EXPECT_EQ(p.GetValue().TextOrBytes(), std::string("\x80\xF1"));
}
