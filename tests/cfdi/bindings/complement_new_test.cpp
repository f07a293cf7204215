// Complements built from nothing with each binding's New function, as the mappers
// write them (namespace declared by the caller), against reference files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cfdi/bindings/CartaPorte10.h"
#include "cfdi/bindings/CartaPorte20.h"
#include "cfdi/bindings/ComercioExteriorV1.h"
#include "cfdi/bindings/ComercioExteriorV11.h"
#include "cfdi/bindings/DividendosV1.h"
#include "cfdi/bindings/PagosaextranjerosV1.h"
#include "cfdi/bindings/aiepsV1.h"
#include "cfdi/bindings/donatV11.h"
#include "cfdi/bindings/ieduV1.h"
#include "cfdi/bindings/inev1.h"
#include "cfdi/bindings/inev11.h"
#include "cfdi/bindings/leyendasfiscV1.h"
#include "cfdi/bindings/notariospublicosV1.h"
#include "cfdi/bindings/servicioparcialconstruccionv1.h"
#include "support/test_env.h"

using namespace brl;
using xml::NodePtr;

namespace {

// Builds one document per binding unit through its typed setters and checks the text it serialises
// to. A row pairs a builder with the same unit's loader, and the unit's name also picks the
// reference file. The test takes the root from the builder, serialises its owner document,
// compares that text with the file, then passes it to the loader and serialises again. The order
// of calls inside a builder matters, because children and list items stand in the document in the
// order they are made. The rows share no nodes, since each builder starts from its own New call.
struct Case {
    const char* unit;
    std::function<NodePtr()> build;                   // the new root, filled
    std::function<NodePtr(const std::string&)> load;  // the unit's Load
};

// The lambdas capture nothing and run when the test calls them, so making the table creates no
// documents. Each one wraps its typed root in NodePtr, which lets units with unrelated interfaces
// share one row type. A new row needs a reference file named after its unit string.
std::vector<Case> Cases() {
    return {
        {"donatV11",
         [] {
             auto d = donatV11::NewDonatarias();
             // New gives the prefixed root without writing an xmlns attribute, so the caller has
             // to declare it. Without this call the prefix donat would be undeclared in the
             // serialised text.
             d->DeclareNamespace("donat", "http://www.sat.gob.mx/donat");
             // New doesn't fill in the version either; it is set here like the other attributes.
             d->Set_Version("1.1");
             d->Set_NoAutorizacion("123456ABC");
             d->Set_FechaAutorizacion("1973-04-04");
             // The attribute's name need not be the setter's: this one writes "leyenda", with a
             // small first letter.
             d->Set_Leyenda("Este comprobante ampara un donativo.");
             return NodePtr(d);
         },
         [](const std::string& t) { return NodePtr(donatV11::LoadDonatarias(t)); }},
        {"ieduV1",
         [] {
             auto i = ieduV1::NewInstEducativas();
             i->DeclareNamespace("iedu", "http://www.sat.gob.mx/iedu");
             i->Set_Version("1.0");
             // The accented letters pass through the setter, the serialiser and the parser. Saving
             // this source in another encoding would change the bytes the setter gets, and so the
             // text compared with the reference.
             i->Set_NombreAlumno("Juanito Pérez Niño");
             i->Set_CURP("JUAN010101MAZBCÑ90");
             i->Set_NivelEducativo("Primaria");
             i->Set_AutRVOE("1234");
             // Written as "rfcPago", so a search of the reference for the setter's spelling finds
             // nothing.
             i->Set_RfcPago("ABC010101AAA");
             return NodePtr(i);
         },
         [](const std::string& t) { return NodePtr(ieduV1::LoadInstEducativas(t)); }},
        {"aiepsV1",
         [] {
             auto a = aiepsV1::NewAcreditamientoIEPS();
             a->DeclareNamespace("aieps", "http://www.sat.gob.mx/acreditamiento");
             a->Set_Version("1.0");
             // Passed as text, which keeps the leading zero; an integer setter writes plain
             // decimal digits.
             a->Set_TAR("01");
             return NodePtr(a);
         },
         [](const std::string& t) { return NodePtr(aiepsV1::LoadAcreditamientoIEPS(t)); }},
        {"servicioparcialconstruccionv1",
         [] {
             auto p = servicioparcialconstruccionv1::NewParcialesconstruccion();
             p->DeclareNamespace("servicioparcial", "http://www.sat.gob.mx/servicioparcialconstruccion");
             p->Set_Version("1.0");
             p->Set_NumPerLicoAut("1234567");
             // The getter makes the Inmueble child when there is none and returns the live
             // element, so the setters below change the document under p directly. No later step
             // attaches it.
             auto i = p->Get_Inmueble();
             i->Set_Calle("AV. RIO MIXCOAC");
             i->Set_NoExterior("140");
             i->Set_Colonia("ACACIAS");
             i->Set_Municipio("BENITO JUAREZ");
             // State and postal codes are texts for their leading zeros: 09 and 03240 would lose
             // them as integers.
             i->Set_Estado("09");
             i->Set_CodigoPostal("03240");
             return NodePtr(p);
         },
         [](const std::string& t) { return NodePtr(servicioparcialconstruccionv1::LoadParcialesconstruccion(t)); }},
        {"DividendosV1",
         [] {
             auto d = DividendosV1::NewDividendos();
             d->DeclareNamespace("dividendos", "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos");
             d->Set_Version("1.0");
             // This first Get creates the element and so fixes its place as the first child of the
             // root.
             auto u = d->Get_DividOUtil();
             u->Set_CveTipDivOUtil("06");
             // Amounts are texts too, so "0" and "1500.50" reach the document digit for digit,
             // with no rounding and no trailing zero dropped.
             u->Set_MontISRAcredRetMexico("0");
             u->Set_MontISRAcredRetExtranjero("0");
             u->Set_MontRetExtDivExt("0");
             u->Set_TipoSocDistrDiv("Sociedad Nacional");
             u->Set_MontISRAcredNal("1500.50");
             u->Set_MontDivAcumNal("0");
             u->Set_MontDivAcumExt("0");
             // Remanente is made here, after DividOUtil. Moving this line above the first Get
             // would swap the two children and change the text.
             d->Get_Remanente()->Set_ProporcionRem("0.5");
             return NodePtr(d);
         },
         [](const std::string& t) { return NodePtr(DividendosV1::LoadDividendos(t)); }},
        {"PagosaextranjerosV1",
         [] {
             auto p = PagosaextranjerosV1::NewPagosaextranjeros();
             p->DeclareNamespace("pagosaextranjeros", "http://www.sat.gob.mx/esquemas/retencionpago/1/pagosaextranjeros");
             p->Set_Version("1.0");
             p->Set_EsBenefEfectDelCobro("SI");
             // Only the Beneficiario getter is called. Asking for NoBeneficiario, even just to
             // read it, would add an empty element to the document.
             auto b = p->Get_Beneficiario();
             b->Set_RFC("AAA010101AAA");
             b->Set_CURP("XEXX010101HNEXXXA4");
             b->Set_NomDenRazSocB("Beneficiario SA");
             b->Set_ConceptoPago("1");
             b->Set_DescripcionConcepto("Regalías");
             return NodePtr(p);
         },
         [](const std::string& t) { return NodePtr(PagosaextranjerosV1::LoadPagosaextranjeros(t)); }},
        {"leyendasfiscV1",
         [] {
             auto l = leyendasfiscV1::NewLeyendasFiscales();
             l->DeclareNamespace("leyendasFisc", "http://www.sat.gob.mx/leyendasFiscales");
             l->Set_Version("1.0");
             // The root is itself the list of its legends, so Add is called on it directly and
             // returns the new Leyenda.
             auto a = l->Add();
             a->Set_DisposicionFiscal("LISR");
             a->Set_Norma("Artículo 1");
             a->Set_TextoLeyenda("Leyenda uno");
             // Index 0 puts this legend before the one added above, so the document holds
             // "Primera" first and "Leyenda uno" second, the reverse of the order of the calls.
             l->Insert(0)->Set_TextoLeyenda("Primera");
             return NodePtr(l);
         },
         [](const std::string& t) { return NodePtr(leyendasfiscV1::LoadLeyendasFiscales(t)); }},
        {"inev1",
         [] {
             auto i = inev1::NewINE();
             i->DeclareNamespace("ine", "http://www.sat.gob.mx/ine");
             i->Set_Version("1.0");
             i->Set_TipoProceso("Ordinario");
             i->Set_TipoComite("Ejecutivo Nacional");
             // An integer setter: the number is written as its decimal digits.
             i->Set_IdContabilidad(123456);
             auto e = i->Add();
             e->Set_ClaveEntidad("ZAC");
             e->Set_Ambito("Local");
             // Add on the entity makes a Contabilidad inside it, while Add on the root made the
             // entity. IdContabilidad therefore appears at two levels here, 123456 on the root and
             // 7 on the inner element.
             e->Add()->Set_IdContabilidad(7);
             return NodePtr(i);
         },
         [](const std::string& t) { return NodePtr(inev1::LoadINE(t)); }},
        {"inev11",
         [] {
             auto i = inev11::NewINE();
             // Prefix and URI are the same as in version 1.0, so the row has to name the right
             // unit's loader itself; the root tag can't tell the two apart.
             i->DeclareNamespace("ine", "http://www.sat.gob.mx/ine");
             i->Set_Version("1.1");
             i->Set_TipoProceso("Campaña");
             i->Set_TipoComite("Directivo Estatal");
             auto e = i->Add();
             e->Set_ClaveEntidad("ZAC");
             e->Set_Ambito("Federal");
             e->Add()->Set_IdContabilidad(654321);
             // Inserted before the item added on the line above, so the ids stand in the document
             // as 123456, then 654321.
             e->Insert(0)->Set_IdContabilidad(123456);
             return NodePtr(i);
         },
         [](const std::string& t) { return NodePtr(inev11::LoadINE(t)); }},
        {"notariospublicosV1",
         [] {
             auto n = notariospublicosV1::NewNotariosPublicos();
             n->DeclareNamespace("notariospublicos", "http://www.sat.gob.mx/notariospublicos");
             n->Set_Version("1.0");
             // Two steps in one: the getter makes the DescInmuebles wrapper, and Add puts the
             // first DescInmueble in it.
             auto inmueble = n->Get_DescInmuebles()->Add();
             inmueble->Set_TipoInmueble("01");
             inmueble->Set_Calle("Humboldt");
             inmueble->Set_Pais("MEX");
             inmueble->Set_CodigoPostal("45781");
             auto op = n->Get_DatosOperacion();
             // The instrument number and the notary number below are integers, while the amounts
             // that follow are texts.
             op->Set_NumInstrumentoNotarial(999999);
             op->Set_FechaInstNotarial("2014-05-02");
             op->Set_MontoOperacion("100");
             op->Set_Subtotal("110");
             op->Set_IVA("10");
             auto notario = n->Get_DatosNotario();
             notario->Set_CURP("LIGJ840811HNLMRS02");
             notario->Set_NumNotaria(777);
             notario->Set_EntidadFederativa("19");
             auto enajenante = n->Get_DatosEnajenante();
             enajenante->Set_CoproSocConyugalE("Sí");
             auto uno = enajenante->Get_DatosEnajenantesCopSC()->Add();
             uno->Set_Nombre("Jesús");
             uno->Set_RFC("LIGJ8408112U5");
             uno->Set_Porcentaje("50.00");
             // The getter now finds the wrapper made for the first seller and returns it, so both
             // sellers end up in one DatosEnajenantesCopSC.
             auto otro = enajenante->Get_DatosEnajenantesCopSC()->Add();
             otro->Set_Nombre("Ana");
             // No RFC is set for this seller, so the attribute is left out. Calling its getter
             // would have added it empty.
             otro->Set_Porcentaje("50.00");
             auto adquiriente = n->Get_DatosAdquiriente();
             adquiriente->Set_CoproSocConyugalE("No");
             adquiriente->Get_DatosUnAdquiriente()->Set_Nombre("Benjamín");
             // The second Get returns the element the line above made, so both names land on one
             // DatosUnAdquiriente.
             adquiriente->Get_DatosUnAdquiriente()->Set_ApellidoPaterno("Garza");
             return NodePtr(n);
         },
         [](const std::string& t) { return NodePtr(notariospublicosV1::LoadNotariosPublicos(t)); }},
        {"ComercioExteriorV1",
         [] {
             auto c = ComercioExteriorV1::NewComercioExterior();
             c->DeclareNamespace("cce", "http://www.sat.gob.mx/ComercioExterior");
             c->Set_Version("1.0");
             c->Set_TipoOperacion("2");
             c->Set_ClaveDePedimento("A1");
             // Zero is a value like any other here: it is written as "0", not left out.
             c->Set_CertificadoOrigen(0);
             c->Set_Incoterm("FOB");
             c->Set_Subdivision(0);
             c->Set_TipoCambioUSD("20.1234");
             c->Set_TotalUSD("100.00");
             c->Get_Emisor()->Set_Curp("PEPJ800101HDFBCDQ8");
             c->Get_Receptor()->Set_NumRegIdTrib("123456789");
             c->Get_Destinatario()->Set_Nombre("Dest");
             // In version 1.0 the addressee is a single child, so this Get returns the element
             // that has just been given its name.
             auto dom = c->Get_Destinatario()->Get_Domicilio();
             dom->Set_Calle("Main St");
             dom->Set_Pais("USA");
             dom->Set_CodigoPostal("10001");
             auto m = c->Get_Mercancias()->Add();
             m->Set_NoIdentificacion("n100");
             m->Set_FraccionArancelaria("99999999");
             m->Set_ValorDolares("100.00");
             m->Add()->Set_Marca("Marca");
             return NodePtr(c);
         },
         [](const std::string& t) { return NodePtr(ComercioExteriorV1::LoadComercioExterior(t)); }},
        {"ComercioExteriorV11",
         [] {
             auto c = ComercioExteriorV11::NewComercioExterior();
             c->DeclareNamespace("cce11", "http://www.sat.gob.mx/ComercioExterior11");
             c->Set_Version("1.1");
             c->Set_MotivoTraslado("02");
             c->Set_TipoOperacion("2");
             c->Set_ClaveDePedimento("A1");
             c->Set_CertificadoOrigen(1);
             c->Set_NumCertificadoOrigen("DEADBEEF");
             c->Set_Incoterm("FOB");
             c->Set_Subdivision(0);
             c->Set_TipoCambioUSD("20.1234");
             c->Set_TotalUSD("200.00");
             auto dom = c->Get_Emisor()->Get_Domicilio();
             dom->Set_Calle("c");
             dom->Set_Estado("AGU");
             dom->Set_Pais("MEX");
             dom->Set_CodigoPostal("20000");
             // In version 1.1 the owners are a list. Getting the list adds nothing to the
             // document; the Propietario element appears with Add, and its place is fixed then.
             auto owner = c->Get_Propietario()->Add();
             owner->Set_NumRegIdTrib("1234567");
             owner->Set_ResidenciaFiscal("USA");
             c->Get_Receptor()->Set_NumRegIdTrib("234567890");
             c->Get_Receptor()->Get_Domicilio()->Set_Pais("USA");
             auto dest = c->Get_Destinatario()->Add();
             dest->Set_Nombre("Dest");
             // An addressee is at once an item of a list and the collection of its own addresses,
             // so two calls of Add give it two Domicilio children, d1 before d2.
             dest->Add()->Set_Calle("d1");
             dest->Add()->Set_Calle("d2");
             auto m = c->Get_Mercancias()->Add();
             m->Set_NoIdentificacion("n101");
             // The goods item is a collection as well: Add makes a DescripcionesEspecificas under
             // it, which gets the model.
             m->Add()->Set_Modelo("M1");
             return NodePtr(c);
         },
         [](const std::string& t) { return NodePtr(ComercioExteriorV11::LoadComercioExterior(t)); }},
        {"CartaPorte10",
         [] {
             auto c = CartaPorte10::NewCartaPorte();
             c->DeclareNamespace("cartaporte", "http://www.sat.gob.mx/CartaPorte");
             c->Set_Version("1.0");
             c->Set_TranspInternac("No");
             c->Set_TotalDistRec("10");
             auto origen = c->Get_Ubicaciones()->Add();
             origen->Set_DistanciaRecorrida("10");
             origen->Get_Origen()->Set_IDOrigen("OR000001");
             origen->Get_Origen()->Set_FechaHoraSalida("2021-11-01T00:00:00");
             origen->Get_Domicilio()->Set_Estado("JAL");
             // A second location that holds just a destination. The chain adds the location, makes
             // its Destino and sets the id, so nothing needs to be kept in a variable.
             c->Get_Ubicaciones()->Add()->Get_Destino()->Set_IDDestino("DE000002");
             auto mercancias = c->Get_Mercancias();
             mercancias->Set_PesoBrutoTotal("1.0");
             mercancias->Set_UnidadPeso("KGM");
             // A plain attribute that the binding doesn't work out from the items. It is set to 1
             // by hand to agree with the single Mercancia added below.
             mercancias->Set_NumTotalMercancias(1);
             // Get_Mercancia returns the list of goods that sit directly under Mercancias, beside
             // the transport element made further down.
             auto m = mercancias->Get_Mercancia()->Add();
             m->Set_BienesTransp("60141405");
             m->Set_Cantidad("1");
             m->Set_ClaveUnidad("KGM");
             auto ct = m->Get_CantidadTransporta()->Add();
             ct->Set_Cantidad("1");
             ct->Set_IDOrigen("OR000001");
             ct->Set_IDDestino("DE000002");
             m->Get_DetalleMercancia()->Set_NumPiezas(3);
             auto auto_ = mercancias->Get_AutotransporteFederal();
             auto_->Set_PermSCT("TPAF01");
             auto_->Get_IdentificacionVehicular()->Set_ConfigVehicular("C2");
             auto_->Get_IdentificacionVehicular()->Set_AnioModeloVM(2020);
             auto_->Get_Remolques()->Add()->Set_SubTipoRem("CTR004");
             auto figura = c->Get_FiguraTransporte();
             figura->Set_CveTransporte("01");
             // The first Add makes an Operadores group and the second an Operador in it, as the
             // groups themselves can repeat.
             auto op = figura->Get_Operadores()->Add()->Add();
             op->Set_RFCOperador("XAXX010101000");
             op->Get_Domicilio()->Set_Pais("MEX");
             figura->Get_Notificado()->Add()->Set_NombreNotificado("N");
             return NodePtr(c);
         },
         [](const std::string& t) { return NodePtr(CartaPorte10::LoadCartaPorte(t)); }},
        {"CartaPorte20",
         [] {
             auto c = CartaPorte20::NewCartaPorte();
             c->DeclareNamespace("cartaporte20", "http://www.sat.gob.mx/CartaPorte20");
             c->Set_Version("2.0");
             c->Set_TranspInternac("No");
             c->Set_TotalDistRec("1");
             auto u = c->Get_Ubicaciones()->Add();
             u->Set_TipoUbicacion("Origen");
             u->Set_IDUbicacion("OR000001");
             u->Set_RFCRemitenteDestinatario("EKU9003173C9");
             u->Set_FechaHoraSalidaLlegada("2021-11-01T00:00:00");
             // The address is fetched three times and made once; the later calls find the same
             // Domicilio.
             u->Get_Domicilio()->Set_Estado("JAL");
             u->Get_Domicilio()->Set_Pais("MEX");
             u->Get_Domicilio()->Set_CodigoPostal("45000");
             auto mercancias = c->Get_Mercancias();
             mercancias->Set_PesoBrutoTotal("1.0");
             mercancias->Set_UnidadPeso("KGM");
             mercancias->Set_NumTotalMercancias(1);
             auto m = mercancias->Get_Mercancia()->Add();
             m->Set_BienesTransp("60141405");
             m->Set_Descripcion("Caja");
             m->Set_Cantidad("1");
             m->Set_ClaveUnidad("XBX");
             m->Set_PesoEnKg("1.0");
             // The double spaces belong to the value. XML keeps runs of spaces in an attribute
             // that no DTD declares otherwise, so they survive the reload.
             m->Get_Pedimentos()->Add()->Set_Pedimento("21  47  3807  8003832");
             m->Get_GuiasIdentificacion()->Add()->Set_NumeroGuiaIdentificacion("1");
             auto auto_ = mercancias->Get_Autotransporte();
             auto_->Set_PermSCT("TPAF01");
             auto_->Set_NumPermisoSCT("0");
             auto_->Get_IdentificacionVehicular()->Set_AnioModeloVM(2020);
             auto_->Get_Seguros()->Set_AseguraRespCivil("Seguros SA");
             auto_->Get_Seguros()->Set_PolizaRespCivil("123");
             auto figura = c->Get_FiguraTransporte()->Add();
             figura->Set_TipoFigura("01");
             figura->Set_RFCFigura("XAXX010101000");
             figura->Set_NumLicencia("L1");
             // Add makes a PartesTransporte, as the figure is the collection of its parts. The
             // address on the next line is a single child, placed after the part because it is
             // made later.
             figura->Add()->Set_ParteTransporte("PT01");
             figura->Get_Domicilio()->Set_Pais("MEX");
             return NodePtr(c);
         },
         [](const std::string& t) { return NodePtr(CartaPorte20::LoadCartaPorte(t)); }},
    };
}

}  // namespace

// The checks are EXPECTs, so a mismatch in one unit still lets the following ones run; an
// exception from a builder or a loader would end the test.
TEST(ComplementNew, DocumentsMatchTheirReferencesAndLoadBack) {
    const auto data = brl::test::SourceDir() / "tests" / "cfdi" / "bindings" / "data";
    for (const auto& c : Cases()) {
        // Puts the unit's name into any failure message of this round, since the checks are the
        // same lines for all units.
        SCOPED_TRACE(c.unit);
        std::string xml = c.build()->OwnerDocument()->XML();
        // The row "donatV11" is compared with new-donatV11.xml. The whole text has to match, so
        // attribute order, white space and a final newline count too.
        EXPECT_EQ(xml, brl::test::ReadFile(data / ("new-" + std::string(c.unit) + ".xml")));
        // What was written loads back through the same unit unchanged.
        EXPECT_EQ(c.load(xml)->OwnerDocument()->XML(), xml);
    }
}
