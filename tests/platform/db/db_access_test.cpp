// The data-access layer against an embedded database.
#include <gtest/gtest.h>

#include <sstream>

#include "DbTestSupport.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"
#include "platform/os/Encoding.h"

using namespace brl;
using namespace brl::db;
using brl::dbtest::DbSuite;

namespace {

// Gives a test its own open connection and a transaction already started. Work that is not
// committed is rolled back afterwards, which is why several tests can insert the same ID, such as
// 103.
class DbAccess : public DbSuite {
protected:
    void SetUp() override {
        Attach(conn);
        Bind(tra, conn);
        tra.StartTransaction();
    }
    void TearDown() override {
        // A test may have ended the transaction already, by a commit or by closing the connection,
        // so the state is asked first.
        if (tra.Active()) tra.Rollback();
    }
    // Ties the query to the fixture's connection and transaction and sets its text, but runs
    // nothing: parameters can still be set before Open or Execute.
    Query& Sql(Query& q, const std::string& text) {
        q.SetConnection(&conn);
        q.SetTransaction(&tra);
        q.SQL().SetText(text);
        return q;
    }
    // Declared before the transaction, so it is destroyed after it.
    Connection conn;
    Transaction tra;
};

}  // namespace

TEST_F(DbAccess, InformationItems) {
    EXPECT_NE(conn.FirebirdVersion().find("Firebird"), std::string::npos) << conn.FirebirdVersion();
    EXPECT_EQ(conn.ODSMajorVersion(), 12);
    EXPECT_GE(conn.ODSMinorVersion(), 0);
    std::string v = conn.ServerVersion();
    EXPECT_EQ(conn.ServerMajorVersion(), 3);
    // Parts are counted from zero. In a text such as 3.0.7 the search starts at index 2, past the
    // first dot, finds the dot at index 3 and reads the 7, which must be part 2.
    EXPECT_EQ(VersionPart(v, 2), std::stoi(v.substr(v.find('.', 2) + 1)));
    EXPECT_FALSE(Connection::ClientVersion().empty());
    Connection other;
    // A second attachment under another user name; each connection must find its own user in the
    // list it returns.
    Attach(other, "OTRO_USUARIO");
    auto users = conn.UserNames();
    EXPECT_NE(std::find(users.begin(), users.end(), "SYSDBA"), users.end());
    users = other.UserNames();
    EXPECT_NE(std::find(users.begin(), users.end(), "OTRO_USUARIO"), users.end());
}

TEST_F(DbAccess, BadConnectionSettingsAreClearErrors) {
    Connection c;
    EXPECT_THROW(c.Open(), Error);  // no database name
    c.SetDatabase(dbs_->Company().string());
    // The database name is now set, so what makes Open fail here is the unknown parameter name.
    c.Params() = {"usr=SYSDBA"};
    EXPECT_THROW(c.Open(), Error);
    c.Params() = {"user_name=SYSDBA"};
    // The parameters are valid again, which leaves the character set as the setting that is
    // refused.
    c.Options().Charset = "KOI8R";
    EXPECT_THROW(c.Open(), Error);
    Connection missing;
    missing.SetDatabase((dbs_->Root() / "no-existe.fdb").string());
    try {
        missing.Open();
        // FAIL returns from the test, so this line is reached when Open did not throw.
        FAIL();
    } catch (const DatabaseError& e) {
        // A failure to open the file arrives as DatabaseError and has to carry a number other than
        // zero.
        EXPECT_NE(e.Number(), 0);
    }
}

TEST_F(DbAccess, TypedValuesRoundTrip) {
    Query ins;
    Sql(ins, "INSERT INTO PRUEBA (ID, NOMBRE, CLAVE, IMPORTE, TASA, GRANDE, FECHA, HORA, MOMENTO, BANDERA) "
             "VALUES (:ID, :NOMBRE, :CLAVE, :IMPORTE, :TASA, :GRANDE, :FECHA, :HORA, :MOMENTO, :BANDERA)");
    // One moment, down to 120 milliseconds, feeds three columns: FECHA must keep its day, HORA its
    // time and MOMENTO both.
    TDateTime when = TDateTime::FromDateTime(2024, 3, 15, 17, 5, 9, 120);
    ins.ParamByName("ID").SetAsInteger(100);
    ins.ParamByName("NOMBRE").SetAsString("Peña");
    ins.ParamByName("CLAVE").SetAsString("ñ");
    ins.ParamByName("IMPORTE").SetAsCurrency(Decimal(123456789, 2));
    ins.ParamByName("TASA").SetAsFloat(0.16);
    // This is 2^53 + 1, which a double cannot represent: the comparison after reading would fail
    // if the value passed through floating point on the way.
    ins.ParamByName("GRANDE").SetAsLargeInt(9007199254740993LL);
    ins.ParamByName("FECHA").SetAsDate(when);
    ins.ParamByName("HORA").SetAsTime(when);
    ins.ParamByName("MOMENTO").SetAsDateTime(when);
    ins.ParamByName("BANDERA").SetAsBoolean(true);
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1);

    Query q;
    Sql(q, "SELECT * FROM PRUEBA WHERE ID = :ID");
    // Parameter and field names are found whatever their case: "id" reaches :ID, and "nombre"
    // below reaches NOMBRE.
    q.ParamByName("id").SetAsInteger(100);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("nombre").AsString(), "Peña");
    EXPECT_EQ(q.FieldByName("CLAVE").AsString(), "ñ");  // CHAR(5) without its blanks
    // 123456789 with two decimals and 12345678900 with four are the same amount, 1234567.89, and
    // must compare equal.
    EXPECT_EQ(q.FieldByName("IMPORTE").AsCurrency(), Decimal(12345678900, 4));
    EXPECT_EQ(q.FieldByName("IMPORTE").AsString(), "1234567.89");
    EXPECT_EQ(q.FieldByName("IMPORTE").GetDataType(), DataType::Bcd);
    EXPECT_DOUBLE_EQ(q.FieldByName("TASA").AsFloat(), 0.16);
    EXPECT_EQ(q.FieldByName("GRANDE").AsLargeInt(), 9007199254740993LL);
    // The value does not fit in 32 bits, so the narrower read has to throw rather than return a
    // cut number.
    EXPECT_THROW(q.FieldByName("GRANDE").AsInteger(), ConversionError);
    EXPECT_EQ(q.FieldByName("FECHA").AsDateTime(), TDateTime::FromDate(2024, 3, 15));
    EXPECT_EQ(q.FieldByName("HORA").AsDateTime().TotalMilliseconds(), TDateTime::FromTime(17, 5, 9, 120).TotalMilliseconds());
    EXPECT_EQ(q.FieldByName("MOMENTO").AsDateTime().TotalMilliseconds(), when.TotalMilliseconds());
    EXPECT_TRUE(q.FieldByName("BANDERA").AsBoolean());
    EXPECT_EQ(q.FieldByName("ACTIVO").AsString(), "S");  // the column default
    // NOTAS was left out of the insert. A null reads as an empty text, so IsNull is the way to
    // tell the two apart.
    EXPECT_TRUE(q.FieldByName("NOTAS").IsNull());
    EXPECT_EQ(q.FieldByName("NOTAS").AsString(), "");
    EXPECT_EQ(q.FieldByName("DATOS").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("NOMBRE").Size(), 60);
}

TEST_F(DbAccess, TextsAndDatesGivenAsTextAreConverted) {
    Query ins;
    Sql(ins, "INSERT INTO PRUEBA (ID, FECHA, MOMENTO, IMPORTE, GRANDE) VALUES (:ID, :FECHA, :MOMENTO, :IMPORTE, :GRANDE)");
    ins.ParamByName("ID").SetAsString("101");
    ins.ParamByName("FECHA").SetAsString("05/01/2024");  // day first, never the engine's month first
    ins.ParamByName("MOMENTO").SetAsString("05/01/2024 08:30");
    ins.ParamByName("IMPORTE").SetAsString("99.995");
    // A floating value without a fraction can be bound to the large integer column and reads back
    // as 2.
    ins.ParamByName("GRANDE").SetAsFloat(2.0);
    ins.Execute();
    Query q;
    Sql(q, "SELECT FECHA, MOMENTO, IMPORTE, GRANDE FROM PRUEBA WHERE ID = 101");
    q.Open();
    // Read day first, 05/01/2024 is 5 January; read month first it would be 1 May, and this check
    // would fail.
    EXPECT_EQ(q.FieldByName("FECHA").AsDateTime(), TDateTime::FromDate(2024, 1, 5));
    EXPECT_EQ(q.FieldByName("MOMENTO").AsDateTime(), TDateTime::FromDateTime(2024, 1, 5, 8, 30));
    EXPECT_EQ(q.FieldByName("FECHA").AsString(), "05/01/2024");
    // The text bound above had no seconds; the text read back always shows them in this format,
    // here as 00.
    EXPECT_EQ(q.FieldByName("MOMENTO").AsString(), "05/01/2024 08:30:00");
    EXPECT_EQ(q.FieldByName("GRANDE").AsInteger(), 2);
}

TEST_F(DbAccess, LatinTextThroughTheConnectionCharacterSet) {
    const std::string texto = "Año: ñandú, camión, PEÑA";
    Query ins;
    Sql(ins, "INSERT INTO PRUEBA (ID, NOMBRE, NOTAS) VALUES (:ID, :NOMBRE, :NOTAS)");
    ins.ParamByName("ID").SetAsInteger(102);
    ins.ParamByName("NOMBRE").SetAsString(texto);
    // The line break and the accents go into a text blob, which must come back unchanged just as
    // the plain column does.
    ins.ParamByName("NOTAS").SetAsMemo(texto + "\r\nsegunda línea");
    ins.Execute();
    Query q;
    Sql(q, "SELECT NOMBRE, NOTAS, OCTET_LENGTH(NOMBRE) AS BYTES FROM PRUEBA WHERE ID = 102");
    q.Open();
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), texto);
    EXPECT_EQ(q.FieldByName("NOTAS").AsString(), texto + "\r\nsegunda línea");
    EXPECT_EQ(q.FieldByName("NOTAS").GetDataType(), DataType::Memo);
    // Stored as ISO8859_1: one byte per character.
    EXPECT_EQ(q.FieldByName("BYTES").AsInteger(), 24);
    // AsString gives UTF-8, while RawBytes gives the bytes in the connection's character set, so
    // the expected text is converted before comparing.
    EXPECT_EQ(q.FieldByName("NOMBRE").RawBytes(), brl::os::Utf8ToLatin1(texto));
}

// A connection that refuses what its character set cannot hold: a statement that would
// store such a text, as a parameter or a text blob, raises UnstorableText naming the
// parameter before it runs, so nothing is stored and nothing becomes '?'; a query looks
// for it all the same; a text ISO8859_1 holds (C1 and other controls included) is stored
// exactly. A connection that does not ask keeps the substitution.
TEST_F(DbAccess, ATextTheCharacterSetCannotHoldIsRefusedWhereTheConnectionSaysSo) {
    Connection estricta;
    // Chosen before Attach, which opens the connection.
    estricta.Options().RefuseUnstorableText = true;
    Attach(estricta);
    Transaction t;
    Bind(t, estricta);
    t.StartTransaction();
    // Does for the strict connection and its transaction what the fixture's Sql does for the
    // suite's own.
    auto sql = [&](Query& q, const std::string& texto) -> Query& {
        q.SetConnection(&estricta);
        q.SetTransaction(&t);
        q.SQL().SetText(texto);
        return q;
    };
    // Each of these texts has at least one character that ISO8859_1 lacks, some of them mixed with
    // plain letters.
    const std::string fuera[] = {"Планшет Склад", "Caja \xF0\x9F\x98\x80", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93",
                                 "Caja \xE2\x80\x93 norte"};
    int id = 200;
    for (const auto& texto : fuera) {
        SCOPED_TRACE(texto);
        // One parameter at a time gets the bad text and the other gets "bien", so the name in the
        // exception shows which one was found at fault. NOMBRE covers a plain column and NOTAS a
        // text blob.
        for (const char* parametro : {"NOMBRE", "NOTAS"}) {
            Query ins;
            sql(ins, "INSERT INTO PRUEBA (ID, NOMBRE, NOTAS) VALUES (:ID, :NOMBRE, :NOTAS)");
            // The number is raised before use, so the four texts with two parameters try IDs 201
            // to 208.
            ins.ParamByName("ID").SetAsInteger(++id);
            ins.ParamByName("NOMBRE").SetAsString(std::string(parametro) == "NOMBRE" ? texto : "bien");
            ins.ParamByName("NOTAS").SetAsMemo(std::string(parametro) == "NOTAS" ? texto : "bien");
            try {
                ins.Execute();
                // Unlike FAIL, this records the failure and goes on, so the remaining texts and
                // parameters are still tried.
                ADD_FAILURE() << parametro;
            } catch (const UnstorableText& e) {
                EXPECT_EQ(e.Parameter(), parametro);
            }
        }
        Query upd;
        // Updates are held to the same rule as inserts.
        sql(upd, "UPDATE PRUEBA SET NOMBRE = :NOMBRE WHERE ID = 1");
        upd.ParamByName("NOMBRE").SetAsString(texto);
        EXPECT_THROW(upd.Execute(), UnstorableText);
        Query busca;
        sql(busca, "SELECT COUNT(*) AS N FROM PRUEBA WHERE NOMBRE = :NOMBRE");
        busca.ParamByName("NOMBRE").SetAsString(texto);
        EXPECT_NO_THROW(busca.Open());
    }
    Query cuenta;
    // The refused inserts used IDs above 200. Counting inside the same transaction would show even
    // uncommitted rows, so zero means none of them was stored.
    sql(cuenta, "SELECT COUNT(*) AS N FROM PRUEBA WHERE ID > 200");
    cuenta.Open();
    EXPECT_EQ(cuenta.FieldByName("N").AsInteger(), 0);
    cuenta.Close();
    const std::string dentro = "Año ñ ü ß ¿¡ ½ © \xC2\x85 \x1B\r\n\x7F ÿ";
    Query ins;
    // Inserted after the count above, since ID 300 would be included in it.
    sql(ins, "INSERT INTO PRUEBA (ID, NOMBRE, NOTAS) VALUES (300, :NOMBRE, :NOTAS)");
    ins.ParamByName("NOMBRE").SetAsString(dentro);
    ins.ParamByName("NOTAS").SetAsMemo(dentro);
    ins.Execute();
    Query lee;
    sql(lee, "SELECT NOMBRE, NOTAS FROM PRUEBA WHERE ID = 300");
    lee.Open();
    EXPECT_EQ(lee.FieldByName("NOMBRE").AsString(), dentro);
    EXPECT_EQ(lee.FieldByName("NOTAS").AsString(), dentro);
    lee.Close();
    // Takes row 300 away again before the suite's own connection is used.
    t.Rollback();
    // The suite's own connection asks nothing: the text goes as '?'.
    Query otro;
    Sql(otro, "INSERT INTO PRUEBA (ID, NOMBRE) VALUES (301, :NOMBRE)");
    otro.ParamByName("NOMBRE").SetAsString("Юг");
    otro.Execute();
    Query visto;
    Sql(visto, "SELECT NOMBRE FROM PRUEBA WHERE ID = 301");
    visto.Open();
    EXPECT_EQ(visto.FieldByName("NOMBRE").AsString(), "??");
}

TEST_F(DbAccess, LatinLiteralsInsideTheSqlText) {
    // A literal written in the statement reaches the server in the connection's character set,
    // so it compares equal to the same text bound as a parameter.
    Query ins;
    Sql(ins, "INSERT INTO PRUEBA (ID, NOMBRE) VALUES (103, 'Nómina ñ')");
    ins.Execute();
    Query q;
    // The row must match the literal and the parameter at once. If the two reached the server as
    // different bytes, no row could satisfy both and the query would be empty.
    Sql(q, "SELECT NOMBRE, OCTET_LENGTH(NOMBRE) AS BYTES FROM PRUEBA WHERE NOMBRE = 'Nómina ñ' AND NOMBRE = :N");
    q.ParamByName("N").SetAsString("Nómina ñ");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), "Nómina ñ");
    // "Nómina ñ" is eight characters; stored as UTF-8 it would take ten bytes.
    EXPECT_EQ(q.FieldByName("BYTES").AsInteger(), 8);
    Query upd;
    // The same holds for a literal in an update: the count below finds the row through a bound
    // parameter.
    Sql(upd, "UPDATE PRUEBA SET NOMBRE = 'Camión' WHERE ID = 103");
    upd.Execute();
    Query q2;
    Sql(q2, "SELECT COUNT(*) AS N FROM PRUEBA WHERE NOMBRE = :N");
    q2.ParamByName("N").SetAsString("Camión");
    q2.Open();
    EXPECT_EQ(q2.FieldByName("N").AsInteger(), 1);
}

TEST_F(DbAccess, BinaryBlobsAndOctetsKeepEveryByte) {
    Bytes all;
    // One byte of each value from 0 to 255, zero included, so nothing may treat the blob as text
    // or stop at a zero.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    Bytes big;
    for (int i = 0; i < 300000; ++i) big.push_back(static_cast<std::uint8_t>((i * 7919) & 0xFF));
    Query ins;
    Sql(ins, "INSERT INTO PRUEBA (ID, DATOS, CRUDO) VALUES (:ID, :DATOS, :CRUDO)");
    ins.ParamByName("ID").SetAsInteger(103);
    ins.ParamByName("DATOS").SetAsBlob(all);
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    ins.ParamByName("CRUDO").SetAsBytes(std::string("\x00\xFF\xC3\xB1", 4));
    ins.Execute();
    ins.ParamByName("ID").SetAsInteger(104);
    std::istringstream in(std::string(big.begin(), big.end()));
    // The larger blob is filled from a stream and later read into one. A blob segment holds at
    // most 65535 bytes, so 300000 bytes need several.
    ins.ParamByName("DATOS").LoadFromStream(in);
    ins.Execute();
    Query q;
    Sql(q, "SELECT ID, DATOS, CRUDO FROM PRUEBA WHERE ID IN (103, 104) ORDER BY ID");
    q.Open();
    EXPECT_EQ(q.FieldByName("DATOS").AsBytes(), all);
    EXPECT_EQ(q.FieldByName("DATOS").GetDataType(), DataType::Blob);
    EXPECT_EQ(q.FieldByName("CRUDO").RawBytes(), std::string("\x00\xFF\xC3\xB1", 4));
    EXPECT_EQ(q.FieldByName("CRUDO").GetDataType(), DataType::Bytes);
    q.Next();
    std::ostringstream out;
    q.FieldByName("DATOS").SaveToStream(out);
    EXPECT_EQ(out.str(), std::string(big.begin(), big.end()));
    // Raw bytes are refused for an integer column rather than invented from its value.
    EXPECT_THROW(q.FieldByName("ID").RawBytes(), ConversionError);
}

TEST_F(DbAccess, ParametersByNameOnceForRepeatedNames) {
    Query q;
    Sql(q, "SELECT ID FROM PRUEBA\n"
           "WHERE (ID = :Valor OR ID = :VALOR + 1) -- :COMENTARIO\n"
           "  AND NOMBRE <> ':TEXTO'\n"
           "ORDER BY ID");
    // :Valor and :VALOR are one parameter because case is ignored. The colons inside the comment
    // and inside the quoted text are not parameters, so the count is one and not three.
    ASSERT_EQ(q.GetParams().Count(), 1u);
    q.ParamByName("valor").SetAsInteger(1);
    q.Open();
    // The single value 1 fills both places, giving ID = 1 OR ID = 1 + 1, hence two rows.
    EXPECT_EQ(q.RecordCount(), 2);
    try {
        q.ParamByName("NO_EXISTE");
        FAIL();
    } catch (const Error& e) {
        // The message has to contain the name that was looked for; the same is asked of fields
        // below.
        EXPECT_NE(std::string(e.what()).find("NO_EXISTE"), std::string::npos);
    }
    try {
        q.FieldByName("NO_EXISTE");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("NO_EXISTE"), std::string::npos);
    }
    // Reopened with another value, the same statement is used again.
    q.Close();
    q.ParamByName("VALOR").SetAsInteger(2);
    q.Open();
    // With 2 the condition accepts IDs 2 and 3, and the ordering puts 2 first.
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
    // An unset parameter is NULL.
    q.Close();
    q.ParamByName("VALOR").Clear();
    q.Open();
    // A comparison with NULL is never true in SQL, so the query opens without error and has no
    // rows.
    EXPECT_TRUE(q.Eof());
    // Without the parameter check PSQL variables pass untouched.
    Query block;
    Sql(block, "EXECUTE BLOCK RETURNS (N INTEGER) AS DECLARE X INTEGER = 2; BEGIN N = :X * 3; SUSPEND; END");
    // The check is turned off after the text was set and still leaves no parameters, so :X stays a
    // variable of the block and N is 2 * 3.
    block.SetParamCheck(false);
    block.Open();
    EXPECT_EQ(block.FieldByName("N").AsInteger(), 6);
    EXPECT_EQ(block.GetParams().Count(), 0u);
}

TEST_F(DbAccess, ClosedNullAndEmptyAreSafe) {
    Query q;
    EXPECT_THROW(q.Open(), Error);  // no database
    Sql(q, "SELECT ID, NOMBRE, NOTAS FROM PRUEBA WHERE ID < 0");
    // A query that is not open answers these questions as an empty one would, but reaching for a
    // field or moving throws.
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_THROW(q.FieldByName("ID"), Error);
    EXPECT_THROW(q.Next(), Error);
    q.Open();
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.Bof());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_EQ(q.RecNo(), 0);
    // Kept as a reference so that it can be used once more after the close, where it must throw
    // instead of reading old data.
    Field& id = q.FieldByName("ID");
    EXPECT_TRUE(id.IsNull());
    EXPECT_EQ(id.AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("NOTAS").AsString(), "");
    // On an open query without rows the moves do nothing, while Next threw before the query was
    // opened.
    q.Next();
    q.Prior();
    q.Last();
    q.First();
    EXPECT_TRUE(q.Eof());
    q.Close();
    EXPECT_THROW(id.AsInteger(), Error);  // a field kept across the close
    // A statement that returns no rows can not be opened.
    Query upd;
    Sql(upd, "UPDATE PRUEBA SET NOMBRE = NOMBRE WHERE ID = -1");
    EXPECT_THROW(upd.Open(), Error);
    // The statement that Open refused still runs with Execute; matching no row is not an error and
    // reports zero.
    upd.Execute();
    EXPECT_EQ(upd.RowsAffected(), 0);
}

TEST_F(DbAccess, CursorMovesAndLocate) {
    Query q;
    Sql(q, "SELECT ID, NOMBRE, IMPORTE FROM PRUEBA WHERE ID <= 3 ORDER BY ID");
    q.Open();
    EXPECT_TRUE(q.Bof());
    EXPECT_EQ(q.RecNo(), 1);
    std::vector<int> ids;
    while (!q.Eof()) {
        ids.push_back(q.FieldByName("ID").AsInteger());
        // The third call finds no further row: it sets Eof and leaves the cursor where it was.
        q.Next();
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 3);  // stays on the last record
    q.Prior();
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
    q.First();
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 1);
    // Last sets Eof at once, without a further Next, although the record stays readable.
    q.Last();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(q.RecordCount(), 3);
    // From record 3 two steps back are possible, so the result is the -2 actually moved and not
    // the -5 asked for, and Bof is set.
    EXPECT_EQ(q.MoveBy(-5), -2);
    EXPECT_TRUE(q.Bof());
    EXPECT_TRUE(q.Locate("NOMBRE", Value("Dos")));
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
    EXPECT_FALSE(q.Locate("NOMBRE", Value("dos")));  // exact case
    EXPECT_TRUE(q.Locate("NOMBRE", Value("tR"), {true, true}));
    // Field names are separated by semicolons and matched with the values in order: ID 1 and
    // IMPORTE 10.5, written as 105 with one decimal.
    EXPECT_TRUE(q.Locate("ID;IMPORTE", {Value(1), Value(Decimal(105, 1))}));
    EXPECT_EQ(q.RecNo(), 1);
    // A search that finds nothing must leave the cursor alone; RecNo is still 1 afterwards.
    EXPECT_FALSE(q.Locate("ID", Value(99)));
    EXPECT_EQ(q.RecNo(), 1);
    int scrolls = 0;
    // Set after the earlier moves, so it counts the two that follow: Next to record 2 and Last to
    // record 3, one call for each.
    q.AfterScroll = [&](Query&) { ++scrolls; };
    q.Next();
    q.Last();
    EXPECT_EQ(scrolls, 2);
}

TEST_F(DbAccess, ChangesGoThroughTheirStatements) {
    Query d;
    Sql(d, "SELECT ID, NOMBRE, ACTIVO, IMPORTE, NOTAS FROM PRUEBA WHERE ID >= :DESDE ORDER BY ID");
    d.SQLInsert().SetText("INSERT INTO PRUEBA (ID, NOMBRE, ACTIVO, IMPORTE, NOTAS) VALUES (:ID, :NOMBRE, :ACTIVO, :IMPORTE, :NOTAS)");
    // :OLD_ID takes the value the record had before the edit and :ID the new one, which is what
    // lets an update change the key itself.
    d.SQLUpdate().SetText("UPDATE PRUEBA SET ID = :ID, NOMBRE = :NOMBRE, IMPORTE = :IMPORTE, NOTAS = :NOTAS WHERE ID = :OLD_ID");
    d.SQLDelete().SetText("DELETE FROM PRUEBA WHERE ID = :OLD_ID");
    d.ParamByName("DESDE").SetAsInteger(200);
    d.Options().DefaultValues = true;
    d.Open();
    EXPECT_TRUE(d.IsEmpty());
    // The expression is kept as SQL, quotes included; the record added below gets the plain value
    // S.
    EXPECT_EQ(d.FieldByName("ACTIVO").DefaultExpression(), "'S'");
    EXPECT_THROW(d.FieldByName("NOMBRE").SetAsString("x"), Error);  // not editing
    d.Append();
    EXPECT_EQ(d.State(), DatasetState::Insert);
    EXPECT_EQ(d.FieldByName("ACTIVO").AsString(), "S");  // default applied to the new record
    d.FieldByName("ID").SetAsInteger(200);
    d.FieldByName("NOMBRE").SetAsString("Doscientos ñ");
    // One decimal more than is kept: after Post the field reads 12.35, and the table below holds
    // that same value.
    d.FieldByName("IMPORTE").SetAsString("12.345");
    d.FieldByName("NOTAS").SetAsString("nota");
    d.Post();
    EXPECT_EQ(d.State(), DatasetState::Browse);
    EXPECT_EQ(d.FieldByName("IMPORTE").AsString(), "12.35");
    d.Edit();
    d.FieldByName("NOMBRE").SetAsString("Editado");
    d.FieldByName("NOTAS").Clear();
    EXPECT_EQ(d.FieldByName("NOMBRE").AsString(), "Editado");
    // Drops both changes of this edit, so the name returns to the one that was posted.
    d.Cancel();
    EXPECT_EQ(d.FieldByName("NOMBRE").AsString(), "Doscientos ñ");
    d.Edit();
    // The update looks for OLD_ID = 200 and writes 201, so the check below has to find the row
    // under its new ID.
    d.FieldByName("ID").SetAsInteger(201);
    d.FieldByName("NOTAS").Clear();
    d.Post();
    Query check;
    Sql(check, "SELECT NOMBRE, NOTAS, IMPORTE FROM PRUEBA WHERE ID = 201");
    check.Open();
    EXPECT_EQ(check.FieldByName("NOMBRE").AsString(), "Doscientos ñ");
    EXPECT_TRUE(check.FieldByName("NOTAS").IsNull());
    EXPECT_EQ(check.FieldByName("IMPORTE").AsCurrency(), Decimal(1235, 2));
    // Closed so that opening it again after the delete runs the select anew instead of showing the
    // rows already read.
    check.Close();
    d.Delete();
    EXPECT_TRUE(d.IsEmpty());
    check.Open();
    EXPECT_TRUE(check.Eof());
    // Moving while editing posts a modified record.
    d.Insert();
    d.FieldByName("ID").SetAsInteger(202);
    d.First();
    EXPECT_EQ(d.State(), DatasetState::Browse);
    EXPECT_EQ(d.RecordCount(), 1);
    // An update that finds no row is an error.
    Query other;
    // The row is removed behind the back of d, which still shows it; its update then matches
    // OLD_ID = 202 with nothing, and Post must throw.
    Sql(other, "DELETE FROM PRUEBA WHERE ID = 202");
    other.Execute();
    d.Edit();
    d.FieldByName("NOMBRE").SetAsString("x");
    EXPECT_THROW(d.Post(), Error);
    d.Cancel();
    // This query has a select but no update or delete statement, so an edit can begin but neither
    // Post nor Delete can be carried out.
    Query noSql;
    Sql(noSql, "SELECT ID FROM PRUEBA WHERE ID = 1");
    noSql.Open();
    noSql.Edit();
    noSql.FieldByName("ID").SetAsInteger(5);
    EXPECT_THROW(noSql.Post(), Error);
    noSql.Cancel();
    EXPECT_THROW(noSql.Delete(), Error);
}

TEST_F(DbAccess, RefreshAndReturningFillFields) {
    Query d;
    Sql(d, "SELECT ID, NOMBRE, ACTIVO FROM PRUEBA WHERE ID = -1");
    // The test never sets ID: the generator supplies it and RETURNING brings it back, so Post can
    // put it into the field of the new record.
    d.SQLInsert().SetText("INSERT INTO PRUEBA (ID, NOMBRE) VALUES (GEN_ID(GEN_PRUEBA, 1) + 1000, :NOMBRE) RETURNING ID");
    // :ID is filled from the current record, so the refresh works because the generated ID has
    // already come back.
    d.SQLRefresh().SetText("SELECT NOMBRE, ACTIVO FROM PRUEBA WHERE ID = :ID");
    d.Open();
    d.Insert();
    d.FieldByName("NOMBRE").SetAsString("nuevo");
    d.Post();
    int id = d.FieldByName("ID").AsInteger();
    EXPECT_GT(id, 1000);
    EXPECT_TRUE(d.FieldByName("ACTIVO").IsNull());  // not read back yet
    d.RefreshRecord();
    EXPECT_EQ(d.FieldByName("ACTIVO").AsString(), "S");
    EXPECT_EQ(d.FieldByName("NOMBRE").AsString(), "nuevo");
    // A refresh that finds no row is an error, as the row behind the record can no longer be read.
    d.SQLRefresh().SetText("SELECT NOMBRE FROM PRUEBA WHERE ID = -5");
    EXPECT_THROW(d.RefreshRecord(), Error);
}

TEST_F(DbAccess, RowsAndBlobsStayReadableAfterCommit) {
    Query q;
    Sql(q, "SELECT ID, NOTAS FROM PRUEBA ORDER BY ID");
    Query ins;
    Sql(ins, "UPDATE PRUEBA SET NOTAS = 'nota ' || ID");
    // Executed before q is opened, so q reads the new notes within the same transaction.
    ins.Execute();
    q.Open();
    tra.Commit();
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 3);
    // The transaction has ended, so both the move to the last row and the reading of its text blob
    // must work without it.
    q.Last();
    EXPECT_EQ(q.FieldByName("NOTAS").AsString(), "nota 3");
    q.Close();
    // The next open starts the transaction again.
    q.Open();
    EXPECT_TRUE(tra.Active());
    EXPECT_EQ(q.FieldByName("NOTAS").AsString(), "nota 1");
    Query upd;
    // The first commit made the notes permanent in the database shared by the suite, and the
    // rollback after the test cannot undo that; so they are cleared and committed too.
    Sql(upd, "UPDATE PRUEBA SET NOTAS = NULL");
    upd.Execute();
    tra.Commit();
}

TEST_F(DbAccess, StoredProcedures) {
    StoredProc p;
    p.SetConnection(&conn);
    p.SetTransaction(&tra);
    p.SetStoredProcName("suma_y_producto");
    EXPECT_FALSE(p.Prepared());
    // Prepare fetches the parameters from the database: A and B as input, followed by SUMA,
    // PRODUCTO and TEXTO as output, five in all.
    p.Prepare();
    ASSERT_EQ(p.GetParams().Count(), 5u);
    EXPECT_EQ(p.GetParams()[0].Name(), "A");
    EXPECT_EQ(p.GetParams()[2].GetParamType(), ParamType::Output);
    EXPECT_FALSE(p.Selectable());
    p.ParamByName("A").SetAsInteger(6);
    p.ParamByName("B").SetAsInteger(7);
    p.ExecProc();
    // With 6 and 7 the outputs are 6 + 7 = 13 and 6 * 7 = 42, read from the same parameter list
    // that held the inputs.
    EXPECT_EQ(p.ParamByName("SUMA").AsInteger(), 13);
    EXPECT_EQ(p.ParamByName("producto").AsInteger(), 42);
    EXPECT_EQ(p.ParamByName("TEXTO").AsString(), "año 6");

    StoredProc s;
    s.SetConnection(&conn);
    s.SetTransaction(&tra);
    s.SetStoredProcName("SERIE");
    s.Prepare();
    EXPECT_TRUE(s.Selectable());
    s.ParamByName("N").SetAsInteger(3);
    // For a selectable procedure ExecProc opens a set of rows; the output parameters hold the
    // values of the current row and change with Next.
    s.ExecProc();
    std::vector<int> squares;
    while (!s.Eof()) {
        squares.push_back(s.ParamByName("CUADRADO").AsInteger());
        s.Next();
    }
    EXPECT_EQ(squares, (std::vector<int>{1, 4, 9}));
    // Past the end the output parameters become null, unlike the fields of a Query, which stay on
    // the last record.
    EXPECT_TRUE(s.ParamByName("CUADRADO").IsNull());

    StoredProc f;
    f.SetConnection(&conn);
    f.SetTransaction(&tra);
    f.SetStoredProcName("FALLA");
    f.Prepare();
    f.ParamByName("TEXTO").SetAsString("falló aquí");
    try {
        f.ExecProc();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Number(), 335544517);
        // The accented text goes in as a parameter and must come back readable inside the error
        // message.
        EXPECT_NE(std::string(e.what()).find("falló aquí"), std::string::npos) << e.what();
    }

    StoredProc missing;
    missing.SetConnection(&conn);
    missing.SetTransaction(&tra);
    missing.SetStoredProcName("NO_EXISTE");
    // An unknown procedure is reported by Prepare, before anything is executed.
    EXPECT_THROW(missing.Prepare(), DatabaseError);
}

TEST_F(DbAccess, ErrorsCarryTheFirebirdNumber) {
    Query q;
    // A row with ID 1 already exists, so the insert must fail, and the message must name the
    // table.
    Sql(q, "INSERT INTO PRUEBA (ID) VALUES (1)");
    try {
        q.Execute();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Number(), 335544665);
        EXPECT_NE(std::string(e.what()).find("PRUEBA"), std::string::npos) << e.what();
    }
    Query bad;
    // The misspelt keyword makes the statement itself invalid, so Open fails without returning a
    // row.
    Sql(bad, "SELEC 1 FROM RDB$DATABASE");
    try {
        bad.Open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Number(), 335544569);
    }
}

TEST_F(DbAccess, LockConflictsAndTimeout) {
    Query upd;
    Sql(upd, "UPDATE PRUEBA SET NOMBRE = 'primero' WHERE ID = 1");
    // Left uncommitted, so this transaction keeps the row locked while the second connection tries
    // to change it.
    upd.Execute();
    Connection c2;
    Attach(c2);
    Transaction t2;
    Bind(t2, c2);
    Query upd2;
    upd2.SetConnection(&c2);
    upd2.SetTransaction(&t2);
    upd2.SQL().SetText("UPDATE PRUEBA SET NOMBRE = 'segundo' WHERE ID = 1");
    try {
        // t2 was bound with nowait, so the locked row makes this fail at once; more than one
        // number is accepted for that conflict.
        upd2.Execute();
        FAIL();
    } catch (const DatabaseError& e) {
        std::intptr_t n = e.Number();
        EXPECT_TRUE(n == 335544345 || n == 335544336 || n == 335544451) << n << " " << e.what();
    }
    t2.Rollback();
    // A row that stays locked past the timeout: the engine reports an update conflict.
    Transaction t3;
    Bind(t3, c2, {"read_committed", "rec_version", "wait", "lock_timeout=1"});
    // The same query moves to a transaction that waits up to one second for the lock before it
    // fails.
    upd2.SetTransaction(&t3);
    try {
        upd2.Execute();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.HasCode(335544451)) << e.what();
    }
    t3.Rollback();
}

TEST_F(DbAccess, LockTimeoutOnATableLock) {
    // A table stability transaction keeps the table; another one waits a second for it.
    tra.Rollback();
    Bind(tra, conn, {"consistency", "wait"});
    Query upd;
    Sql(upd, "UPDATE PRUEBA SET NOMBRE = 'mío' WHERE ID = 1");
    // Starts the transaction again with the new settings and, uncommitted, keeps hold of the
    // table.
    upd.Execute();
    Connection c2;
    Attach(c2);
    Transaction t2;
    Bind(t2, c2, {"consistency", "wait", "lock_timeout=1"});
    Query sel;
    sel.SetConnection(&c2);
    sel.SetTransaction(&t2);
    // A plain count is enough to collide: a consistency transaction needs the table free of other
    // writers even to read it.
    sel.SQL().SetText("SELECT COUNT(*) FROM PRUEBA");
    try {
        sel.Open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Number(), 335544510) << e.what();
    }
}

TEST_F(DbAccess, SavepointsUndoPartOfTheWork) {
    Query q;
    Sql(q, "UPDATE PRUEBA SET NOMBRE = :N WHERE ID = 1");
    q.ParamByName("N").SetAsString("antes");
    q.Execute();
    // The savepoint stands between the two updates, so undoing it removes "después" and keeps
    // "antes". Its name is found in another case below.
    tra.StartSavepoint("Paso1");
    q.ParamByName("N").SetAsString("después");
    q.Execute();
    tra.RollbackSavepoint("PASO1");
    Query r;
    Sql(r, "SELECT NOMBRE FROM PRUEBA WHERE ID = 1");
    r.Open();
    EXPECT_EQ(r.FieldByName("NOMBRE").AsString(), "antes");
    // A name that was never set is refused with a DatabaseError.
    EXPECT_THROW(tra.RollbackSavepoint("NO_HAY"), DatabaseError);
}

TEST_F(DbAccess, TransactionsEndWithTheirConnection) {
    Query q;
    Sql(q, "SELECT ID FROM PRUEBA ORDER BY ID");
    q.Open();
    Transaction commitOnClose;
    Bind(commitOnClose, conn);
    // Decides what closing the connection does with unfinished work: this transaction is to be
    // committed.
    commitOnClose.SetDefaultCloseAction(CloseAction::Commit);
    commitOnClose.StartTransaction();
    Query u;
    u.SetConnection(&conn);
    u.SetTransaction(&commitOnClose);
    u.SQL().SetText("UPDATE PRUEBA SET NOMBRE = 'cerrado' WHERE ID = 3");
    u.Execute();
    // Closing ends both transactions and closes the open query, though none of them was told to.
    conn.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(tra.Active());
    EXPECT_FALSE(commitOnClose.Active());
    // The same connection object is opened again; tra is still bound to it and starts anew when r
    // is opened.
    Attach(conn);
    Query r;
    Sql(r, "SELECT NOMBRE FROM PRUEBA WHERE ID = 3");
    r.Open();
    // The change was never committed by hand, so finding it proves that the close did. It stays in
    // the suite's database for tests that run later.
    EXPECT_EQ(r.FieldByName("NOMBRE").AsString(), "cerrado");
    r.Close();
    // Objects freed in any order leave no dangling references.
    {
        auto c = std::make_unique<Connection>();
        Attach(*c);
        auto t = std::make_unique<Transaction>();
        Bind(*t, *c);
        Query k;
        k.SetConnection(c.get());
        k.SetTransaction(t.get());
        k.SQL().SetText("SELECT ID FROM PRUEBA");
        k.Open();
        // The transaction goes first and the query remains open; destroying the connection then
        // closes it, and opening it again throws because there is no connection left.
        t.reset();
        EXPECT_TRUE(k.Active());
        c.reset();
        EXPECT_FALSE(k.Active());
        EXPECT_THROW(k.Open(), Error);
    }
}

TEST_F(DbAccess, StatementsArePreparedOncePerConnection) {
    // Empties the cache so that the counts below start from zero.
    conn.FlushStatementCache();
    for (int i = 0; i < 3; ++i) {
        // The query is destroyed at the end of each round and its statement goes back to the
        // cache; the next round finds it by the same text, so three rounds leave one.
        Query q;
        Sql(q, "SELECT ID FROM PRUEBA WHERE ID = :ID");
        q.ParamByName("ID").SetAsInteger(i + 1);
        q.Open();
        EXPECT_EQ(q.FieldByName("ID").AsInteger(), i + 1);
    }
    EXPECT_EQ(conn.CachedStatementCount(), 1u);
    // Two queries open at once get statements of their own.
    Query a, b;
    Sql(a, "SELECT ID FROM PRUEBA WHERE ID = :ID");
    Sql(b, "SELECT ID FROM PRUEBA WHERE ID = :ID");
    a.ParamByName("ID").SetAsInteger(1);
    b.ParamByName("ID").SetAsInteger(2);
    a.Open();
    // The statement in the cache is in use by a, so b needs a second one. Sharing it would let one
    // query disturb the other.
    b.Open();
    EXPECT_EQ(a.FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("ID").AsInteger(), 2);
    a.UnPrepare();
    b.UnPrepare();
    // Released by both queries, the two statements of the same text are kept in the cache side by
    // side.
    EXPECT_EQ(conn.CachedStatementCount(), 2u);
}

TEST_F(DbAccess, ExecSqlOnTheConnection) {
    // The values fill the parameters in order, so MINIMO is 1; IDs 2 and 3 are above it, and the
    // count comes back as the result.
    Value v = conn.ExecSQL("SELECT COUNT(*) FROM PRUEBA WHERE ID > :MINIMO", {Value(1)});
    EXPECT_EQ(v.ToInt32(), 2);
    EXPECT_EQ(conn.ParamByName("MINIMO").AsInteger(), 1);
    // Afterwards the connection still holds the parameter it used and also the result, under the
    // name of its column.
    EXPECT_EQ(conn.ParamByName("COUNT").AsInteger(), 2);
}
