// The table model over an in-memory table: rows, columns, display texts, headers, and the
// table's current record left in place.
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/memtable/MemTable.h"
#include "platform/ui/DatasetModels.h"

using namespace brl;

namespace {

TEST(DatasetModels, MemTableRowsAndColumns) {
    memtable::MemTable t;
    t.FieldDefs() = {{"CLAVE", memtable::FieldType::Integer}, {"NOMBRE", memtable::FieldType::String, 20}};
    t.CreateTable();
    t.Open();
    t.AppendRecord({1, "Ana"});
    t.AppendRecord({2, "Luis"});
    t.AppendRecord({3, nullptr});
    t.SetRecNo(2);
    ui::MemTableModel todos(t);
    EXPECT_EQ(todos.rowCount(), 3);
    EXPECT_EQ(todos.columnCount(), 2);
    EXPECT_EQ(todos.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "NOMBRE");
    EXPECT_EQ(todos.data(todos.index(0, 1), Qt::DisplayRole).toString().toStdString(), "Ana");
    EXPECT_EQ(todos.data(todos.index(2, 0), Qt::DisplayRole).toString().toStdString(), "3");
    EXPECT_EQ(todos.data(todos.index(2, 1), Qt::DisplayRole).toString().toStdString(), "");
    EXPECT_EQ(t.RecNo(), 2);

    ui::MemTableModel uno(t, {"NOMBRE"});
    EXPECT_EQ(uno.columnCount(), 1);
    EXPECT_EQ(uno.data(uno.index(1, 0), Qt::DisplayRole).toString().toStdString(), "Luis");
    t.Close();
    EXPECT_EQ(uno.rowCount(), 0);
}

// A cell whose text cannot be read (the view paints it, nobody is told) shows empty,
// and the table's current record stays.
TEST(DatasetModels, ACellThatCannotBeReadShowsEmpty) {
    memtable::MemTable t;
    t.FieldDefs() = {{"CLAVE", memtable::FieldType::Integer}};
    t.CreateTable();
    t.Open();
    t.AppendRecord({1});
    t.AppendRecord({2});
    t.GetField(0).OnGetText = [](const memtable::Field& f, bool) -> std::string {
        if (f.AsInteger() == 2) throw std::runtime_error("formato roto");
        return "uno";
    };
    t.SetRecNo(1);
    ui::MemTableModel m(t);
    EXPECT_EQ(m.data(m.index(0, 0), Qt::DisplayRole).toString().toStdString(), "uno");
    EXPECT_EQ(m.data(m.index(1, 0), Qt::DisplayRole).toString().toStdString(), "");
    EXPECT_EQ(t.RecNo(), 1);
}

// A pending record the table cannot post (painting a cell moves the cursor, which
// posts first): the cell shows empty, nothing escapes the view's painting, and the
// record stays pending with what was typed.
TEST(DatasetModels, APendingRecordThatCannotBePostedLeavesTheCellsEmpty) {
    const struct {
        const char* caso;
        bool inserta;  // a new record, else a change of record 2
        memtable::DataSetState estado;
    } casos[] = {
        {"a new record lacking a required field", true, memtable::DataSetState::Insert},
        {"a change to a key already taken", false, memtable::DataSetState::Edit},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        memtable::MemTable t;
        t.FieldDefs() = {{"CLAVE", memtable::FieldType::Integer, 0, true}, {"NOMBRE", memtable::FieldType::String, 20}};
        t.CreateTable();
        t.AddIndex("iClave", "CLAVE", {true});
        t.Open();
        t.AppendRecord({1, "Ana"});
        t.AppendRecord({2, "Luis"});
        t.SetRecNo(2);
        if (c.inserta) {
            t.Append();
            t.FieldByName("NOMBRE").SetAsString("Eva");
        } else {
            t.Edit();
            t.FieldByName("CLAVE").SetAsInteger(1);
        }
        ui::MemTableModel m(t);
        QVariant v;
        EXPECT_NO_THROW(v = m.data(m.index(0, 1), Qt::DisplayRole));
        EXPECT_EQ(v.toString().toStdString(), "");
        EXPECT_EQ(t.State(), c.estado);
        EXPECT_EQ(t.FieldByName(c.inserta ? "NOMBRE" : "CLAVE").AsString(), c.inserta ? "Eva" : "1");
        // Once it can be posted, it is, and the cells read again.
        t.FieldByName("CLAVE").SetAsInteger(3);
        t.Post();
        EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString().toStdString(), "Ana");
    }
}

}  // namespace
