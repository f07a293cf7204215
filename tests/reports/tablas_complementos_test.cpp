// The complement print tables: what a load leaves in the tables, what makes it fail,
// and the complement text rebuilt from them.
#include <gtest/gtest.h>

#include "reports/ComplSatCartaPorteDatasetsBrl.h"
#include "reports/ComplSatIneDatasetsBrl.h"
#include "reports/ComplSatNotariosDatasetsBrl.h"
#include "reports/ComplSatServParcialesConstDatasetsBrl.h"
#include "support/EsquemasSat.h"
#include "support/test_env.h"

namespace brl::reports {
namespace {

std::string Muestra(const std::string& archivo) {
    return test::ReadFile(test::TestDataDir() / "cfdi" / "samples40" / archivo);
}

// The element Nombre of a sample with its prefix declared on it.
std::string ElementoDe(const std::string& archivo, const std::string& nombre, const std::string& uri) {
    // Cuts from the first opening tag to the end of the first closing tag. A missing tag throws,
    // so the test fails with the element's name and not with an odd parse error.
    std::string x = Muestra(archivo);
    auto ini = x.find("<" + nombre), fin = x.find("</" + nombre + ">");
    if (ini == std::string::npos || fin == std::string::npos) throw std::runtime_error("sin " + nombre);
    // The 3 counts the "</" and ">" around the name: for a name of 10 characters the closing tag
    // is 13 long.
    std::string e = x.substr(ini, fin + nombre.size() + 3 - ini);
    // The declaration goes right behind "<" and the name. The prefix is what stands before the
    // colon, so cartaporte20:CartaPorte gets xmlns:cartaporte20. The cut-out element needs it
    // because a declaration on an outer element is lost with the cut.
    return e.insert(nombre.size() + 1, " xmlns:" + nombre.substr(0, nombre.find(':')) + "=\"" + uri + "\"");
}

// Rows of the table, every field's text joined by "|", one row per entry.
std::vector<std::string> Filas(TbrlMemTable& t) {
    std::vector<std::string> r;
    // A closed table gives no rows, just as an open empty one does. Tests that must tell them
    // apart ask Active() as well.
    if (!t.Active()) return r;
    // This walks the table's own cursor and leaves it at the end, so code that reads fields of a
    // certain row afterwards has to position the table again.
    for (t.First(); !t.Eof(); t.Next()) {
        std::string f;
        for (int i = 0; i < t.FieldCount(); ++i) f += (i ? "|" : "") + t.GetField(i).AsString();
        r.push_back(f);
    }
    return r;
}

// Builds a notary complement in which the date, the amount and the sellers vary and the rest is
// fixed. The sellers' block has to be a complete DatosEnajenante element, as it is pasted in
// between the notary and the buyer.
std::string Notarios(const std::string& fecha, const std::string& monto, const std::string& enajenantes) {
    return "<notariospublicos:NotariosPublicos xmlns:notariospublicos=\"http://www.sat.gob.mx/notariospublicos\" "
           "Version=\"1.0\"><notariospublicos:DescInmuebles><notariospublicos:DescInmueble TipoInmueble=\"03\" "
           "Calle=\"Juárez\" Municipio=\"Monterrey\" Estado=\"19\" Pais=\"MEX\" CodigoPostal=\"64000\"/>"
           "</notariospublicos:DescInmuebles><notariospublicos:DatosOperacion NumInstrumentoNotarial=\"17\" "
           "FechaInstNotarial=\"" + fecha + "\" MontoOperacion=\"" + monto + "\" Subtotal=\"10\" IVA=\"1.6\"/>"
           "<notariospublicos:DatosNotario CURP=\"LIGJ840811HNLMRS02\" NumNotaria=\"5\" EntidadFederativa=\"19\"/>" +
           enajenantes +
           "<notariospublicos:DatosAdquiriente CoproSocConyugalE=\"No\"><notariospublicos:DatosUnAdquiriente "
           "Nombre=\"Ana\" RFC=\"XAXX010101000\"/></notariospublicos:DatosAdquiriente>"
           "</notariospublicos:NotariosPublicos>";
}

// A single seller with two details that the load changes: the blanks around the surname are
// trimmed, and the share of 40 is tabulated as 100.
const std::string kUnEnajenante =
    "<notariospublicos:DatosEnajenante CoproSocConyugalE=\"No\"><notariospublicos:DatosUnEnajenante Nombre=\"Luis\" "
    "ApellidoPaterno=\" Pérez \" RFC=\"PELL800101AB1\" CURP=\"PELL800101HNLRSS09\" Porcentaje=\"40\"/>"
    "</notariospublicos:DatosEnajenante>";
// Three sellers in joint ownership whose shares have up to five decimals, to show the rounding to
// four: 33.33333 becomes 33.3333 and 16.66667 becomes 16.6667.
const std::string kTresEnajenantes =
    "<notariospublicos:DatosEnajenante CoproSocConyugalE=\"Si\"><notariospublicos:DatosEnajenantesCopSC>"
    "<notariospublicos:DatosEnajenanteCopSC Nombre=\"A\" RFC=\"AAA010101AAA\" Porcentaje=\"50\"/>"
    "<notariospublicos:DatosEnajenanteCopSC Nombre=\"B\" RFC=\"BBB010101AAA\" Porcentaje=\"33.33333\"/>"
    "<notariospublicos:DatosEnajenanteCopSC Nombre=\"C\" RFC=\"CCC010101AAA\" Porcentaje=\"16.66667\"/>"
    "</notariospublicos:DatosEnajenantesCopSC></notariospublicos:DatosEnajenante>";

TEST(TablasComplementos, NuevasYVacias) {
    TbrlComplSatNotariosDatasets n;
    TbrlComplSatIneDatasets i;
    TbrlComplSatServParcialesConstDatasets s;
    TbrlComplSatCartaPorteDatasets c;
    // Loading an empty text is no error: it opens the tables without rows and leaves Loaded()
    // false.
    n.LoadFromString("");
    i.LoadFromString("");
    s.LoadFromString("");
    c.LoadFromString("");
    for (TbrlMemTable* t : {&n.DtstComplemento(), &n.DtstDatosEnajenante(), &i.DtstEntidades(), &s.DtstInmueble(),
                            &c.DtstComplemento(), &c.DtstPartesTransporte()}) {
        // Open but empty is a different state from the one after a refused load, where the tests
        // below find the tables closed.
        EXPECT_TRUE(t->Active());
        EXPECT_TRUE(t->IsEmpty());
    }
    EXPECT_FALSE(n.Loaded() || i.Loaded() || s.Loaded() || c.Loaded());
    // A bill of lading of another version changes nothing and raises nothing.
    c.LoadFromString("<cartaporte:CartaPorte xmlns:cartaporte=\"http://www.sat.gob.mx/CartaPorte\" Version=\"1.0\"/>");
    EXPECT_FALSE(c.Loaded());
    // A version without mapper, or text that is not XML, raises and keeps the tables.
    n.LoadFromString(Notarios("2021-09-30", "5", kUnEnajenante));
    ASSERT_TRUE(n.Loaded());
    std::string otra = Notarios("2021-09-30", "5", kUnEnajenante);
    // 13 is the length of Version="1.0". The first match is the root's own attribute, so only the
    // complement's version changes.
    otra.replace(otra.find("Version=\"1.0\""), 13, "Version=\"9.9\"");
    EXPECT_ANY_THROW(n.LoadFromString(otra));
    EXPECT_ANY_THROW(n.LoadFromString("<no es xml"));
    // The good load from before still counts after two loads that raised.
    EXPECT_TRUE(n.Loaded());
}

TEST(TablasComplementos, NotariosPersonasYFechas) {
    struct Caso {
        std::string xml;
        bool cargado;
        std::vector<std::string> enajenantes;
        std::string operacion;
    } casos[] = {
        {Notarios("2021-09-30", "1234.56789", kUnEnajenante), true,
         {"Luis|Pérez||PELL800101AB1|PELL800101HNLRSS09|100"}, "17|30/09/2021|1234.5679|10|1.6"},
        {Notarios("2021-09-30", "abc", kTresEnajenantes), true,
         {"A|||AAA010101AAA||50", "B|||BBB010101AAA||33.3333", "C|||CCC010101AAA||16.6667"}, "17|30/09/2021|0|10|1.6"},
        // A date not in the form yyyy-mm-dd: nothing is tabulated and no error is raised.
        {Notarios("30/09/2021", "5", kUnEnajenante), false, {}, ""},
        {Notarios("2021-02-30", "5", kUnEnajenante), false, {}, ""},
    };
    // Every case gets new tables, so rows of an earlier case cannot pass for the result of a
    // refused load.
    for (const auto& c : casos) {
        TbrlComplSatNotariosDatasets d;
        // A bad date must not raise, so Loaded() is the only sign a caller gets. The amount is
        // treated more mildly: "abc" is stored as 0 and the load goes on, while 1234.56789 is
        // rounded to 1234.5679.
        ASSERT_NO_THROW(d.LoadFromString(c.xml));
        EXPECT_EQ(d.Loaded(), c.cargado) << c.xml;
        // For the refused dates the expected list is empty, which Filas also returns for a closed
        // table.
        EXPECT_EQ(Filas(d.DtstDatosEnajenante()), c.enajenantes);
        std::vector<std::string> op = Filas(d.DtstDatosOperacion());
        if (c.cargado) {
            // The date shows as dd/mm/yyyy in the table's text.
            ASSERT_EQ(op.size(), 1u);
            EXPECT_EQ(op[0], c.operacion);
            // The tables' display formats: the date as dd/mmm/yyyy, amounts with two decimals.
            TbrlMemTable& o = d.DtstDatosOperacion();
            EXPECT_EQ(o.FieldByName("FechaInstNotarial").DisplayText(), "30/sep/2021");
            EXPECT_EQ(o.FieldByName("IVA").DisplayText(), "1.60");
        } else {
            // Confirms that the table is closed and not merely without rows.
            EXPECT_FALSE(d.DtstDatosOperacion().Active());
        }
    }
}

TEST(TablasComplementos, IneClavesYEntidades) {
    const std::string ns = "<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" Version=\"1.1\" TipoProceso=\"Ordinario\" "
                           "TipoComite=\"Ejecutivo Nacional\">";
    TbrlComplSatIneDatasets d;
    d.LoadFromString(ns +
                     "<ine:Entidad ClaveEntidad=\"NLE\" Ambito=\"Local\"><ine:Contabilidad IdContabilidad=\"101\"/>"
                     "<ine:Contabilidad IdContabilidad=\"102\"/><ine:Contabilidad IdContabilidad=\"103\"/></ine:Entidad>"
                     "<ine:Entidad ClaveEntidad=\"ZAC\"/></ine:INE>");
    ASSERT_TRUE(d.Loaded());
    EXPECT_EQ(Filas(d.DtstComplemento()), std::vector<std::string>{"1.1|Ordinario|Ejecutivo Nacional|"});
    // The accounts of an entity do not get rows of their own: their ids are joined with commas in
    // the entity's last field. ZAC has neither scope nor accounts, so both fields stay empty.
    EXPECT_EQ(Filas(d.DtstEntidades()), (std::vector<std::string>{"NLE|Local|101,102,103", "ZAC||"}));
    std::string x = d.GetXmlString();
    // rfind with position 0 can only match at the start, so this asks whether the text begins with
    // the XML declaration followed directly by the element.
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ine:INE", 0), 0u) << x;
    EXPECT_EQ(test::ValidaEsquemasSat(x), "") << x;
    TbrlComplSatIneDatasets otra;
    otra.LoadFromString(x);
    // The joined ids have to be split into separate elements again on writing, or the second load
    // would not give "101,102,103".
    EXPECT_EQ(Filas(otra.DtstEntidades()), Filas(d.DtstEntidades()));

    // The same entity and scope twice breaks the unique index: nothing is tabulated.
    d.LoadFromString(ns + "<ine:Entidad ClaveEntidad=\"NLE\" Ambito=\"Local\"/>"
                          "<ine:Entidad ClaveEntidad=\"NLE\" Ambito=\"Local\"/></ine:INE>");
    // d still held NLE and ZAC from the load above. A refusal by the index drops them and closes
    // the table, unlike an unknown version, which raises and keeps the earlier load.
    EXPECT_FALSE(d.Loaded());
    EXPECT_FALSE(d.DtstEntidades().Active());
}

// The samples through the tables and back: the rebuilt text passes the schema and
// loads the same rows.
TEST(TablasComplementos, TextoReconstruido) {
    {
        TbrlComplSatNotariosDatasets d;
        d.LoadFromString(Notarios("2014-05-02", "1234.5", kTresEnajenantes));
        ASSERT_TRUE(d.Loaded());
        std::string x = d.GetXmlString();
        // Amounts are written with six decimals whatever was read: 1234.5 becomes 1234.500000.
        EXPECT_NE(x.find("MontoOperacion=\"1234.500000\""), std::string::npos) << x;
        EXPECT_NE(x.find("FechaInstNotarial=\"2014-05-02\""), std::string::npos) << x;
        // The share is cut down twice on its way: 33.33333 is read, the table holds 33.3333, and
        // the text carries two significant decimals padded to six, 33.330000. For this reason the
        // rows of this complement are not compared after a second load.
        EXPECT_NE(x.find("Porcentaje=\"33.330000\""), std::string::npos) << x;
        EXPECT_NE(x.find("xsi:schemaLocation=\"http://www.sat.gob.mx/notariospublicos "), std::string::npos) << x;
        EXPECT_EQ(test::ValidaEsquemasSat(x), "") << x;
    }
    {
        TbrlComplSatServParcialesConstDatasets d;
        d.LoadFromString(ElementoDe("cfdv40-servicioparcial.xml", "servicioparcial:parcialesconstruccion",
                                    "http://www.sat.gob.mx/servicioparcialconstruccion"));
        ASSERT_TRUE(d.Loaded());
        // The rows are taken before the text is rebuilt, so a rebuild that altered the table would
        // show up in the comparison below.
        std::vector<std::string> inmueble = Filas(d.DtstInmueble());
        std::string x = d.GetXmlString();
        EXPECT_EQ(test::ValidaEsquemasSat(x), "") << x;
        TbrlComplSatServParcialesConstDatasets otra;
        otra.LoadFromString(x);
        EXPECT_EQ(Filas(otra.DtstInmueble()), inmueble);
    }
    {
        TbrlComplSatCartaPorteDatasets d;
        d.LoadFromString(
            ElementoDe("cfdv40-cartaporte20.xml", "cartaporte20:CartaPorte", "http://www.sat.gob.mx/CartaPorte20"));
        ASSERT_TRUE(d.Loaded());
        std::string x = d.GetXmlString();
        EXPECT_EQ(test::ValidaEsquemasSat(x), "") << x;
        TbrlComplSatCartaPorteDatasets otra;
        otra.LoadFromString(x);
        // Pointers to the accessor methods let one loop call the same table on both objects. A
        // table added to the list is compared with no further code.
        for (auto t : {&TbrlComplSatCartaPorteDatasets::DtstComplemento, &TbrlComplSatCartaPorteDatasets::DtstUbicaciones,
                       &TbrlComplSatCartaPorteDatasets::DtstMercancias, &TbrlComplSatCartaPorteDatasets::DtstTiposFigura,
                       &TbrlComplSatCartaPorteDatasets::DtstCarroContenedor})
            EXPECT_EQ(Filas((otra.*t)()), Filas((d.*t)()));
    }
}

// Wraps the given pieces in a version 2.0 bill of lading. Goods and transport share the Mercancias
// element, with the goods first. The totals are fixed at two items and do not follow what is
// passed in, and the result is only loaded, not checked against the schema.
std::string CartaPorte(const std::string& ubicaciones, const std::string& mercancias, const std::string& transporte) {
    return "<cartaporte20:CartaPorte xmlns:cartaporte20=\"http://www.sat.gob.mx/CartaPorte20\" Version=\"2.0\" "
           "TranspInternac=\"No\" TotalDistRec=\"12.5\"><cartaporte20:Ubicaciones>" +
           ubicaciones +
           "</cartaporte20:Ubicaciones><cartaporte20:Mercancias PesoBrutoTotal=\"2\" UnidadPeso=\"KGM\" "
           "NumTotalMercancias=\"2\">" +
           mercancias + transporte + "</cartaporte20:Mercancias></cartaporte20:CartaPorte>";
}

// One load with three locations, two goods and sea transport fills all the tables checked here.
// The first location and the first item are kept bare, so that missing attributes and children are
// covered next to complete ones.
TEST(TablasComplementos, CartaPorteFilasYLlaves) {
    TbrlComplSatCartaPorteDatasets d;
    d.LoadFromString(CartaPorte(
        "<cartaporte20:Ubicacion TipoUbicacion=\"Origen\"/>"
        "<cartaporte20:Ubicacion TipoUbicacion=\"Destino\" FechaHoraSalidaLlegada=\"2021-09-30T08:05:00\"/>"
        "<cartaporte20:Ubicacion TipoUbicacion=\"Destino\" FechaHoraSalidaLlegada=\"2021-09-30\"/>",
        "<cartaporte20:Mercancia BienesTransp=\"1\" Cantidad=\"1\"/>"
        "<cartaporte20:Mercancia BienesTransp=\"2\" Cantidad=\"3\"><cartaporte20:Pedimentos Pedimento=\"P1\"/>"
        "<cartaporte20:Pedimentos Pedimento=\"P2\"/><cartaporte20:DetalleMercancia UnidadPesoMerc=\"KGM\" "
        "PesoBruto=\"1\" PesoNeto=\"1\" PesoTara=\"0\" NumPiezas=\"4\"/></cartaporte20:Mercancia>",
        "<cartaporte20:TransporteMaritimo TipoEmbarcacion=\"B01\" Matricula=\"M1\" NumeroOMI=\"IMO1234567\" "
        "AnioEmbarcacion=\"2001\" NacionalidadEmbarc=\"MEX\" UnidadesDeArqBruto=\"1\" TipoCarga=\"CGS\" "
        "NumCertITC=\"C\" NombreAgenteNaviero=\"A\" NumAutorizacionNaviero=\"N\"><cartaporte20:Contenedor "
        "MatriculaContenedor=\"ABCU1234567\" TipoContenedor=\"CM001\"/></cartaporte20:TransporteMaritimo>"));
    ASSERT_TRUE(d.Loaded());
    // The first column ties a row to its item: P1 and P2 both belong to the second, and the first
    // item adds no row.
    EXPECT_EQ(Filas(d.DtstPedimentos()), (std::vector<std::string>{"2|P1", "2|P2"}));
    // The second item keeps its detail and pieces; the first has none.
    TbrlMemTable& g = d.DtstMercancias();
    // g is the table inside d and not a copy, so First and Next move the cursor that any other
    // user of that table sees.
    g.First();
    EXPECT_EQ(g.FieldByName("NumPiezas").AsString(), "");
    g.Next();
    // Joining both fields checks in one go that the pieces (4) and the weight unit (KGM) reached
    // the same row.
    EXPECT_EQ(g.FieldByName("NumPiezas").AsString() + g.FieldByName("UnidadPesoMerc").AsString(), "4KGM");
    // By sea only: the road, air and rail tables hold one row of empty fields.
    for (TbrlMemTable* t : {&d.DtstAutotransporte(), &d.DtstTransporteAereo(), &d.DtstTransporteFerroviario()}) {
        std::vector<std::string> f = Filas(*t);
        ASSERT_EQ(f.size(), 1u);
        // Filas puts bars between fields, so a row made of bars alone has no text in any field.
        EXPECT_EQ(f[0].find_first_not_of('|'), std::string::npos) << f[0];
    }
    // The 30 characters end inside the nationality, after "ME" of MEX. The bars at the start are
    // four attributes that the sample leaves out, and the double bar after 2001 is another.
    EXPECT_EQ(Filas(d.DtstTransporteMaritimo())[0].substr(0, 30), "||||B01|M1|IMO1234567|2001||ME");
    EXPECT_EQ(Filas(d.DtstContenedorMaritimo()), std::vector<std::string>{"ABCU1234567|CM001|"});
    // Arrival dates: none stays null, a date alone is midnight.
    TbrlMemTable& u = d.DtstUbicaciones();
    std::vector<std::string> fechas;
    // IsNull is asked first so that a missing date is listed as "null" and cannot be mistaken for
    // some default date. In the format nn stands for the minutes, since mm is already the month:
    // 08:05:00 keeps its 05.
    for (u.First(); !u.Eof(); u.Next())
        fechas.push_back(u.FieldByName("FechaHoraSalidaLlegada").IsNull()
                             ? "null"
                             : u.FieldByName("FechaHoraSalidaLlegada").AsDateTime().Format("yyyy-mm-dd hh:nn:ss"));
    EXPECT_EQ(fechas, (std::vector<std::string>{"null", "2021-09-30 08:05:00", "2021-09-30 00:00:00"}));

    // A date that does not exist, or a distance that is not a number: nothing is tabulated.
    for (const char* u : {"<cartaporte20:Ubicacion FechaHoraSalidaLlegada=\"2021-02-30T00:00:00\"/>",
                          "<cartaporte20:Ubicacion FechaHoraSalidaLlegada=\"30/09/2021\"/>",
                          "<cartaporte20:Ubicacion DistanciaRecorrida=\"doce\"/>"}) {
        // New tables for each text, as in the notary cases. Unlike the notary amount, where "abc"
        // becomes 0, a distance of "doce" refuses the whole load, again without raising.
        TbrlComplSatCartaPorteDatasets m;
        ASSERT_NO_THROW(m.LoadFromString(CartaPorte(u, "", "")));
        EXPECT_FALSE(m.Loaded()) << u;
        EXPECT_FALSE(m.DtstUbicaciones().Active()) << u;
    }
}

}  // namespace
}  // namespace brl::reports
