/*
 * Turns the XML text of a Carta Porte complement into plain text for printing, made of headers and
 * indented lines of labelled values. The entry function reads the Version attribute of the root
 * and takes one of two paths: 1.0 is mapped to an object model, 2.0 is loaded into memory tables.
 * Both paths write to one TLineas, which leaves out blank values and decides whether a header or
 * line appears at all. The output follows the order of the calls. On the table path the cursors
 * are shared state: detail tables are filtered by the key of the current parent row before they
 * are read.
 */
#include "reports/CfdCartaPorteRBBrl.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cfdi/documents/ComplSatCartaPorteMapperV1Brl.h"
#include "common/UtilBrl.h"
#include "common/XmlDataBrl.h"
#include "platform/os/Encoding.h"
#include "reports/ComplSatCartaPorteDatasetsBrl.h"
#include "reports/ComplSatDatasetsComunBrl.h"

namespace brl::reports {

namespace {

// One labelled value of a block.
struct TValor {
    // Printed before the colon exactly as given; a pair whose Texto is blank is left out together
    // with its label.
    std::string Etiqueta;
    std::string Texto;
};

// Number formats of the printed values; empty text stays empty.
std::string Formato(const std::string& Texto, int Decimales, int MinDecimales) {
    // Trimmed first, so that outer blanks do not fail the length check below.
    std::string t = os::Trim(Texto);
    if (t.empty()) return std::string();
    size_t n = 0;
    long double v = std::stold(t, &n);  // raises on text that is not a number
    // stold stops quietly at the first character it cannot use: "12kg" gives 12 with n = 2, but
    // the text has 4 characters, so it is refused. Nothing in these functions catches the
    // exception, so one bad number ends the whole text.
    if (n != t.size()) throw std::invalid_argument("No es un número: " + t);
    return FormateaNumero(true, 15, Decimales, v, MinDecimales, "N");
}
// The two figures are the most and the fewest decimals. A blank value stays blank in all three
// helpers, so Bloque drops it instead of showing a zero.
std::string N2(const std::string& t) { return Formato(t, 2, 2); }
std::string N5(const std::string& t) { return Formato(t, 5, 0); }
std::string N0(const std::string& t) { return Formato(t, 0, 0); }
// For integer fields of the model, where 0 is taken as not given: 0 becomes blank and disappears
// from the line, 2020 becomes "2020".
std::string SiNoCero(int v) { return v == 0 ? std::string() : std::to_string(v); }

// Bit flags, joined with | into the unsigned Opciones of Bloque; kCabeceraSiempre | kSinRecortar
// is 5.
enum TOpcion : unsigned {
    kNada = 0,
    kCabeceraSiempre = 1,  // the header goes first, whether the line follows or not
    kSiempre = 2,          // the line is added even when it holds no value
    kSinRecortar = 4,      // the gathered text keeps its blanks
};

// Collects finished lines in call order; nothing is sorted or joined until Texto is called.
class TLineas {
public:
    // Adds the line as it is, even when empty, with no trimming and no indentation.
    void Cabecera(const std::string& c) { FLineas.push_back(c); }
    // A block: its header, then the prefix and its labelled values that are not blank.
    void Bloque(const std::string& Cabecera, unsigned Opciones, int Prefijo, std::initializer_list<TValor> Valores) {
        // Each value brings two leading blanks, which also separate it from the one before. Calle
        // "A" and Estado "B" give "  Calle: A  Estado: B".
        std::string junto;
        for (const TValor& v : Valores)
            if (!os::Trim(v.Texto).empty()) junto += "  " + v.Etiqueta + ": " + v.Texto;
        // Labels are never blank in these calls, so junto has text as soon as one value does.
        bool agrega = !os::Trim(junto).empty() || (Opciones & kSiempre);
        // With kNada an empty block leaves no trace; with kCabeceraSiempre alone it leaves just
        // its header; with kSiempre it leaves the line too, holding only the prefix.
        if (!Cabecera.empty() && ((Opciones & kCabeceraSiempre) || agrega)) FLineas.push_back(Cabecera);
        // Trimming removes the two blanks in front of the first value, so the indentation is
        // exactly Prefijo. With kSinRecortar they stay, and a prefix of 3 indents by 5. Prefijo
        // must not be negative, because it becomes a string length.
        if (agrega) FLineas.push_back(std::string(Prefijo, ' ') + ((Opciones & kSinRecortar) ? junto : os::Trim(junto)));
    }
    std::string Texto() const {
        std::string r;
        // Every line ends in CR LF, the last one included; without lines the result is empty.
        for (const std::string& l : FLineas) r += l + "\r\n";
        return r;
    }

private:
    std::vector<std::string> FLineas;
};

// ---- version 1.0, from the complement model

namespace v1 = ComplSatCartaPorteV1;

// A template, so that any address type with these nine getters can be used. Prefijo indents the
// value line only; the header text brings its own blanks. ConPunto picks the label "Referencia."
// for locations and operators, and "Referencia" for the other figures.
template <class D>
void DomicilioV1(TLineas& l, const std::string& Cabecera, int Prefijo, const D& d, bool ConPunto, unsigned Opciones) {
    l.Bloque(Cabecera, Opciones, Prefijo,
             {{"Calle", d.Calle()}, {"NumeroExterior", d.NumeroExterior()}, {"NumeroInterior", d.NumeroInterior()},
              {"Localidad", d.Localidad()}, {ConPunto ? "Referencia." : "Referencia", d.Referencia()},
              {"Municipio", d.Municipio()}, {"Estado", d.Estado()}, {"País", d.Pais()},
              {"CodigoPostal", d.CodigoPostal()}});
}

// Walks the model from top to bottom in print order. Nesting is shown by blanks alone: those at
// the start of each header literal and the prefix of its value line, so both must change together
// when a block moves to another level.
void LineasV1(TLineas& l, const v1::TbrlComplSatCartaPorteV1& c) {
    l.Cabecera("Complemento Carta Porte:");
    // There is no header here, and kSiempre keeps the line's place even when the four values are
    // blank.
    l.Bloque("", kSiempre, 0,
             {{"TranspInternac", c.TranspInternac()}, {"EntradaSalidaMerc", c.EntradaSalidaMerc()},
              {"ViaEntradaSalida", c.ViaEntradaSalida()}, {"TotalDistRec", c.TotalDistRec()}});
    l.Cabecera("Ubicaciones");
    for (const v1::TbrlUbicacionComplCartaPorte& u : c.Ubicaciones()) {
        // The header marks each location even when it has no values of its own, so that the blocks
        // below are seen to belong to it.
        l.Bloque(" Ubicacion", kCabeceraSiempre, 2,
                 {{"TipoEstacion", u.TipoEstacion()}, {"DistanciaRecorrida", u.DistanciaRecorrida()}});
        const auto& o = u.Origen();
        // Origin and destination are separate objects in 1.0, and kNada hides whichever has no
        // values. The 2.0 tables hold both kinds in one set of columns.
        l.Bloque("  Origen", kNada, 3,
                 {{"IDOrigen", o.IDOrigen()}, {"RFCRemitente", o.RFCRemitente()},
                  {"NombreRemitente", o.NombreRemitente()}, {"NumRegIdTrib", o.NumRegIdTrib()},
                  {"ResidenciaFiscal", o.ResidenciaFiscal()}, {"NumEstacion", o.NumEstacion()},
                  {"NombreEstacion", o.NombreEstacion()}, {"NavegacionTrafico", o.NavegacionTrafico()},
                  {"FechaHoraSalida", o.FechaHoraSalida()}});
        const auto& d = u.Destino();
        l.Bloque("  Destino", kNada, 3,
                 {{"IDDestino", d.IDDestino()}, {"RFCDestinatario", d.RFCDestinatario()},
                  {"NombreDestinatario", d.NombreDestinatario()}, {"NumRegIdTrib", d.NumRegIdTrib()},
                  {"ResidenciaFiscal", d.ResidenciaFiscal()}, {"NumEstacion", d.NumEstacion()},
                  {"NombreEstacion", d.NombreEstacion()}, {"NavegacionTrafico", d.NavegacionTrafico()},
                  {"FechaHoraProgLlegada", d.FechaHoraProgLlegada()}});
        DomicilioV1(l, "  Domicilio", 3, u.Domicilio(), true, kNada);
    }
    const auto& ms = c.Mercancias();
    // The count goes through to_string and not SiNoCero, so a 0 is printed and this line is never
    // empty.
    l.Bloque("Mercancias", kCabeceraSiempre, 1,
             {{"PesoBrutoTotal", N2(ms.PesoBrutoTotal())}, {"UnidadPeso", ms.UnidadPeso()},
              {"PesoNetoTotal", N2(ms.PesoNetoTotal())}, {"NumTotalMercancias", std::to_string(ms.NumTotalMercancias())},
              {"CargoPorTasacion", ms.CargoPorTasacion()}});
    // The goods object is itself the list of its items; the same holds below for an item and its
    // quantities, and for a ship and its containers.
    for (const v1::TbrlMercanciaComplCartaPorte& g : ms) {
        // Quantity, weight and value are printed as the model holds them; only the two totals
        // above pass through N2. The 2.0 path formats these fields as well.
        l.Bloque(" Mercancia", kCabeceraSiempre, 2,
                 {{"BienesTransp", g.BienesTransp()}, {"Descripcion", g.Descripcion()}, {"Cantidad", g.Cantidad()},
                  {"ClaveUnidad", g.ClaveUnidad()}, {"Unidad", g.Unidad()}, {"PesoEnKg", g.PesoEnKg()},
                  {"ValorMercancía", g.ValorMercancia()}, {"ClaveSTCC", g.ClaveSTCC()},
                  {"Dimensiones", g.Dimensiones()}, {"Materialpeligroso", g.MaterialPeligroso()},
                  {"CveMaterialPeligroso", g.CveMaterialPeligroso()}, {"Embalaje", g.Embalaje()},
                  {"DescripEmbalaje", g.DescripEmbalaje()}, {"Moneda", g.Moneda()},
                  {"FracciónArancelaria", g.FraccionArancelaria()}, {"UUIDComercioExt", g.UUIDComercioExt()}});
        for (const v1::TbrlCantidadTransportaComplCartaPorte& t : g)
            l.Bloque("  CantidadTransporta", kNada, 3,
                     {{"Cantidad", t.Cantidad()}, {"IDOrigen", t.IDOrigen()}, {"IDDestino", t.IDDestino()},
                      {"CvesTransporte", t.CvesTransporte()}});
        // Read without testing whether the detail exists; if its values are blank, the block
        // vanishes.
        const auto& d = g.DetalleMercancia();
        l.Bloque("  DetalleMercancia", kNada, 3,
                 {{"UnidadPeso", d.UnidadPeso()}, {"PesoBruto", d.PesoBruto()}, {"PesoNeto", d.PesoNeto()},
                  {"PesoTara", d.PesoTara()}, {"NumPiezas", SiNoCero(d.NumPiezas())}});
    }
    // The four kinds of transport are written one after another with no test of which is in use.
    // kNada removes those without values, and their inner lists add headers only for items they
    // contain.
    const auto& a = ms.AutotransporteFederal();
    l.Bloque(" AutoTransporteFederal", kNada, 2,
             {{"PermSCT", a.PermSCT()}, {"NumPermisoSCT", a.NumPermisoSCT()}, {"NombreAseg", a.NombreAseg()},
              {"NumPolizaSeguro", a.NumPolizaSeguro()}});
    const auto& v = a.IdentificacionVehicular();
    l.Bloque("  IdentificacionVehicular", kNada, 3,
             {{"ConfigVehicular", v.ConfigVehicular()}, {"PlacaVM", v.PlacaVM()},
              {"AnioModeloVM", SiNoCero(v.AnioModeloVM())}});
    // The header is repeated for each trailer, not written once for the list.
    for (const auto& r : a.Remolques())
        l.Bloque("  Remolques", kCabeceraSiempre, 3, {{"SubTipoRem", r.SubTipoRem()}, {"Placa", r.Placa()}});
    const auto& m = ms.TransporteMaritimo();
    l.Bloque(" TransporteMaritimo", kNada, 2,
             {{"PermSCT", m.PermSCT()}, {"NumPermisoSCT", m.NumPermisoSCT()}, {"NombreAseg", m.NombreAseg()},
              {"NumPolizaSeguro", m.NumPolizaSeguro()}, {"TipoEmbarcacion", m.TipoEmbarcacion()},
              {"Matrícula", m.Matricula()}, {"NumeroOMI", m.NumeroOMI()},
              {"AnioEmbarcacion", SiNoCero(m.AnioEmbarcacion())}, {"NombreEmbarc", m.NombreEmbarc()},
              {"NacionalidadEmbarc", m.NacionalidadEmbarc()}, {"UnidadesDeArqBruto", m.UnidadesDeArqBruto()},
              {"TipoCarga", m.TipoCarga()}, {"NumCertITC", m.NumCertITC()}, {"Eslora", m.Eslora()},
              {"Manga", m.Manga()}, {"Calado", m.Calado()}, {"LineaNaviera", m.LineaNaviera()},
              {"NombreAgenteNaviero", m.NombreAgenteNaviero()}, {"NumAutorizacionNaviero", m.NumAutorizacionNaviero()},
              {"NumViaje", m.NumViaje()}, {"NumConocEmbarc", m.NumConocEmbarc()}});
    for (const auto& k : m)
        l.Bloque("  Contenedor", kCabeceraSiempre, 3,
                 {{"MatriculaContenedor", k.MatriculaContenedor()}, {"TipoContenedor", k.TipoContenedor()},
                  {"NumPrecinto", k.NumPrecinto()}});
    const auto& ae = ms.TransporteAereo();
    l.Bloque(" TransporteAereo.", kNada, 2,
             {{"PermSCT", ae.PermSCT()}, {"NumPermisoSCT", ae.NumPermisoSCT()}, {"NombreAseg", ae.NombreAseg()},
              {"NumPolizaSeguro", ae.NumPolizaSeguro()}, {"NumeroGuia", ae.NumeroGuia()},
              {"LugarContrato", ae.LugarContrato()}, {"RFCTransportista", ae.RFCTransportista()},
              {"CódigoTransportista", ae.CodigoTransportista()}, {"NumRegIdTribTranspor", ae.NumRegIdTribTranspor()},
              {"ResidenciaFiscalTranspor", ae.ResidenciaFiscalTranspor()},
              {"NombreTransportista", ae.NombreTransportista()}, {"RFCEmbarcador", ae.RFCEmbarcador()},
              {"NumRegIdTribEmbarc", ae.NumRegIdTribEmbarc()}, {"ResidenciaFiscalEmbarc", ae.ResidenciaFiscalEmbarc()},
              {"NombreEmbarcador", ae.NombreEmbarcador()}});
    const auto& f = ms.TransporteFerroviario();
    l.Bloque(" TransporteFerroviario", kNada, 2,
             {{"TipoDeServicio", f.TipoDeServicio()}, {"NombreAseg", f.NombreAseg()},
              {"NumPolizaSeguro", f.NumPolizaSeguro()}, {"Concesionario", f.Concesionario()}});
    for (const auto& d : f.DerechosDePaso())
        l.Bloque("  DerechosDePaso", kCabeceraSiempre, 3,
                 {{"TipoDerechoDePaso", d.TipoDerechoDePaso()}, {"KilometrajePagado", d.KilometrajePagado()}});
    // Containers of a wagon are written inside its loop and one level deeper, so each stays under
    // its own wagon.
    for (const auto& k : f.Carro()) {
        l.Bloque("  Carro", kCabeceraSiempre, 3,
                 {{"TipoCarro", k.TipoCarro()}, {"MatriculaCarro", k.MatriculaCarro()}, {"GuiaCarro", k.GuiaCarro()},
                  {"ToneladasNetasCarro", k.ToneladasNetasCarro()}});
        for (const auto& h : k)
            l.Bloque("   Contenedor", kCabeceraSiempre, 4,
                     {{"TipoContenedor", h.TipoContenedor()}, {"PesoContenedorVacio", h.PesoContenedorVacio()},
                      {"PesoNetoMercancia", h.PesoNetoMercancia()}});
    }
    const auto& fig = c.FiguraTransporte();
    std::string cve = os::Trim(fig.CveTransporte());
    // Without a code both the title and the code line are left out, but the people listed further
    // down are still written.
    if (!cve.empty()) {
        static const char* const kNombres[] = {"Autotransporte Federal", "Transporte Marítimo", "Transporte Aéreo",
                                               "Transporte Ferroviario", "Ducto"};
        std::string linea = " CveTransporte: " + fig.CveTransporte();
        // Codes "01" to "05" add a name: "03" matches at i = 2 and gives " CveTransporte: 03
        // Transporte Aéreo". Another code is printed alone. The comparison uses the trimmed code,
        // while the line shows the text as it came.
        for (int i = 0; i < 5; ++i)
            if (cve == "0" + std::to_string(i + 1)) linea += std::string(" ") + kNombres[i];
        l.Cabecera("FiguraTransporte");
        l.Cabecera(linea);
    }
    // Operators come in groups, but the grouping is not shown; they are printed as one flat run.
    for (const auto& grupo : fig.Operadores())
        for (const auto& o : grupo) {
            l.Bloque("  Operador", kCabeceraSiempre, 3,
                     {{"RFCOperador", o.RFCOperador()}, {"NumLicencia", o.NumLicencia()},
                      {"NombreOperador", o.NombreOperador()}, {"NumRegIdTribOperador", o.NumRegIdTribOperador()},
                      {"ResidenciaFiscalOperador", o.ResidenciaFiscalOperador()}});
            DomicilioV1(l, "   Domicilio", 4, o.Domicilio(), true, kNada);
        }
    for (const auto& p : fig.Propietario()) {
        // kSinRecortar keeps the two blanks before the first value, so this line starts with 2 + 2
        // = 4 blanks, unlike the operator lines, which get exactly their prefix.
        l.Bloque(" Propietario", kCabeceraSiempre | kSinRecortar, 2,
                 {{"RFCPropietario", p.RFCPropietario()}, {"NombrePropietario", p.NombrePropietario()},
                  {"NumRegIdTribPropietario", p.NumRegIdTribPropietario()},
                  {"ResidenciaFiscalPropietario", p.ResidenciaFiscalPropietario()}});
        // Here kSinRecortar comes without kCabeceraSiempre, so a blank address still disappears,
        // header included.
        DomicilioV1(l, "  Domicilio", 3, p.Domicilio(), false, kSinRecortar);
    }
    for (const auto& p : fig.Arrendatario()) {
        l.Bloque(" Arrendatario", kCabeceraSiempre | kSinRecortar, 2,
                 {{"RFCArrendatario", p.RFCArrendatario()}, {"NombreArrendatario", p.NombreArrendatario()},
                  {"NumRegIdTribArrendatario", p.NumRegIdTribArrendatario()},
                  {"ResidenciaFiscalArrendatario", p.ResidenciaFiscalArrendatario()}});
        DomicilioV1(l, "  Domicilio", 3, p.Domicilio(), false, kSinRecortar);
    }
    // Same layout as the two lists above; a change to the indentation of one should be made in all
    // three.
    for (const auto& p : fig.Notificado()) {
        l.Bloque(" Notificado", kCabeceraSiempre | kSinRecortar, 2,
                 {{"RFCNotificado", p.RFCNotificado()}, {"NombreNotificado", p.NombreNotificado()},
                  {"NumRegIdTribNotificado", p.NumRegIdTribNotificado()},
                  {"ResidenciaFiscalNotificado", p.ResidenciaFiscalNotificado()}});
        DomicilioV1(l, "  Domicilio", 3, p.Domicilio(), false, kSinRecortar);
    }
}

// ---- version 2.0, from the print tables

// A field's text under its own name or another label.
struct TCampoDe {
    // A reference, not a copy of the row: each call reads the row under the cursor at that moment,
    // so one reader serves a whole loop. The table must outlive it.
    TbrlMemTable& t;
    // The column name is also the printed label, so renaming a column changes the printed text;
    // the second form exists for labels that differ, such as those with accents.
    TValor operator()(const char* Campo) const { return {Campo, t.FieldByName(Campo).AsString()}; }
    TValor operator()(const char* Campo, const char* Etiqueta) const {
        return {Etiqueta, t.FieldByName(Campo).AsString()};
    }
    // The bare text, for values that need a number format before they are paired with a label.
    std::string operator[](const char* Campo) const { return t.FieldByName(Campo).AsString(); }
};

// The address columns are part of the owner's row, so this has to be called before the cursor of t
// moves on. Unlike DomicilioV1, the label always has the dot.
void DomicilioV2(TLineas& l, const std::string& Cabecera, int Prefijo, TbrlMemTable& t) {
    TCampoDe c{t};
    l.Bloque(Cabecera, kNada, Prefijo,
             {c("Calle"), c("NumeroExterior"), c("NumeroInterior"), c("Localidad"), c("Referencia", "Referencia."),
              c("Municipio"), c("Estado"), c("Pais", "País"), c("CodigoPostal")});
}

// Follows the order of the 1.0 text, but moves table cursors as it goes, so the tables are left at
// other rows and with filters set. Top tables are rewound with First; detail tables are filtered
// again for each parent row.
void LineasV2(TLineas& l, TbrlComplSatCartaPorteDatasets& d) {
    TbrlMemTable& r = d.DtstComplemento();
    // This table is read at its first row only, and nothing below moves it.
    r.First();
    TCampoDe c{r};
    l.Cabecera("Complemento Carta Porte:");
    l.Bloque("", kSiempre, 0,
             {c("TranspInternac"), c("EntradaSalidaMerc"), c("PaisOrigenDestino"), c("ViaEntradaSalida"),
              {"TotalDistRec", N2(c["TotalDistRec"])}});
    l.Cabecera("Ubicaciones");
    TbrlMemTable& u = d.DtstUbicaciones();
    for (u.First(); !u.Eof(); u.Next()) {
        TCampoDe x{u};
        memtable::Field& fh = u.FieldByName("FechaHoraSalidaLlegada");
        // The null test comes before the conversion, so a missing date gives a blank value that
        // Bloque leaves out instead of some default date.
        std::string fecha = fh.IsNull() ? std::string() : fh.AsDateTime().Format("dd/mmm/yyyy hh:nn:ss");
        // Both flags together write header and line for every row, even one without values.
        l.Bloque(" Ubicacion", kCabeceraSiempre | kSiempre, 2,
                 {x("TipoUbicacion"), x("IDUbicacion"), x("RFCRemitenteDestinatario"), x("NombreRemitenteDestinatario"),
                  x("NumRegIdTrib"), x("ResidenciaFiscal"), x("NumEstacion"), x("NombreEstacion"),
                  x("NavegacionTrafico"), {"FechaHoraSalidaLlegada", fecha}, x("TipoEstacion"),
                  {"DistanciaRecorrida", N2(x["DistanciaRecorrida"])}});
        DomicilioV2(l, "  Domicilio", 3, u);
    }
    // c still reads the first row of the complement table, since the loop above moved only the
    // locations.
    l.Bloque("Mercancias", kCabeceraSiempre, 1,
             {{"PesoBrutoTotal", N2(c["PesoBrutoTotal"])}, c("UnidadPeso"), {"PesoNetoTotal", N2(c["PesoNetoTotal"])},
              c("NumTotalMercancias"), c("CargoPorTasacion")});
    TbrlMemTable& g = d.DtstMercancias();
    for (g.First(); !g.Eof(); g.Next()) {
        TCampoDe x{g};
        // Taken once per item; it selects the rows of the three detail tables below.
        int id = g.FieldByName("IdMercancia").AsInteger();
        // The quantity shows up to five decimals and no forced zeros, while weight and value have
        // exactly two.
        l.Bloque(" Mercancia", kCabeceraSiempre, 2,
                 {x("BienesTransp"), x("Descripcion"), {"Cantidad", N5(x["Cantidad"])}, x("ClaveUnidad"), x("Unidad"),
                  {"PesoEnKg", N2(x["PesoEnKg"])}, {"ValorMercancía", N2(x["ValorMercancia"])}, x("ClaveSTCC"),
                  x("Dimensiones"), x("MaterialPeligroso", "Materialpeligroso"), x("CveMaterialPeligroso"),
                  x("Embalaje"), x("DescripEmbalaje"), x("Moneda"), x("FraccionArancelaria", "FracciónArancelaria"),
                  x("UUIDComercioExt")});
        TbrlMemTable& p = d.DtstPedimentos();
        // The filter must be set anew for each item, because the previous pass left the cursor at
        // the end. First is not called: the loop begins wherever FiltraPorClave leaves the cursor.
        for (datasets::FiltraPorClave(p, "IdMercancia", id); !p.Eof(); p.Next())
            l.Bloque("  Pedimentos", kNada, 3, {TCampoDe{p}("Pedimento")});
        TbrlMemTable& gi = d.DtstGuiasIdentificacion();
        for (datasets::FiltraPorClave(gi, "IdMercancia", id); !gi.Eof(); gi.Next()) {
            TCampoDe y{gi};
            l.Bloque("  GuiasIdentificacion", kNada, 3,
                     {y("NumeroGuiaIdentificacion"), y("DescripGuiaIdentificacion"), y("PesoGuiaIdentificacion")});
        }
        TbrlMemTable& ct = d.DtstCantidadTransporta();
        for (datasets::FiltraPorClave(ct, "IdMercancia", id); !ct.Eof(); ct.Next()) {
            TCampoDe y{ct};
            // The columns carry a table-like prefix that is not printed; the labels given here
            // match those of the 1.0 text.
            l.Bloque("  CantidadTransporta", kNada, 3,
                     {{"Cantidad", N2(y["CantidadTransporta_Cantidad"])}, y("CantidadTransporta_IDOrigen", "IDOrigen"),
                      y("CantidadTransporta_IDDestino", "IDDestino"),
                      y("CantidadTransporta_CvesTransporte", "CvesTransporte")});
        }
        // These values are columns of the item's own row, so no filter is needed, but the block
        // must come before g moves on.
        l.Bloque("  DetalleMercancia", kNada, 3,
                 {x("UnidadPesoMerc"), {"PesoBruto", N2(x["PesoBruto"])}, {"PesoNeto", N2(x["PesoNeto"])},
                  {"PesoTara", N2(x["PesoTara"])}, {"NumPiezas", N0(x["NumPiezas"])}});
    }
    TbrlMemTable& a = d.DtstAutotransporte();
    a.First();
    // After First, Eof means that the table is empty. Otherwise one row is read, with no loop, and
    // all three blocks come from it.
    if (!a.Eof()) {
        TCampoDe x{a};
        l.Bloque(" AutoTransporte", kNada, 2, {x("PermSCT"), x("NumPermisoSCT")});
        l.Bloque("  IdentificacionVehicular", kNada, 3, {x("ConfigVehicular"), x("PlacaVM"), x("AnioModeloVM")});
        l.Bloque("  Seguros", kNada, 3,
                 {x("AseguraRespCivil"), x("PolizaRespCivil"), x("AseguraMedAmbiente"), x("PolizaMedAmbiente"),
                  x("AseguraCarga"), x("PolizaCarga"), x("PrimaSeguro")});
    }
    TbrlMemTable& re = d.DtstRemolques();
    // Stands outside the test above, so trailers are listed even when the road transport table has
    // no row.
    for (re.First(); !re.Eof(); re.Next()) l.Bloque("  Remolques", kCabeceraSiempre, 3, {TCampoDe{re}("SubTipoRem"), TCampoDe{re}("Placa")});
    TbrlMemTable& m = d.DtstTransporteMaritimo();
    m.First();
    // At most the first row is written, as for road transport.
    if (!m.Eof()) {
        TCampoDe x{m};
        l.Bloque(" TransporteMaritimo", kNada, 2,
                 {x("PermSCT"), x("NumPermisoSCT"), x("NombreAseg"), x("NumPolizaSeguro"), x("TipoEmbarcacion"),
                  x("Matricula", "Matrícula"), x("NumeroOMI"), x("AnioEmbarcacion"), x("NombreEmbarc"),
                  x("NacionalidadEmbarc"), x("UnidadesDeArqBruto"), x("TipoCarga"), x("NumCertITC"), x("Eslora"),
                  x("Manga"), x("Calado"), x("LineaNaviera"), x("NombreAgenteNaviero"), x("NumAutorizacionNaviero"),
                  x("NumViaje"), x("NumConocEmbarc")});
    }
    TbrlMemTable& cm = d.DtstContenedorMaritimo();
    // No key ties these containers to a ship, so every row is listed.
    for (cm.First(); !cm.Eof(); cm.Next()) {
        TCampoDe x{cm};
        l.Bloque("  Contenedor", kCabeceraSiempre, 3, {x("MatriculaContenedor"), x("TipoContenedor"), x("NumPrecinto")});
    }
    TbrlMemTable& ae = d.DtstTransporteAereo();
    ae.First();
    // An empty table is skipped before any field is read.
    if (!ae.Eof()) {
        TCampoDe x{ae};
        l.Bloque(" TransporteAereo", kNada, 2,
                 {x("PermSCT"), x("NumPermisoSCT"), x("NombreAseg"), x("NumPolizaSeguro"), x("NumeroGuia"),
                  x("LugarContrato"), x("CodigoTransportista", "CódigoTransportista"), x("RFCEmbarcador"),
                  x("NumRegIdTribEmbarc"), x("ResidenciaFiscalEmbarc"), x("NombreEmbarcador")});
    }
    TbrlMemTable& f = d.DtstTransporteFerroviario();
    f.First();
    // Only the row of the railway itself depends on this test; rights of way and wagons below come
    // from their own tables and are listed regardless.
    if (!f.Eof()) {
        TCampoDe x{f};
        l.Bloque(" TransporteFerroviario", kNada, 2,
                 {x("TipoDeServicio"), x("TipoDeTrafico"), x("NombreAseg"), x("NumPolizaSeguro")});
    }
    TbrlMemTable& dp = d.DtstDerechosDePaso();
    for (dp.First(); !dp.Eof(); dp.Next()) {
        TCampoDe x{dp};
        l.Bloque("  DerechosDePaso", kCabeceraSiempre, 3, {x("TipoDerechoDePaso"), x("KilometrajePagado")});
    }
    TbrlMemTable& ca = d.DtstCarro();
    for (ca.First(); !ca.Eof(); ca.Next()) {
        TCampoDe x{ca};
        l.Bloque("  Carro", kCabeceraSiempre, 3,
                 {x("TipoCarro"), x("MatriculaCarro"), x("GuiaCarro"),
                  {"ToneladasNetasCarro", N2(x["ToneladasNetasCarro"])}});
        TbrlMemTable& cc = d.DtstCarroContenedor();
        // The wagon's key restricts the containers to this wagon; only the cursor of cc moves
        // here, so ca stays on its row for the next step.
        for (datasets::FiltraPorClave(cc, "IdCarro", ca.FieldByName("IdCarro").AsInteger()); !cc.Eof(); cc.Next()) {
            TCampoDe y{cc};
            l.Bloque("   Contenedor", kCabeceraSiempre, 4,
                     {y("TipoContenedor"), {"PesoContenedorVacio", N2(y["PesoContenedorVacio"])},
                      {"PesoNetoMercancia", N2(y["PesoNetoMercancia"])}});
        }
    }
    // Written even when there are no figures, whereas the 1.0 text shows this title only when a
    // transport code is present.
    l.Cabecera("FiguraTransporte");
    TbrlMemTable& tf = d.DtstTiposFigura();
    for (tf.First(); !tf.Eof(); tf.Next()) {
        TCampoDe x{tf};
        // The value line is indented by 3 under a header indented by 1, one blank more than the
        // usual step.
        l.Bloque(" TiposFigura", kCabeceraSiempre, 3,
                 {x("TipoFigura"), x("RFCFigura"), x("NumLicencia"), x("NombreFigura"), x("NumRegIdTribFigura"),
                  x("ResidenciaFiscalFigura")});
        TbrlMemTable& pt = d.DtstPartesTransporte();
        // Same pattern as for the goods: filter by the parent's key, then read to the end without
        // First.
        for (datasets::FiltraPorClave(pt, "IdTipoFigura", tf.FieldByName("IdTipoFigura").AsInteger()); !pt.Eof();
             pt.Next())
            l.Bloque("   PartesTransporte", kCabeceraSiempre, 4, {TCampoDe{pt}("ParteTransporte")});
        // The inner loop moved only the cursor of pt, so tf is still on the figure whose address
        // is printed.
        DomicilioV2(l, "   Domicilio", 4, tf);
    }
}

}  // namespace

// Blank input, a root without Version and versions other than these two all give an empty string,
// not an error. Exceptions raised while reading or formatting go on to the caller.
std::string DatosComplementoCartaPorte(const std::string& aXmlString) {
    TbrlComplSatCartaPorteDatasets tablas;
    TLineas lineas;
    TbrlXmlData xml;
    if (os::Trim(aXmlString).empty()) return std::string();
    xml::NodePtr raiz = xml.StrToXmlNode(aXmlString);
    // The root may be null and the attribute may be missing; both become an empty version, which
    // matches neither branch.
    std::string version = raiz ? raiz->GetAttribute("Version").value_or(std::string()) : std::string();
    if (version == "1.0") {
        // Declared before modelo, so that whatever m holds is destroyed after the model and is
        // still there while LineasV1 reads it.
        std::unique_ptr<TbrlComplSatMapper> m;
        auto modelo = datasets::MapperDe<TbrlComplSatCartaPorteMapperV1>(m, "cartaporte:CartaPorte", version)
                          .XmlToComplSat(aXmlString);
        LineasV1(lineas, *modelo);
    } else if (version == "2.0") {
        tablas.LoadFromString(aXmlString);
        // Without this test, LineasV2 would still write its fixed titles over empty tables, and
        // the result would look like a complement without data.
        if (!tablas.Loaded()) return std::string();
        LineasV2(lineas, tablas);
    }
    // If no branch ran, no lines were collected and this is the empty string.
    return lineas.Texto();
}

}  // namespace brl::reports
