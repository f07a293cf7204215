// Documents per second: loading a CFDI 4.0 through its binding and reading every
// typed attribute (as the 4.0 mapper does, absent ones included), beside libxml2's
// bare parse of the same bytes.
//   xml_bindings [invoice.xml] [seconds per measure]
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cfdi/bindings/Cfdiv40.h"
#include "UsoBench.h"

using namespace brl::Cfdiv40;

namespace {

// Every measured lambda adds to this total and main's exit status reads it at the end, so the
// results of the timed work are used and the compiler can't drop it.
std::size_t sink = 0;

// An empty string adds nothing to the total, but its getter has run by then, and that call is the
// work being timed.
void Use(const std::string& s) { sink += s.size(); }

// Serves the taxes of one concept; ReadAll reads the document's own taxes in loops of its own.
void ReadTraslado(TXMLTrasladoConcepto& t) {
    Use(t.Get_Base()); Use(t.Get_Impuesto()); Use(t.Get_TipoFactor()); Use(t.Get_TasaOCuota()); Use(t.Get_Importe());
}

void ReadRetencion(TXMLRetencionConcepto& t) {
    Use(t.Get_Base()); Use(t.Get_Impuesto()); Use(t.Get_TipoFactor()); Use(t.Get_TasaOCuota()); Use(t.Get_Importe());
}

// Walks one concept and its child elements. Each child getter's result is dereferenced untested,
// so this relies on getting an object even where the element is absent; an empty list then has a
// Count of 0 and its loop does nothing.
void ReadConcepto(TXMLConcepto& c) {
    Use(c.Get_ClaveProdServ()); Use(c.Get_NoIdentificacion()); Use(c.Get_Cantidad()); Use(c.Get_ClaveUnidad());
    Use(c.Get_Unidad()); Use(c.Get_Descripcion()); Use(c.Get_ValorUnitario()); Use(c.Get_Importe());
    Use(c.Get_Descuento()); Use(c.Get_ObjetoImp());
    auto impuestos = c.Get_Impuestos();
    auto traslados = impuestos->Get_Traslados();
    for (int i = 0; i < traslados->Count(); ++i) ReadTraslado(*traslados->Get_Traslado(i));
    auto retenciones = impuestos->Get_Retenciones();
    for (int i = 0; i < retenciones->Count(); ++i) ReadRetencion(*retenciones->Get_Retencion(i));
    auto terceros = c.Get_ACuentaTerceros();
    Use(terceros->Get_RfcACuentaTerceros()); Use(terceros->Get_NombreACuentaTerceros());
    Use(terceros->Get_RegimenFiscalACuentaTerceros()); Use(terceros->Get_DomicilioFiscalACuentaTerceros());
    auto aduana = c.Get_InformacionAduanera();
    for (int i = 0; i < aduana->Count(); ++i) Use(aduana->Get_Item(i)->Get_NumeroPedimento());
    auto predial = c.Get_CuentaPredial();
    for (int i = 0; i < predial->Count(); ++i) Use(predial->Get_Item(i)->Get_Numero());
    auto partes = c.Get_Parte();
    for (int i = 0; i < partes->Count(); ++i) {
        auto p = partes->Get_Item(i);
        Use(p->Get_ClaveProdServ()); Use(p->Get_NoIdentificacion()); Use(p->Get_Cantidad()); Use(p->Get_Unidad());
        Use(p->Get_Descripcion()); Use(p->Get_ValorUnitario()); Use(p->Get_Importe());
        // The part is itself the list of its customs entries, so Count here belongs to p and not
        // to a separate collection as in the concept above.
        for (int j = 0; j < p->Count(); ++j) Use(p->Get_InformacionAduanera(j)->Get_NumeroPedimento());
    }
}

// Reads the document's attributes, then its children, calling ReadConcepto for each concept. An
// attribute added to the binding must be added here too, or the last measure no longer covers
// every typed attribute.
void ReadAll(TXMLComprobante& c) {
    Use(c.Get_Version()); Use(c.Get_Serie()); Use(c.Get_Folio()); Use(c.Get_Fecha()); Use(c.Get_Sello());
    Use(c.Get_FormaPago()); Use(c.Get_NoCertificado()); Use(c.Get_Certificado()); Use(c.Get_CondicionesDePago());
    Use(c.Get_SubTotal()); Use(c.Get_Descuento()); Use(c.Get_Moneda()); Use(c.Get_TipoCambio()); Use(c.Get_Total());
    Use(c.Get_TipoDeComprobante()); Use(c.Get_Exportacion()); Use(c.Get_MetodoPago()); Use(c.Get_LugarExpedicion());
    Use(c.Get_Confirmacion());
    auto global = c.Get_InformacionGlobal();
    Use(global->Get_Periodicidad()); Use(global->Get_Meses()); Use(global->Get_Año());
    auto relacionados = c.Get_CfdiRelacionados();
    // Two levels: each item has one relation type and its own list of UUIDs. Two items with three
    // UUIDs each make 2 + 6 = 8 reads.
    for (int i = 0; i < relacionados->Count(); ++i) {
        auto r = relacionados->Get_Item(i);
        Use(r->Get_TipoRelacion());
        for (int j = 0; j < r->Count(); ++j) Use(r->Get_CfdiRelacionado(j)->Get_UUID());
    }
    auto emisor = c.Get_Emisor();
    Use(emisor->Get_Rfc()); Use(emisor->Get_Nombre()); Use(emisor->Get_RegimenFiscal()); Use(emisor->Get_FacAtrAdquirente());
    auto receptor = c.Get_Receptor();
    Use(receptor->Get_Rfc()); Use(receptor->Get_Nombre()); Use(receptor->Get_DomicilioFiscalReceptor());
    Use(receptor->Get_ResidenciaFiscal()); Use(receptor->Get_NumRegIdTrib()); Use(receptor->Get_RegimenFiscalReceptor());
    Use(receptor->Get_UsoCFDI());
    auto conceptos = c.Get_Conceptos();
    for (int i = 0; i < conceptos->Count(); ++i) ReadConcepto(*conceptos->Get_Concepto(i));
    auto impuestos = c.Get_Impuestos();
    Use(impuestos->Get_TotalImpuestosRetenidos()); Use(impuestos->Get_TotalImpuestosTrasladados());
    auto retenciones = impuestos->Get_Retenciones();
    // At document level a withholding is read for two attributes, against the five that
    // ReadRetencion takes from a concept's.
    for (int i = 0; i < retenciones->Count(); ++i) {
        auto r = retenciones->Get_Retencion(i);
        Use(r->Get_Impuesto()); Use(r->Get_Importe());
    }
    auto traslados = impuestos->Get_Traslados();
    for (int i = 0; i < traslados->Count(); ++i) {
        auto t = traslados->Get_Traslado(i);
        Use(t->Get_Base()); Use(t->Get_Impuesto()); Use(t->Get_TipoFactor()); Use(t->Get_TasaOCuota()); Use(t->Get_Importe());
    }
    // The complement has no typed attributes read here; only its number of child nodes goes into
    // the total.
    sink += c.Get_Complemento()->ChildNodes().Count();
}

// Runs f for about the given time; gives runs per second.
double PerSecond(double seconds, const std::function<void()>& f) {
    using clock = std::chrono::steady_clock;
    // These runs are left out of the time, so that first-use costs such as cold caches don't lower
    // the rate.
    for (int i = 0; i < 200; ++i) f();  // warm-up
    long runs = 0;
    auto start = clock::now();
    std::chrono::duration<double> elapsed{};
    // The clock is read once per 100 runs, which keeps its cost out of the result. The test comes
    // last, so at least one batch runs even when seconds is 0.
    do {
        for (int i = 0; i < 100; ++i) f();
        runs += 100;
        elapsed = clock::now() - start;
    } while (elapsed.count() < seconds);
    // Divides by the time really spent, since the last batch can pass the limit: with 2 seconds
    // asked and batches of 0.7 s, 300 runs in 2.1 s give about 143 per second.
    return runs / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: xml_bindings [factura.xml] [segundos por medida]\n"
                            "  documentos CFDI 4.0 por segundo por su enlace tipado junto al análisis de libxml2\n"
                            "  solo\n"))
        return 0;
    std::string path = argc > 1 ? argv[1] : BRL_TEST_DATA_DIR "/cfdi/cfdi40-valid.xml";
    // atof gives 0 for text that is no number, and each measure is then a single batch after the
    // warm-up.
    double seconds = argc > 2 ? std::atof(argv[2]) : brl::bench::Talla(2.0, 0.1);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    // The bytes are read once, before any measure, so disk time is in none of them and all four
    // work on the same text.
    const std::string text = buf.str();

    // Done up front so that the library's one-time setup doesn't fall inside the first measure.
    xmlInitParser();
    double bare = PerSecond(seconds, [&] {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
        // Adds 1 for a document that parsed; xmlFreeDoc accepts the null of one that didn't.
        sink += doc != nullptr;
        xmlFreeDoc(doc);
    });
    // The same parse with the options the binding uses (blank text dropped, compact text).
    double bareSafe = PerSecond(seconds, [&] {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT | XML_PARSE_NOERROR);
        sink += doc != nullptr;
        xmlFreeDoc(doc);
    });
    // The binding is compared with the quicker bare parse, the harder of the two: rates of 9000
    // and 10000 against 6000 for the binding give 10000 / 6000 = 1.67.
    double fastest = bare > bareSafe ? bare : bareSafe;
    // Loads the document again on each run, as the next measure does, so the gap between the two
    // is the cost of reading the other attributes.
    double loadOnly = PerSecond(seconds, [&] { sink += LoadComprobante(text)->Get_Total().size(); });
    double bound = PerSecond(seconds, [&] { ReadAll(*LoadComprobante(text)); });

    std::printf("document: %s (%zu bytes)\n", path.c_str(), text.size());
    std::printf("libxml2 bare parse:                 %10.0f documents/s\n", bare);
    std::printf("libxml2 bare parse, binding options: %9.0f documents/s\n", bareSafe);
    std::printf("binding load + one attribute:       %10.0f documents/s\n", loadOnly);
    std::printf("binding load + every typed attribute: %8.0f documents/s\n", bound);
    std::printf("ratio (fastest bare / binding, every attribute): %.2f  (target at most 2)\n", fastest / bound);
    // A total of 0 means that no parse gave a document and nothing was read, so the run is
    // reported as failed.
    return sink == 0 ? 1 : 0;
}
