// Typed fields and field collections of the addenda.
#include <gtest/gtest.h>

#include "cfdi/documents/ColeccionesCamposBrl.h"
#include "cfdi/documents/ReceptorCfdBrl.h"
#include "cfdi_test_util.h"
#include "common/RegistryBrl.h"

namespace brl {
namespace {

using namespace cfditest;

std::unique_ptr<TbrlCampo> Campo(const std::string& nombre, const std::string& tipo) {
    auto c = std::make_unique<TbrlCampo>();
    c->SetNombre(nombre);
    c->SetTipo(tipo);
    return c;
}

TEST(Campo, TypeLettersAndTypedAccess) {
    TbrlCampo c;
    EsperaError([&] { c.SetTipo(""); }, "Error en TbrlCampo: tipo de campo desconocido");
    EsperaError([&] { c.SetTipo("X"); }, "Error en TbrlCampo: tipo de campo desconocido");
    // The type has to be set before any text, because SetStringValue reads the text by type.
    EsperaError([&] { c.SetStringValue("1"); }, "Error en TbrlCampo: tipo de campo no asignado");
    EsperaError([&] { c.AsString(); }, "Error en TbrlCampo: el campo no es tipo SM");
    // SX passes SetTipo although X alone does not, and both letters are kept. AsString still
    // refuses the field, so being accepted as a type is not enough for text access.
    c.SetTipo("SX");
    EXPECT_EQ(c.Tipo(), "SX");
    EsperaError([&] { c.AsString(); }, "Error en TbrlCampo: el campo no es tipo SM");
    c.SetTipo("I");
    EsperaError([&] { c.AsFloat(); }, "Error en TbrlCampo: el campo no es tipo D");
    EsperaError([&] { c.AsDate(); }, "Error en TbrlCampo: el campo no es tipo F");
    EXPECT_TRUE(c.ListaEstricta());
}

// A field keeps the text it was given apart from the value read from it. Text that cannot be read
// sets ValorErroneo instead of throwing, so callers have to ask for it.
TEST(Campo, TextsReadByType) {
    auto moneda = Campo("M", "C");
    // Blanks, the peso sign and commas are skipped to get 1234.5, yet StringValue gives back the
    // original text, blanks included.
    moneda->SetStringValue(" $1,234.50 ");
    EXPECT_FALSE(moneda->ValorErroneo());
    EXPECT_DOUBLE_EQ(moneda->AsCurrency(), 1234.5);
    EXPECT_EQ(moneda->StringValue(), " $1,234.50 ");
    // Setting a number writes the text anew: -1234567.891 is rounded to two decimals, grouped by
    // thousands, and the sign goes before the $.
    moneda->SetAsCurrency(-1234567.891);
    EXPECT_EQ(moneda->StringValue(), "-$1,234,567.89");

    auto entero = Campo("E", "I");
    entero->SetStringValue("1,000");  // commas only go for reals and money
    EXPECT_TRUE(entero->ValorErroneo());
    EXPECT_FALSE(entero->Asignado());
    EXPECT_EQ(entero->StringValue(), "1,000");
    entero->SetStringValue(" 42 ");
    EXPECT_EQ(entero->AsInteger(), 42);
    entero->SetStringValue("abc");
    EXPECT_TRUE(entero->ValorErroneo());
    EXPECT_EQ(entero->AsInteger(), 42);  // the value stays
    entero->SetStringValue("");
    EXPECT_FALSE(entero->Asignado());    // cleared, not 0
    entero->SetStringValue("   ");
    EXPECT_EQ(entero->AsInteger(), 0);   // blanks only read as 0

    auto real = Campo("R", "D");
    real->SetAsFloat(2.5);
    EXPECT_EQ(real->StringValue(), "2.5");
    // For reals a blank inside the number is dropped too, so "1 000.25" reads as 1000.25.
    real->SetStringValue("1 000.25");
    EXPECT_DOUBLE_EQ(real->AsFloat(), 1000.25);

    auto fecha = Campo("F", "F");
    fecha->SetFormatoFecha("DD/MM/AAAA");
    // The rejected format must leave the earlier one in force: the date set next still comes out
    // as DD/MM/AAAA.
    EsperaError([&] { fecha->SetFormatoFecha("XX"); }, "Error en TbrlCampo: formato de fecha incorrecto.");
    fecha->SetAsDate(TDateTime::FromDate(2024, 2, 29));
    EXPECT_EQ(fecha->StringValue(), "29/02/2024");
    // The text fits the format, but February has no day 31, so the calendar is checked and not
    // just the shape.
    fecha->SetStringValue("31/02/2024");
    EXPECT_TRUE(fecha->ValorErroneo());

    auto hora = Campo("H", "T");
    hora->SetAsTime(TDateTime::FromTime(10, 5, 7, 123));
    EXPECT_EQ(hora->StringValue(), "10:05:07.123");
    // Milliseconds are padded to three digits: 5 gives .005, since .5 would mean half a second.
    hora->SetAsTime(TDateTime::FromTime(10, 5, 7, 5));
    EXPECT_EQ(hora->StringValue(), "10:05:07.005");
    EXPECT_FALSE(hora->ValorErroneo());
    // Seconds may be left out, but the hour must exist: 23:59 is read and 25:00 is flagged.
    hora->SetStringValue("23:59");
    EXPECT_FALSE(hora->ValorErroneo());
    hora->SetStringValue("25:00");
    EXPECT_TRUE(hora->ValorErroneo());
}

TEST(Campo, MemoLineSeparator) {
    auto m = Campo("N", "M");
    m->SetSeparadorLineas("|");
    // Both \r\n and a lone \n count as a line break. StringValue joins the lines with the
    // separator, while AsMemo gives them back with \r\n throughout.
    m->SetAsString("uno\r\ndos\ntres");
    EXPECT_EQ(m->StringValue(), "uno|dos|tres");
    EXPECT_EQ(m->AsMemo(), "uno\r\ndos\r\ntres");
    // With an empty separator the lines are joined with nothing between them, so the breaks no
    // longer show in StringValue.
    m->SetSeparadorLineas("");
    m->SetAsMemo("a\nb");
    EXPECT_EQ(m->StringValue(), "ab");
}

TEST(Campo, ValueList) {
    auto c = Campo("L", "S");
    EXPECT_FALSE(c->TieneListaValores());
    // The description comes first and the value second. An entry with an empty value uses its
    // description as the value, which is why "Sin valor" counts as listed further down.
    c->AgregaValorLista("Uno", "1");
    c->AgregaValorLista("Sin valor", "");
    EXPECT_TRUE(c->TieneListaValores());
    c->SetStringValue("1");
    EXPECT_TRUE(c->ValorEnLista());
    EXPECT_EQ(c->DescOfValue(), "Uno");
    c->SetStringValue("Sin valor");
    EXPECT_TRUE(c->ValorEnLista());
    // A value outside the list is still stored. ValorEnLista reports it, and DescOfValue falls
    // back to the value itself.
    c->SetStringValue("9");
    EXPECT_FALSE(c->ValorEnLista());
    EXPECT_EQ(c->DescOfValue(), "9");
    c->AsignarValorFromDesc("Uno");
    EXPECT_EQ(c->StringValue(), "1");
    c->AsignarValorFromDesc("Sin valor");
    EXPECT_EQ(c->StringValue(), "Sin valor");
    // The copy carries the name, the value and both list entries.
    auto otro = c->Clone();
    EXPECT_EQ(otro->Nombre(), "L");
    EXPECT_EQ(otro->StringValue(), "Sin valor");
    ASSERT_NE(otro->ListaValores(), nullptr);
    EXPECT_EQ(otro->ListaValores()->size(), 2u);
    auto entero = Campo("E", "I");
    EsperaError([&] { entero->CopyValue(*c); }, "Error en TbrlCampo.CopyValue: Tipos incompatibles.");
}

TEST(ColeccionCampos, NamesInitialValuesAndText) {
    TbrlColeccionCampos col;
    col.AddCampo(Campo("RFC", "S"));
    auto segundo = Campo("RFC", "S");
    EsperaError([&] { col.AddCampo(std::move(segundo)); },
                "Error en TbrlColeccionCampos.AddCampo: El campo RFC ya existe.");
    // std::move is only a cast, so the pointer is still set if AddCampo checks the name before
    // taking the field. A rejected field therefore stays with the caller.
    EXPECT_NE(segundo, nullptr);
    // Field names are case-sensitive, unlike the names of the collections in
    // TbrlColeccionesCampos.
    EXPECT_EQ(col.GetCampo("rfc"), nullptr);
    TbrlCampo& clave = col.AddCampo(Campo("CLAVE", "S"));
    // The text after the colon is used only when the field has no value yet: the first InitCampos
    // gives 0001, the second leaves 0042 alone.
    clave.SetValorInicial("@VALOR_ANT:0001");
    TbrlCampo& hoy = col.AddCampo(Campo("HOY", "F"));
    hoy.SetFormatoFecha("DD/MM/AAAA");
    hoy.SetValorInicial("@TODAY");
    TbrlCampo& no = col.AddCampo(Campo("NO", "S"));
    // @NOW gives nothing for an S field, and InitCampos also drops the "x" set before, so the
    // field ends up unassigned.
    no.SetValorInicial("@NOW");
    no.SetStringValue("x");
    col.InitCampos();
    EXPECT_EQ(clave.StringValue(), "0001");
    EXPECT_EQ(hoy.AsDate().Serial(), TDateTime::Today().Serial());
    EXPECT_FALSE(no.Asignado());
    clave.SetStringValue("0042");
    col.InitCampos();
    EXPECT_EQ(clave.StringValue(), "0042");  // a value already there is kept

    // The fields come out in the order they were added. The first 20 characters are 6 for RFC, 12
    // for CLAVE and the start of HOY, which stops short of the date that changes daily.
    EXPECT_EQ(col.GetCamposAsParamsText().substr(0, 20), "RFC=\r\nCLAVE=0042\r\nHO");
    // A name that is not in the collection is skipped: OTRO adds no field and the count stays at
    // 4.
    col.SetCamposFromParamsText("RFC=AAA010101AAA\r\nOTRO=1\r\n");
    EXPECT_EQ(col.GetCampo("RFC")->StringValue(), "AAA010101AAA");
    EXPECT_EQ(col.Count(), 4);
    col.GetCampo("RFC")->SetObligatorio(true);
    EXPECT_TRUE(col.ValidaCamposReq());
    // Clearing removes the values but not the fields or the required mark, so RFC now fails the
    // check.
    col.ClearCampos();
    EXPECT_FALSE(col.ValidaCamposReq());
    EXPECT_FALSE(col.TieneValores());

    TbrlColeccionCampos mala;
    TbrlCampo& entero = mala.AddCampo(Campo("N", "I"));
    entero.SetValorInicial("no es número");
    EsperaError([&] { mala.InitCampos(); }, "Error en TbrlColeccionCampos: Valor inicial incorrecto.");

    auto it = col.CreateIterador();
    int n = 0;
    while (it->HasNext()) n += it->Next() != nullptr;
    EXPECT_EQ(n, 4);
}

TEST(ColeccionCampos, FromAnotherCollectionAndRegistryChecks) {
    TbrlColeccionCampos a, b;
    a.AddCampo(Campo("X", "S")).SetStringValue("a");
    a.AddCampo(Campo("Y", "I")).SetStringValue("1");
    b.AddCampo(Campo("X", "S")).SetStringValue("b");
    // Y has the same name in both collections but another type, so the copy below must pass over
    // it and leave the 1 in place.
    b.AddCampo(Campo("Y", "S")).SetStringValue("otro tipo");
    b.AddCampo(Campo("Z", "S")).SetStringValue("z");
    EsperaError([&] { a.SetCamposFromCollection(b, false, false); },
                "Error en TbrlColeccionCampos.SetCamposFromCollection: ambos parámetros AgregarInexistentes y "
                "ModificarExistentes no deben ser false.");
    // The second argument allows adding missing fields and the third changing existing ones. Here
    // X changes and Z is not added; the next call does the reverse.
    a.SetCamposFromCollection(b, false, true);
    EXPECT_EQ(a.GetCampo("X")->StringValue(), "b");
    EXPECT_EQ(a.GetCampo("Y")->StringValue(), "1");
    EXPECT_EQ(a.GetCampo("Z"), nullptr);
    a.SetCamposFromCollection(b, true, false);
    ASSERT_NE(a.GetCampo("Z"), nullptr);
    EXPECT_EQ(a.GetCampo("Z")->StringValue(), "z");

    EsperaError([&] { a.Guardar(); },
                "Error en TbrlColeccionCampos.Guardar: No se ha asignado un objeto Registry a la lista.");
    EsperaError([&] { a.Recuperar(); },
                "Error en TbrlColeccionCampos.Recuperar: No se ha asignado un objeto Registry a la lista.");
    EsperaError([&] { a.Eliminar(); },
                "Error en TbrlColeccionCampos.Eliminar: No se ha asignado un objeto Registry a la lista.");
    // A key the registry cannot open is an error, not a silent success.
    TbrlRegistry reg;
    a.SetRegistry(&reg);
    a.SetLlave("Addendas\\\\Cliente");
    EsperaError([&] { a.Guardar(); },
                "Error en TbrlColeccionCampos.Guardar: No se pudo abrir la llave Addendas\\\\Cliente del Registry.");

    TbrlColeccionesCampos cols;
    cols.AgregaCampo("Addenda", Campo("A", "S"));
    EXPECT_EQ(cols.GetColeccionCampos("ADDENDA", false), cols.GetColeccionCampos("addenda", false));
    EXPECT_EQ(cols.GetColeccionCampos("otra", false), nullptr);
    // With true the missing collection is created, which brings the count to 2. The lookups with
    // false add nothing.
    EXPECT_NE(cols.GetColeccionCampos("otra", true), nullptr);
    EXPECT_EQ(cols.Count(), 2);
}

TEST(ReceptorCfd, NamespacesAndSender) {
    TbrlReceptorCfd r;
    EXPECT_FALSE(r.EnvioEspecial());
    r.AddNameSpace("x", "http://x", "http://x/x.xsd");
    // A repeated namespace is kept twice, not merged, and both lists grow together.
    r.AddNameSpace("x", "http://x", "http://x/x.xsd");
    EXPECT_EQ(r.NameSpaces(), (std::vector<std::string>{"xmlns:x=\"http://x\"", "xmlns:x=\"http://x\""}));
    EXPECT_EQ(r.SchemaLocations(), (std::vector<std::string>{"http://x http://x/x.xsd", "http://x http://x/x.xsd"}));
    r.ClearNamespace();
    EXPECT_TRUE(r.NameSpaces().empty());
    EXPECT_TRUE(r.SchemaLocations().empty());
    std::string desc = "d", texto = "t";
    // Without a sender Envia throws before it touches desc and texto.
    EsperaError([&] { r.Envia("<x/>", "", "", desc, texto); }, "Error: No se ha asignado aún un CfdSender.");
    EXPECT_EQ(desc, "d");
    EXPECT_EQ(texto, "t");
    // The base sender has no channel: it reports a failure, never a success.
    TbrlCfdSender s;
    r.SetCfdSender(&s);
    EXPECT_TRUE(r.EnvioEspecial());
    EXPECT_FALSE(r.Envia("<x/>", "", "", desc, texto));
    EXPECT_EQ(desc, "No hay un canal de envío implementado para este receptor.");
    EXPECT_EQ(texto, "t");
}

}  // namespace
}  // namespace brl
