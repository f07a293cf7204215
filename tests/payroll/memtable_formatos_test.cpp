/*
 * Checks how the format attached to a table field turns stored values into shown text and typed
 * text back into stored values. The fixture defines the fields, sets the formats, opens the table
 * and appends a record, in that order, because formats are bound to fields on opening. The tests
 * then write through SetAsString or SetText and read the other side through DisplayText or
 * AsString. The last tests cover reopening with changed formats and formats that stop the table
 * from opening.
 */
#include <gtest/gtest.h>

#include "payroll/MemTableBrl.h"

using namespace brl;
using memtable::FieldType;

namespace {

struct Formatos : ::testing::Test {
    TbrlMemTable t;
    void SetUp() override {
        t.AddFieldDef("FORMA", FieldType::String, 1);
        t.AddFieldDef("IMPORTE", FieldType::Float);
        t.AddFieldDef("DIAS", FieldType::SmallInt);
        t.AddFieldDef("CUENTA", FieldType::String, 10);
        t.AddFieldDef("HORA", FieldType::String, 4);
        t.AddFieldDef("FOLIO", FieldType::String, 9);
        t.AddFieldDef("REF", FieldType::String, 20);
        t.AddFieldDef("FECHA", FieldType::Date);
        t.AddFieldDef("MOMENTO", FieldType::Time);
        t.AddFieldDef("TOTAL", FieldType::LargeInt);
        // The last two entries name no existing field, and one has an unknown format as well;
        // opening must pass over them without an error.
        t.SetFormatos({"FORMA={E=Efectivo;C=Cheque;T=Transferencia bancaria}", "IMPORTE=[15;2;2;N]",
                       "DIAS=[5;0;0;N]", "CUENTA=S-334", "HORA=S:22", "FOLIO=F", "REF=P", "FECHA=D",
                       "MOMENTO=T", "TOTAL=[12;0;0;N]", "NO_EXISTE=D", "OTRO=X"});
        t.Open();
        t.Append();
    }
    memtable::Field& C(const char* n) { return t.FieldByName(n); }
};

TEST_F(Formatos, ListaDeValores) {
    C("FORMA").SetAsString("C");
    EXPECT_EQ(C("FORMA").DisplayText(), "Cheque");
    C("FORMA").SetAsString("X");
    EXPECT_EQ(C("FORMA").DisplayText(), "");
    C("FORMA").SetText("Transferencia bancaria");
    EXPECT_EQ(C("FORMA").AsString(), "T");
    // SetText expects the description and stores its code, the reverse of DisplayText. A refused
    // text must leave the earlier code in place, which the last check confirms.
    try {
        C("FORMA").SetText("Tarjeta");
        FAIL() << "a text that is no description must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error en conversión de tipos para FORMA");
    }
    EXPECT_EQ(C("FORMA").AsString(), "T");
}

TEST_F(Formatos, Numeros) {
    C("IMPORTE").SetAsFloat(1234.5);
    // DisplayText groups the thousands, while Text is the form for editing and has no commas.
    EXPECT_EQ(C("IMPORTE").DisplayText(), "1,234.50");
    EXPECT_EQ(C("IMPORTE").Text(), "1234.50");
    C("IMPORTE").SetText("1234.567");
    // Typed text is rounded to the format's two decimals. Text that is no number becomes 0,
    // whereas a cleared field is null and shows nothing.
    EXPECT_DOUBLE_EQ(C("IMPORTE").AsFloat(), 1234.57);
    C("IMPORTE").SetText("doce");
    EXPECT_DOUBLE_EQ(C("IMPORTE").AsFloat(), 0);
    C("IMPORTE").Clear();
    EXPECT_EQ(C("IMPORTE").DisplayText(), "");

    struct {
        const char* texto;
        // Values outside the 16-bit range stop at its nearest end instead of wrapping around.
        int guardado;
    } dias[] = {{"40000", 32767}, {"-40000", -32768}, {"15", 15}, {"letras", 0}, {"", 0}};
    for (const auto& d : dias) {
        C("DIAS").SetText(d.texto);
        EXPECT_EQ(C("DIAS").AsInteger(), d.guardado) << d.texto;
    }
    C("TOTAL").SetText("5000000000");  // a large integer is not clamped
    EXPECT_EQ(C("TOTAL").AsLargeInt(), 5000000000LL);
}

TEST_F(Formatos, GruposDeDigitos) {
    // "S-334" means groups of 3, 3 and 4 digits joined by a hyphen. The separators are for display
    // and typing; the stored value holds just the digits.
    C("CUENTA").SetAsString("1234567890");
    EXPECT_EQ(C("CUENTA").DisplayText(), "123-456-7890");
    struct {
        const char* texto;
        const char* guardado;
    } casos[] = {
        {"123-456-7890", "1234567890"},
        {"1234567890", "1234567890"},
        {"123-456", "1234560000"},      // groups not reached become zeros
        {"12-456-7890", "0124567890"},  // a short group is padded on the left
        {"-456-7890", "0004567890"},
    };
    for (const auto& c : casos) {
        C("CUENTA").SetText(c.texto);
        EXPECT_EQ(C("CUENTA").AsString(), c.guardado) << c.texto;
    }
    C("CUENTA").SetText("   ");
    // Blank text clears the field and is not padded into a row of zeros.
    EXPECT_TRUE(C("CUENTA").IsNull());
    EXPECT_EQ(C("CUENTA").DisplayText(), "");

    C("HORA").SetAsString("0830");
    EXPECT_EQ(C("HORA").DisplayText(), "08:30");
    C("HORA").SetText("8:30");
    EXPECT_EQ(C("HORA").AsString(), "0830");
}

TEST_F(Formatos, Folios) {
    C("FOLIO").SetAsString("AB0000012");
    // A folio is stored as its letters plus the number padded with zeros to nine characters, and
    // shown without the padding. A stored value with a leading underscore shows as empty.
    EXPECT_EQ(C("FOLIO").DisplayText(), "AB12");
    C("FOLIO").SetAsString("_AB000001");
    EXPECT_EQ(C("FOLIO").DisplayText(), "");
    C("FOLIO").SetText("ab12");
    EXPECT_EQ(C("FOLIO").AsString(), "AB0000012");
    C("FOLIO").SetText("A0");  // not a folio
    EXPECT_TRUE(C("FOLIO").IsNull());

    // Format P also accepts free text and shows it as it stands, but a lone hyphen counts as
    // empty. What looks like a folio is still normalized, so "x12" becomes "X00000012". Format F,
    // in contrast, turns a text that is no folio into null.
    struct {
        const char* guardado;
        const char* muestra;
    } libres[] = {{"-", ""}, {" - ", ""}, {"texto libre", "texto libre"}, {"A00000015", "A15"}, {"_A0000001", ""}};
    for (const auto& l : libres) {
        C("REF").SetAsString(l.guardado);
        EXPECT_EQ(C("REF").DisplayText(), l.muestra) << l.guardado;
    }
    C("REF").SetText("x12");
    EXPECT_EQ(C("REF").AsString(), "X00000012");
    C("REF").SetText("sin folio");
    EXPECT_EQ(C("REF").AsString(), "sin folio");
    C("REF").SetText("  ");
    EXPECT_TRUE(C("REF").IsNull());
}

TEST_F(Formatos, FechasYHoras) {
    EXPECT_EQ(C("FECHA").DisplayText(), "");
    C("FECHA").SetAsDateTime(TDateTime::FromDate(2024, 2, 29));
    EXPECT_EQ(C("FECHA").DisplayText(), "29/feb/2024");
    C("MOMENTO").SetAsDateTime(TDateTime::FromTime(13, 5, 9));
    EXPECT_EQ(C("MOMENTO").DisplayText(), "01:05:09 PM");
    C("MOMENTO").SetAsDateTime(TDateTime::FromTime(0, 30));
    // On the 12-hour clock the hour 0 is written as 12 AM, and noon as 12 PM.
    EXPECT_EQ(C("MOMENTO").DisplayText(), "12:30:00 AM");
    C("MOMENTO").SetAsDateTime(TDateTime::FromTime(12, 0));
    EXPECT_EQ(C("MOMENTO").DisplayText(), "12:00:00 PM");
}

TEST_F(Formatos, CerrarYAbrirReconstruyeLasListas) {
    // The appended record is cancelled before the table is closed.
    t.Cancel();
    t.Close();
    // The list may be edited while the table is closed; the new descriptions take effect at the
    // next Open.
    t.Formatos()[0] = "FORMA={E=Efectivo;C=Cheque certificado}";
    t.Close();  // closing a closed table frees nothing twice
    t.Open();
    t.Append();
    C("FORMA").SetAsString("C");
    EXPECT_EQ(C("FORMA").DisplayText(), "Cheque certificado");
    t.Cancel();
    t.Close();
    t.Formatos().clear();  // without formats the fields show their own text
    t.Open();
    t.Append();
    C("FORMA").SetAsString("C");
    EXPECT_EQ(C("FORMA").DisplayText(), "C");
}

TEST(FormatosTipos, FormatoQueNoCorrespondeAlCampoImpideAbrir) {
    // Each format suits certain field types. A mismatch is found on opening, and the table must
    // then stay closed instead of being left half open.
    struct {
        FieldType tipo;
        const char* formato;
    } casos[] = {{FieldType::String, "[10;2;2;N]"}, {FieldType::Integer, "F"}, {FieldType::Float, "S-33"},
                 {FieldType::String, "D"}, {FieldType::Date, "T"}, {FieldType::Boolean, "P"}};
    for (const auto& c : casos) {
        TbrlMemTable t;
        t.AddFieldDef("A", c.tipo, 10);
        t.SetFormatos({std::string("A=") + c.formato});
        EXPECT_THROW(t.Open(), memtable::TypeCastError) << c.formato;
        EXPECT_FALSE(t.Active());
    }
    TbrlMemTable t;
    t.AddFieldDef("A", FieldType::Float);
    // Here the format suits the field but one of its numbers cannot be read, which raises a
    // different exception from a type mismatch.
    t.SetFormatos({"A=[15;x;2;N]"});
    EXPECT_THROW(t.Open(), std::invalid_argument);
}

}  // namespace
