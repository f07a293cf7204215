/*
 * Exercises an in-memory table through its cursor, edit states, indexes, filters, transactions and
 * CSV loading. The fixture builds a fresh three-row table before each of its tests, and its
 * helpers append a row or collect the keys in the order the cursor gives them. A typical test
 * changes rows through Append, Insert or Edit, field setters and Post, then compares key order,
 * row count or state. The tests of conversions, text handlers and CSV define fields of their own
 * instead.
 */
#include <gtest/gtest.h>

#include "platform/memtable/MemTable.h"
#include "support/test_env.h"

using namespace brl;
using namespace brl::memtable;

namespace {

// A table of employees: NUM (required, unique), NOMBRE, SALARIO.
struct Empleados : ::testing::Test {
    MemTable t;
    // The fields come first because the index names one of them. Rows go in last: a table that is
    // not open refuses Append, and by then the unique index is there to check each one.
    void SetUp() override {
        t.AddFieldDef("NUM", FieldType::Integer, 0, true);
        t.AddFieldDef("NOMBRE", FieldType::String, 10);
        t.AddFieldDef("SALARIO", FieldType::Float);
        t.CreateTable();
        t.AddIndex("iNum", "NUM", {.Unique = true});
        t.Open();
        Add(1, "Ana", 100.5);
        Add(2, "Beto", 200);
        Add(3, "Carla", 300);
    }
    // Values go in the order the fields were defined. The record is posted at once, so a duplicate
    // NUM throws from here while indexes are enabled.
    void Add(int num, const char* nombre, double sal) {
        t.AppendRecord({num, nombre, sal});
    }
    // Follows the active order and filter, and moves the cursor to the end; a test that needs a
    // certain record must locate it again afterwards.
    std::vector<int> Nums() {
        std::vector<int> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("NUM").AsInteger());
        return out;
    }
};

TEST_F(Empleados, CursorMovesAndEdges) {
    EXPECT_EQ(t.RecordCount(), 3);
    t.First();
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.RecNo(), 1);
    // Two moves reach the third and last record without setting Eof, so a loop that runs until Eof
    // still visits that record.
    t.Next();
    t.Next();
    EXPECT_EQ(t.FieldByName("NOMBRE").AsString(), "Carla");
    EXPECT_FALSE(t.Eof());
    t.Next();  // past the last record: the cursor stays, Eof is set
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecNo(), 3);
    t.Prior();
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_FALSE(t.Eof());
    t.Last();
    EXPECT_TRUE(t.Eof());
    // MoveBy returns the distance really moved: from record 3, five back stops at record 1, which
    // gives -2.
    EXPECT_EQ(t.MoveBy(-5), -2);
    EXPECT_TRUE(t.Bof());
    t.SetRecNo(2);
    EXPECT_EQ(t.FieldByName("NUM").AsInteger(), 2);

    // With no rows both edges hold at once and the record number is 0. Reading a field gives null,
    // but Delete throws.
    t.EmptyTable();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 0);
    EXPECT_TRUE(t.FieldByName("NUM").IsNull());
    EXPECT_THROW(t.Delete(), MemTableError);
}

TEST_F(Empleados, UniqueIndexRejectsDuplicateKeys) {
    EXPECT_THROW(Add(2, "Otro", 1), KeyViolation);  // AppendRecord cancels the failed post
    EXPECT_EQ(t.State(), DataSetState::Browse);
    EXPECT_EQ(t.RecordCount(), 3);

    // Editing a record may keep its own key but not take another's.
    ASSERT_TRUE(t.Locate("NUM", 3));
    // NUM stays 3 here, so the unique check must not take the record's own index entry for a
    // duplicate.
    t.Edit();
    t.FieldByName("NOMBRE").SetAsString("Carla M");
    t.Post();
    t.Edit();
    t.FieldByName("NUM").SetAsInteger(1);
    EXPECT_THROW(t.Post(), KeyViolation);
    EXPECT_EQ(t.State(), DataSetState::Edit);  // a failed post stays in edit until cancelled
    // Cancel goes back to the last posted values: the rejected key 1 is gone, while the name
    // posted before it stays.
    t.Cancel();
    EXPECT_EQ(t.FieldByName("NUM").AsInteger(), 3);
    EXPECT_EQ(t.FieldByName("NOMBRE").AsString(), "Carla M");
}

TEST_F(Empleados, DeferredIndexesCheckOnUpdate) {
    // While indexes are off, a second record with key 1 is accepted unchecked; the duplicate only
    // comes to light in UpdateIndexes.
    t.EnableIndexes(false);
    Add(1, "Repetido", 0);
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_THROW(t.UpdateIndexes(), KeyViolation);
    // The repeated record was appended last, so Last finds it; once it is deleted the keys are
    // unique again and the update passes.
    t.Last();
    t.Delete();
    t.EnableIndexes(true);
    EXPECT_NO_THROW(t.UpdateIndexes());
}

TEST_F(Empleados, CaseInsensitiveUniqueIndex) {
    t.AddIndex("iNombre", "NOMBRE", {.Unique = true, .CaseInsensitive = true});
    EXPECT_THROW(Add(9, "ANA", 0), KeyViolation);
    // Dora gets Ana's salary, 100.5, so that a unique index on SALARIO cannot be built from the
    // rows already present.
    Add(9, "Dora", 100.5);
    EXPECT_THROW(t.AddIndex("iSal", "SALARIO", {.Unique = true}), KeyViolation);
    Add(10, "Eva", 100.5);  // the index that failed was not kept
}

TEST_F(Empleados, RequiredFieldMustHaveValue) {
    t.Append();
    t.FieldByName("NOMBRE").SetAsString("Sin número");
    EXPECT_THROW(t.Post(), RequiredFieldError);
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(Empleados, InsertGoesBeforeCurrentAndDeleteMovesToNext) {
    t.Locate("NUM", 2);
    t.Insert();
    t.FieldByName("NUM").SetAsInteger(7);
    t.Post();
    EXPECT_EQ(Nums(), (std::vector<int>{1, 7, 2, 3}));
    // Deleting record 7 makes its successor, 2, the current one. When the last record is deleted
    // there is no successor, and the cursor falls back to the one before.
    t.Locate("NUM", 7);
    t.Delete();
    EXPECT_EQ(t.FieldByName("NUM").AsInteger(), 2);
    t.Last();
    t.Delete();
    EXPECT_EQ(t.FieldByName("NUM").AsInteger(), 2);
    EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(Empleados, OrdersByIndexAndSortOn) {
    Add(0, "Zoe", 50);
    EXPECT_EQ(Nums(), (std::vector<int>{1, 2, 3, 0}));
    t.SetIndexName("iNum");
    EXPECT_EQ(Nums(), (std::vector<int>{0, 1, 2, 3}));
    // Salaries 300, 200, 100.5 and 50 give keys 3, 2, 1, 0. The sort takes the place of the index
    // order, and the order of insertion can still be had back.
    t.SortOn("SALARIO", {.Descending = true});
    EXPECT_EQ(Nums(), (std::vector<int>{3, 2, 1, 0}));
    t.SetIndexName("");
    EXPECT_EQ(Nums(), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_THROW(t.SetIndexName("iNoExiste"), MemTableError);
}

TEST_F(Empleados, FilterShowsAcceptedRecordsOnly) {
    // The handler gets the table itself and reads the record under test through its fields: 100.5
    // is refused, 200 and 300 pass.
    t.SetOnFilterRecord([](MemTable& m) { return m.FieldByName("SALARIO").AsFloat() > 150; });
    t.SetFiltered(true);
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(Nums(), (std::vector<int>{2, 3}));
    // Locate searches only the records the filter accepts, so Ana is not found though she is still
    // stored.
    EXPECT_FALSE(t.Locate("NUM", 1));
    Add(4, "Dora", 10);  // posted, but filtered out
    EXPECT_EQ(t.RecordCount(), 2);
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 4);
}

TEST_F(Empleados, LocateByFieldsWithOptions) {
    t.Last();
    EXPECT_TRUE(t.Locate("NUM;NOMBRE", {2, "Beto"}));
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_FALSE(t.Locate("NUM;NOMBRE", {2, "beto"}));
    EXPECT_EQ(t.RecNo(), 2);  // not found: the cursor stays
    // With both options "car" matches the start of "Carla" in any letter case.
    EXPECT_TRUE(t.Locate("NOMBRE", Value("car"), {.CaseInsensitive = true, .PartialKey = true}));
    EXPECT_EQ(t.FieldByName("NUM").AsInteger(), 3);
    EXPECT_TRUE(t.Locate("SALARIO", 100.5));
    EXPECT_EQ(t.RecNo(), 1);
    // A value that cannot become the field's type throws instead of counting as not found; so does
    // a list with fewer values than fields.
    EXPECT_THROW(t.Locate("NUM", Value("dos")), ConversionError);
    EXPECT_THROW(t.Locate("NUM;NOMBRE", std::vector<Value>{1}), MemTableError);
}

TEST_F(Empleados, RollbackRestoresRows) {
    // One transaction covers an append, an edit and a delete, so the rollback has to remove a row,
    // restore a value and bring a row back in its old place.
    t.StartTransaction();
    EXPECT_EQ(t.TransactionLevel(), 1);
    Add(4, "Dora", 400);
    t.Locate("NUM", 1);
    t.Edit();
    t.FieldByName("SALARIO").SetAsFloat(999);
    t.Post();
    t.Locate("NUM", 2);
    t.Delete();
    EXPECT_EQ(Nums(), (std::vector<int>{1, 3, 4}));
    t.Rollback();
    EXPECT_EQ(t.TransactionLevel(), 0);
    EXPECT_EQ(Nums(), (std::vector<int>{1, 2, 3}));
    t.Locate("NUM", 1);
    EXPECT_DOUBLE_EQ(t.FieldByName("SALARIO").AsFloat(), 100.5);

    // Nested: the inner level is committed into the outer one, which is rolled back.
    t.StartTransaction();
    t.EmptyTable();
    t.StartTransaction();
    Add(5, "Eva", 1);
    // The inner commit only lowers the level from 2 to 1. Its row 5 is visible but still belongs
    // to the outer transaction, whose rollback also undoes the EmptyTable.
    t.Commit();
    EXPECT_EQ(t.TransactionLevel(), 1);
    EXPECT_EQ(Nums(), (std::vector<int>{5}));
    t.Rollback();
    EXPECT_EQ(Nums(), (std::vector<int>{1, 2, 3}));

    // A pending edit is dropped by the rollback.
    t.StartTransaction();
    t.Edit();
    t.FieldByName("NUM").SetAsInteger(50);
    t.Rollback();
    EXPECT_EQ(t.State(), DataSetState::Browse);
    EXPECT_EQ(Nums(), (std::vector<int>{1, 2, 3}));
    t.Rollback();  // no transaction: nothing happens
    t.Commit();
}

TEST_F(Empleados, CommitKeepsChanges) {
    t.StartTransaction();
    Add(4, "Dora", 400);
    t.Commit();
    // The commit closed the only level, so this rollback has nothing to undo and the fourth row
    // stays.
    t.Rollback();
    EXPECT_EQ(t.RecordCount(), 4);
}

TEST_F(Empleados, CloseDiscardsRowsAndClosedTableRefusesAccess) {
    // Closing drops the rows but keeps the field and index definitions, so the table can be opened
    // again without defining them anew.
    t.Close();
    EXPECT_FALSE(t.Active());
    EXPECT_THROW(t.FieldByName("NUM").AsInteger(), MemTableError);
    EXPECT_THROW(t.Append(), MemTableError);
    t.Open();
    EXPECT_TRUE(t.IsEmpty());
    Add(1, "Ana", 1);
    EXPECT_THROW(Add(1, "Ana", 1), KeyViolation);  // indexes survive the reopen
}

TEST(MemTableFields, ConversionsByFieldType) {
    MemTable t;
    t.AddFieldDef("S", FieldType::String, 4);
    t.AddFieldDef("SI", FieldType::SmallInt);
    t.AddFieldDef("I", FieldType::Integer);
    t.AddFieldDef("F", FieldType::Float);
    t.AddFieldDef("D", FieldType::Date);
    t.AddFieldDef("DT", FieldType::DateTime);
    t.AddFieldDef("B", FieldType::Boolean);
    t.Open();
    t.Append();
    auto& s = t.FieldByName("s");  // names ignore letter case
    s.SetAsString("ñandú");
    EXPECT_EQ(s.AsString(), "ñand");  // cut to 4 characters, not bytes
    // 40000 is beyond the 32767 a 16-bit integer can hold; the setter throws rather than wrapping
    // the value.
    EXPECT_THROW(t.FieldByName("SI").SetAsInteger(40000), ConversionError);
    EXPECT_THROW(t.FieldByName("I").SetAsString("12a"), ConversionError);
    // Blanks around a number are ignored, while a trailing letter, as in "12a", is an error.
    t.FieldByName("I").SetAsString(" 42 ");
    EXPECT_EQ(t.FieldByName("I").AsInteger(), 42);
    t.FieldByName("I").SetAsString("");
    EXPECT_TRUE(t.FieldByName("I").IsNull());
    // In binary floating point this sum is slightly more than 0.3; the text form rounds that
    // remainder away.
    t.FieldByName("F").SetAsFloat(0.1 + 0.2);
    EXPECT_EQ(t.FieldByName("F").AsString(), "0.3");
    t.FieldByName("F").SetAsString("1234.5");
    EXPECT_DOUBLE_EQ(t.FieldByName("F").AsFloat(), 1234.5);
    // A Date field keeps only the day, so the 13:30 is dropped on assignment.
    t.FieldByName("D").SetAsDateTime(TDateTime::FromDateTime(2024, 2, 29, 13, 30));
    EXPECT_EQ(t.FieldByName("D").AsDateTime(), TDateTime::FromDate(2024, 2, 29));
    EXPECT_EQ(t.FieldByName("D").AsString(), "29/02/2024");
    t.FieldByName("DT").SetAsString("01/03/2024 08:15");
    EXPECT_EQ(t.FieldByName("DT").AsDateTime(), TDateTime::FromDateTime(2024, 3, 1, 8, 15));
    t.FieldByName("B").SetAsString("S");
    EXPECT_TRUE(t.FieldByName("B").AsBoolean());
    EXPECT_THROW(t.FieldByName("B").SetAsString("quizá"), ConversionError);
    t.Post();
    EXPECT_THROW(t.FieldByName("I").SetAsInteger(1), MemTableError);  // not editing
    EXPECT_THROW(t.FieldByName("NOEXISTE"), MemTableError);
}

TEST(MemTableFields, TextHandlersAreUsedForTextAndDisplayText) {
    MemTable t;
    t.AddFieldDef("C", FieldType::String, 1);
    t.Open();
    auto& c = t.FieldByName("C");
    // The flag tells DisplayText from Text. AsString bypasses the handler, which is why the
    // handler can call it without calling itself.
    c.OnGetText = [](const Field& f, bool display) { return (display ? "D:" : "E:") + f.AsString(); };
    // Stores through SetAsString, since SetText would come back to this handler. "Sí" begins with
    // "S" and is stored as "S".
    c.OnSetText = [](Field& f, std::string_view v) { f.SetAsString(v.substr(0, 1) == "S" ? "S" : "N"); };
    t.Append();
    c.SetText("Sí");
    t.Post();
    EXPECT_EQ(c.AsString(), "S");
    EXPECT_EQ(c.Text(), "E:S");
    EXPECT_EQ(c.DisplayText(), "D:S");
}

TEST(MemTableCsv, LoadsDelimitedRecords) {
    MemTable t;
    t.AddFieldDef("CLAVE", FieldType::String, 4);
    t.AddFieldDef("NOMBRE", FieldType::String, 50);
    t.AddFieldDef("RAZON_SOCIAL", FieldType::String, 150);
    t.Open();
    // Records end at the CR alone, yet the LF after it must not end up in the next key, and the
    // blank line must not add a record. With no quote character, the quotes around "Obras" are
    // plain text.
    CsvFormat fmt{.FieldDelimiter = '|', .RecordDelimiter = "\r", .Quote = '\0'};
    // Windows-1252 bytes, CR LF line ends, a last record without a line end.
    std::string data = "002|BANAMEX|Banco Nacional de M\xe9xico\r\n006|BANCOMEXT|\r\n\r\n009|BANOBRAS|Banco \"Obras\"";
    t.LoadFromCsvText(data, fmt);
    EXPECT_EQ(t.RecordCount(), 3);
    ASSERT_TRUE(t.Locate("CLAVE", Value("002")));
    EXPECT_EQ(t.FieldByName("RAZON_SOCIAL").AsString(), "Banco Nacional de México");
    ASSERT_TRUE(t.Locate("CLAVE", Value("006")));
    EXPECT_TRUE(t.FieldByName("RAZON_SOCIAL").IsNull());
    ASSERT_TRUE(t.Locate("CLAVE", Value("009")));
    EXPECT_EQ(t.FieldByName("RAZON_SOCIAL").AsString(), "Banco \"Obras\"");

    // Reloading replaces the rows; quoted fields may hold delimiters.
    CsvFormat named{.FieldDelimiter = ',', .RecordDelimiter = "\n", .Quote = '"', .FirstLineNames = true,
                    .AnsiText = false};
    // Columns are matched to fields by the names in the first line, not by position: CLAVE comes
    // second here, and OTRA, which has no field, is skipped. A doubled quote inside a quoted field
    // stands for one.
    t.LoadFromCsvText("NOMBRE,CLAVE,OTRA\n\"Uno, dos\",1,x\n\"Tres \"\"3\"\"\",3,y\n", named);
    EXPECT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName("CLAVE").AsString(), "1");
    EXPECT_EQ(t.FieldByName("NOMBRE").AsString(), "Uno, dos");
    t.Next();
    EXPECT_EQ(t.FieldByName("NOMBRE").AsString(), "Tres \"3\"");
}

TEST(MemTableCsv, MissingFileIsAnError) {
    MemTable t;
    t.AddFieldDef("A", FieldType::String, 4);
    t.Open();
    brl::test::TempDir dir;
    EXPECT_THROW(t.LoadFromCsvFile(dir / "no-existe.txt", CsvFormat{}), MemTableError);
}

}  // namespace
