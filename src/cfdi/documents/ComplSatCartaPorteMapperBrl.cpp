/*
 * Turns the cartaporte20:CartaPorte element into a model, a model into that element, and the held
 * element into its share of the original string. Attribute tables drive all three directions, so
 * they keep the same names and order; whole numbers stay outside the tables and are handled by
 * hand beside them. The two SetNode methods prepare a root and hand it over with SetNodo, and
 * AportaACadenaOriginal later walks whatever Nodo returns. XmlToComplSat works only on its own
 * text and the new model it returns, and does not call SetNodo.
 */
#include "cfdi/documents/ComplSatCartaPorteMapperBrl.h"

#include "cfdi/documents/ComplSatCartaPorteComunBrl.h"
#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

using namespace ComplSatCartaPorteV2;

namespace {

const std::string kUri = std::string(kSitioSat) + "/CartaPorte20";
// The colon is part of the prefix, so P + "Mercancia" gives "cartaporte20:Mercancia"; callers add
// local names only.
const std::string P = "cartaporte20:";

using TRaiz = TbrlComplSatCartaPorte;
using TUbicacion = TbrlUbicacionComplCartaPorte;
using TDomicilio = TbrlDomicilioUbicacionComplCartaPorte;
using TMercancias = TbrlMercanciasComplCartaPorte;
using TMercancia = TbrlMercanciaComplCartaPorte;
using TPedimentos = TbrlPedimentosComplCartaPorte;
using TGuias = TbrlGuiasIdentificacionComplCartaPorte;
using TCantidad = TbrlCantidadTransportaComplCartaPorte;
using TDetalle = TbrlDetalleMercanciaComplCartaPorte;
using TAuto = TbrlAutotransporteComplCartaPorte;
using TVehiculo = TbrlIdentificacionVehicularComplCartaPorte;
using TSeguros = TbrlSegurosComplCartaPorte;
using TRemolque = TbrlRemolqueComplCartaPorte;
using TMaritimo = TbrlTransporteMaritimoComplCartaPorte;
using TContMaritimo = TbrlContenedorMaritimoComplCartaPorte;
using TAereo = TbrlTransporteAereoComplCartaPorte;
using TFerroviario = TbrlTransporteFerroviarioComplCartaPorte;
using TDerechos = TbrlDerechosDePasoComplCartaPorte;
using TCarro = TbrlCarroComplCartaPorte;
using TContCarro = TbrlContenedorFerroviarioComplCartaPorte;
using TFigura = TbrlTiposFiguraComplCartaPorte;
using TParte = TbrlPartesTransporteComplCartaPorte;

// The order of the entries is the order in which the values enter the original string, so moving
// one changes that string. Version is missing because it is handled apart. The optional names here
// are listed again in SetNodeFromXml, which strips any root attribute it does not list; a new
// entry has to go into both places.
const TAtributosComplSat<TRaiz> kRaiz = {
    BRL_ATR(TRaiz, "TranspInternac", TranspInternac),     BRL_ATR_OPC(TRaiz, "EntradaSalidaMerc", EntradaSalidaMerc),
    BRL_ATR_OPC(TRaiz, "PaisOrigenDestino", PaisOrigenDestino), BRL_ATR_OPC(TRaiz, "ViaEntradaSalida", ViaEntradaSalida),
    BRL_ATR_OPC(TRaiz, "TotalDistRec", TotalDistRec),
};
// Origin and destination share this one table; TipoUbicacion is the attribute that tells them
// apart, and the party and date attributes have joint names.
const TAtributosComplSat<TUbicacion> kUbicacion = {
    BRL_ATR(TUbicacion, "TipoUbicacion", TipoUbicacion),
    BRL_ATR_OPC(TUbicacion, "IDUbicacion", IDUbicacion),
    BRL_ATR(TUbicacion, "RFCRemitenteDestinatario", RFCRemitenteDestinatario),
    BRL_ATR_OPC(TUbicacion, "NombreRemitenteDestinatario", NombreRemitenteDestinatario),
    BRL_ATR_OPC(TUbicacion, "NumRegIdTrib", NumRegIdTrib),
    BRL_ATR_OPC(TUbicacion, "ResidenciaFiscal", ResidenciaFiscal),
    BRL_ATR_OPC(TUbicacion, "NumEstacion", NumEstacion),
    BRL_ATR_OPC(TUbicacion, "NombreEstacion", NombreEstacion),
    BRL_ATR_OPC(TUbicacion, "NavegacionTrafico", NavegacionTrafico),
    BRL_ATR(TUbicacion, "FechaHoraSalidaLlegada", FechaHoraSalidaLlegada),
    BRL_ATR_OPC(TUbicacion, "TipoEstacion", TipoEstacion),
    BRL_ATR_OPC(TUbicacion, "DistanciaRecorrida", DistanciaRecorrida),
};
// Serves two parents, the Ubicacion and the TiposFigura addresses, so a change here alters both.
const TAtributosComplSat<TDomicilio> kDomicilio = {
    BRL_ATR_OPC(TDomicilio, "Calle", Calle),          BRL_ATR_OPC(TDomicilio, "NumeroExterior", NumeroExterior),
    BRL_ATR_OPC(TDomicilio, "NumeroInterior", NumeroInterior), BRL_ATR_OPC(TDomicilio, "Colonia", Colonia),
    BRL_ATR_OPC(TDomicilio, "Localidad", Localidad), BRL_ATR_OPC(TDomicilio, "Referencia", Referencia),
    BRL_ATR_OPC(TDomicilio, "Municipio", Municipio), BRL_ATR(TDomicilio, "Estado", Estado),
    BRL_ATR(TDomicilio, "Pais", Pais),                BRL_ATR(TDomicilio, "CodigoPostal", CodigoPostal),
};
// NumTotalMercancias, a whole number, goes between PesoNetoTotal and CargoPorTasacion.
const TAtributosComplSat<TMercancias> kMercanciasAntes = {
    BRL_ATR(TMercancias, "PesoBrutoTotal", PesoBrutoTotal), BRL_ATR(TMercancias, "UnidadPeso", UnidadPeso),
    BRL_ATR_OPC(TMercancias, "PesoNetoTotal", PesoNetoTotal)};
// Kept apart from kMercanciasAntes so that the number can be added between two calls; one merged
// table would push NumTotalMercancias out of its place in the original string.
const TAtributosComplSat<TMercancias> kMercanciasDespues = {
    BRL_ATR_OPC(TMercancias, "CargoPorTasacion", CargoPorTasacion)};
const TAtributosComplSat<TMercancia> kMercancia = {
    BRL_ATR(TMercancia, "BienesTransp", BienesTransp),
    BRL_ATR_OPC(TMercancia, "ClaveSTCC", ClaveSTCC),
    BRL_ATR(TMercancia, "Descripcion", Descripcion),
    BRL_ATR(TMercancia, "Cantidad", Cantidad),
    BRL_ATR(TMercancia, "ClaveUnidad", ClaveUnidad),
    BRL_ATR_OPC(TMercancia, "Unidad", Unidad),
    BRL_ATR_OPC(TMercancia, "Dimensiones", Dimensiones),
    BRL_ATR_OPC(TMercancia, "MaterialPeligroso", MaterialPeligroso),
    BRL_ATR_OPC(TMercancia, "CveMaterialPeligroso", CveMaterialPeligroso),
    BRL_ATR_OPC(TMercancia, "Embalaje", Embalaje),
    BRL_ATR_OPC(TMercancia, "DescripEmbalaje", DescripEmbalaje),
    BRL_ATR(TMercancia, "PesoEnKg", PesoEnKg),
    BRL_ATR_OPC(TMercancia, "ValorMercancia", ValorMercancia),
    BRL_ATR_OPC(TMercancia, "Moneda", Moneda),
    BRL_ATR_OPC(TMercancia, "FraccionArancelaria", FraccionArancelaria),
    BRL_ATR_OPC(TMercancia, "UUIDComercioExt", UUIDComercioExt),
};
const TAtributosComplSat<TPedimentos> kPedimentos = {BRL_ATR(TPedimentos, "Pedimento", Pedimento)};
const TAtributosComplSat<TGuias> kGuias = {
    BRL_ATR(TGuias, "NumeroGuiaIdentificacion", NumeroGuiaIdentificacion),
    BRL_ATR(TGuias, "DescripGuiaIdentificacion", DescripGuiaIdentificacion),
    BRL_ATR(TGuias, "PesoGuiaIdentificacion", PesoGuiaIdentificacion)};
// NumPiezas, an optional whole number, goes last.
const TAtributosComplSat<TDetalle> kDetalle = {
    BRL_ATR(TDetalle, "UnidadPesoMerc", UnidadPesoMerc), BRL_ATR(TDetalle, "PesoBruto", PesoBruto),
    BRL_ATR(TDetalle, "PesoNeto", PesoNeto), BRL_ATR(TDetalle, "PesoTara", PesoTara)};
const TAtributosComplSat<TAuto> kAuto = {BRL_ATR(TAuto, "PermSCT", PermSCT),
                                          BRL_ATR(TAuto, "NumPermisoSCT", NumPermisoSCT)};
// AnioModeloVM, a required whole number, goes last.
const TAtributosComplSat<TVehiculo> kVehiculo = {BRL_ATR(TVehiculo, "ConfigVehicular", ConfigVehicular),
                                                  BRL_ATR(TVehiculo, "PlacaVM", PlacaVM)};
const TAtributosComplSat<TSeguros> kSeguros = {
    BRL_ATR(TSeguros, "AseguraRespCivil", AseguraRespCivil),       BRL_ATR(TSeguros, "PolizaRespCivil", PolizaRespCivil),
    BRL_ATR_OPC(TSeguros, "AseguraMedAmbiente", AseguraMedAmbiente), BRL_ATR_OPC(TSeguros, "PolizaMedAmbiente", PolizaMedAmbiente),
    BRL_ATR_OPC(TSeguros, "AseguraCarga", AseguraCarga),           BRL_ATR_OPC(TSeguros, "PolizaCarga", PolizaCarga),
    BRL_ATR_OPC(TSeguros, "PrimaSeguro", PrimaSeguro)};
// NumeroGuia has a second role: EscribeMercancias uses it to decide whether the element is written
// at all.
const TAtributosComplSat<TAereo> kAereo = {
    BRL_ATR(TAereo, "PermSCT", PermSCT),
    BRL_ATR(TAereo, "NumPermisoSCT", NumPermisoSCT),
    BRL_ATR_OPC(TAereo, "MatriculaAeronave", MatriculaAeronave),
    BRL_ATR_OPC(TAereo, "NombreAseg", NombreAseg),
    BRL_ATR_OPC(TAereo, "NumPolizaSeguro", NumPolizaSeguro),
    BRL_ATR(TAereo, "NumeroGuia", NumeroGuia),
    BRL_ATR_OPC(TAereo, "LugarContrato", LugarContrato),
    BRL_ATR(TAereo, "CodigoTransportista", CodigoTransportista),
    BRL_ATR_OPC(TAereo, "RFCEmbarcador", RFCEmbarcador),
    BRL_ATR_OPC(TAereo, "NumRegIdTribEmbarc", NumRegIdTribEmbarc),
    BRL_ATR_OPC(TAereo, "ResidenciaFiscalEmbarc", ResidenciaFiscalEmbarc),
    BRL_ATR_OPC(TAereo, "NombreEmbarcador", NombreEmbarcador)};
// Handed to TFer as an argument, while TMar gets no table from here: the railway attributes are
// the ones each version of the complement defines for itself.
const TAtributosComplSat<TFerroviario> kFerroviario = {
    BRL_ATR(TFerroviario, "TipoDeServicio", TipoDeServicio), BRL_ATR(TFerroviario, "TipoDeTrafico", TipoDeTrafico),
    BRL_ATR_OPC(TFerroviario, "NombreAseg", NombreAseg), BRL_ATR_OPC(TFerroviario, "NumPolizaSeguro", NumPolizaSeguro)};
const TAtributosComplSat<TFigura> kFigura = {
    BRL_ATR(TFigura, "TipoFigura", TipoFigura),
    BRL_ATR_OPC(TFigura, "RFCFigura", RFCFigura),
    BRL_ATR_OPC(TFigura, "NumLicencia", NumLicencia),
    BRL_ATR_OPC(TFigura, "NombreFigura", NombreFigura),
    BRL_ATR_OPC(TFigura, "NumRegIdTribFigura", NumRegIdTribFigura),
    BRL_ATR_OPC(TFigura, "ResidenciaFiscalFigura", ResidenciaFiscalFigura)};
const TAtributosComplSat<TParte> kParte = {BRL_ATR(TParte, "ParteTransporte", ParteTransporte)};

// The trailer and quantity attributes come from the shared templates, instantiated for this
// version's classes. An edit to those templates therefore reaches the 1.0 mapper too.
const TAtributosComplSat<TRemolque>& kRemolque = cartaporte::Remolque<TRemolque>();
const TAtributosComplSat<TCantidad>& kCantidad = cartaporte::CantidadTransporta<TCantidad>();
using TMar = cartaporte::Maritimo<TMaritimo, TContMaritimo>;
using TFer = cartaporte::Ferroviario<TFerroviario>;

// Both helpers put the prefix in front of the name. The readers pass on the result of Hijo without
// testing it, as in Hijo(na, "Seguros"), so n can be null when the parent element is absent.
std::vector<xml::NodePtr> Hijos(const xml::NodePtr& n, const char* nombre) { return HijosXml(n, P + nombre); }
xml::NodePtr Hijo(const xml::NodePtr& n, const char* nombre) { return HijoXml(n, P + nombre); }

// A whole number of the model: the attribute's value when present, 0 otherwise; a
// present one that is not a whole number, or an absent required one, raises.
std::int32_t LeeNumero(const xml::NodePtr& n, const char* nombre, bool Opcional) {
    // A null node counts as an absent attribute, which lets the caller ask for NumPiezas of a
    // DetalleMercancia that is not there and get 0.
    std::optional<std::string> v = n ? n->GetAttribute(nombre) : std::nullopt;
    if (!v && Opcional) return 0;
    // Opcional excuses only absence: an optional attribute that is present is converted like any
    // other, so "12" gives 12 and "abc" raises. An absent required one arrives here as empty text
    // and raises through the same conversion.
    return EnteroDeTexto(v.value_or(std::string()));
}

// ---- original string, in the stylesheet's order

void AportaMercancias(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& ms) {
    // These three calls must stay in this order, since each one appends to the builder and the
    // number belongs between the two tables.
    AgregaAtributos(b, ms, kMercanciasAntes);
    // The first flag is false for the numbers that LeeNumero reads as required and true for
    // NumPiezas, which it reads as optional; keep the two sides in agreement.
    AgregaAtributoCadena(b, ms, "NumTotalMercancias", false, true);
    AgregaAtributos(b, ms, kMercanciasDespues);
    // Depth first: one Mercancia gives its own attributes and then its children before the next
    // one starts. Children are taken by kind, not by position, so a GuiasIdentificacion placed
    // ahead of a Pedimentos in the element still comes after it in the string.
    for (const xml::NodePtr& m : Hijos(ms, "Mercancia")) {
        AgregaAtributos(b, m, kMercancia);
        for (const xml::NodePtr& n : Hijos(m, "Pedimentos")) AgregaAtributos(b, n, kPedimentos);
        for (const xml::NodePtr& n : Hijos(m, "GuiasIdentificacion")) AgregaAtributos(b, n, kGuias);
        for (const xml::NodePtr& n : Hijos(m, "CantidadTransporta")) AgregaAtributos(b, n, kCantidad);
        for (const xml::NodePtr& n : Hijos(m, "DetalleMercancia")) {
            AgregaAtributos(b, n, kDetalle);
            AgregaAtributoCadena(b, n, "NumPiezas", true, true);
        }
    }
    for (const xml::NodePtr& a : Hijos(ms, "Autotransporte")) {
        AgregaAtributos(b, a, kAuto);
        for (const xml::NodePtr& n : Hijos(a, "IdentificacionVehicular")) {
            AgregaAtributos(b, n, kVehiculo);
            AgregaAtributoCadena(b, n, "AnioModeloVM", false, true);
        }
        for (const xml::NodePtr& n : Hijos(a, "Seguros")) AgregaAtributos(b, n, kSeguros);
        // The path goes straight to the Remolque nodes; the Remolques wrapper adds nothing of its
        // own to the string.
        for (const xml::NodePtr& n : RutaXml(a, {P + "Remolques", P + "Remolque"})) AgregaAtributos(b, n, kRemolque);
    }
    // The prefix travels as an argument because the same template also serves the elements that
    // start with "cartaporte:".
    for (const xml::NodePtr& t : Hijos(ms, "TransporteMaritimo")) TMar::Aporta(b, t, P);
    for (const xml::NodePtr& t : Hijos(ms, "TransporteAereo")) AgregaAtributos(b, t, kAereo);
    for (const xml::NodePtr& t : Hijos(ms, "TransporteFerroviario")) TFer::Aporta(b, t, kFerroviario, P);
}

// ---- model from the element

void LeeMercancias(const xml::NodePtr& ms, TMercancias& m) {
    LeeAtributos(ms, m, kMercanciasAntes);
    // Required, so a null ms ends here with an exception: a complement without Mercancias cannot
    // be read into a model.
    m.SetNumTotalMercancias(LeeNumero(ms, "NumTotalMercancias", false));
    LeeAtributos(ms, m, kMercanciasDespues);
    for (const xml::NodePtr& n : Hijos(ms, "Mercancia")) {
        // The entry is added first and filled in place through this reference, which is used only
        // until the next Add on m.
        TMercancia& i = m.Add();
        LeeAtributos(n, i, kMercancia);
        for (const xml::NodePtr& h : Hijos(n, "Pedimentos")) LeeAtributos(h, i.AddPedimentos(), kPedimentos);
        for (const xml::NodePtr& h : Hijos(n, "GuiasIdentificacion")) LeeAtributos(h, i.AddGuiasIdentificacion(), kGuias);
        for (const xml::NodePtr& h : Hijos(n, "CantidadTransporta")) LeeAtributos(h, i.AddCantidadTransporta(), kCantidad);
        // The model holds a single detail per Mercancia, so one child is read here, while the
        // original string loops over the children of that name.
        xml::NodePtr d = Hijo(n, "DetalleMercancia");
        LeeAtributos(d, i.DetalleMercancia(), kDetalle);
        // Absence is stored as 0, and the writer leaves 0 out. A text with NumPiezas="5" is
        // written back with 5; one with NumPiezas="0" comes back without the attribute.
        i.DetalleMercancia().SetNumPiezas(LeeNumero(d, "NumPiezas", true));
    }
    TAuto& a = m.Autotransporte();
    xml::NodePtr na = Hijo(ms, "Autotransporte");
    LeeAtributos(na, a, kAuto);
    xml::NodePtr v = Hijo(na, "IdentificacionVehicular");
    LeeAtributos(v, a.IdentificacionVehicular(), kVehiculo);
    // The test is needed because the year is required: without it, goods that travel only by sea,
    // air or rail would raise for lack of a vehicle. A vehicle that is present without its year
    // still raises.
    if (v) a.IdentificacionVehicular().SetAnioModeloVM(LeeNumero(v, "AnioModeloVM", false));
    LeeAtributos(Hijo(na, "Seguros"), a.Seguros(), kSeguros);
    for (const xml::NodePtr& n : RutaXml(na, {P + "Remolques", P + "Remolque"}))
        LeeAtributos(n, a.Remolques().Add(), kRemolque);
    TMar::Lee(Hijo(ms, "TransporteMaritimo"), m.TransporteMaritimo(), P);
    LeeAtributos(Hijo(ms, "TransporteAereo"), m.TransporteAereo(), kAereo);
    TFer::Lee(Hijo(ms, "TransporteFerroviario"), m.TransporteFerroviario(), kFerroviario, P);
}

// ---- element from the model

void EscribeMercancias(const xml::NodePtr& raiz, const TMercancias& m) {
    // Created without any condition, even for a model with no goods, because the total has to be
    // written on it and XmlToComplSat requires that total.
    xml::NodePtr ms = NuevoHijo(raiz, P + "Mercancias");
    EscribeAtributos(ms, m, kMercanciasAntes);
    // The total is the model's own field, not a count of the list: a model with three goods and a
    // field of 2 writes "2". Whoever fills the model has to keep them equal.
    ms->SetAttribute("NumTotalMercancias", std::to_string(m.NumTotalMercancias()));
    EscribeAtributos(ms, m, kMercanciasDespues);
    for (const TMercancia& i : m) {
        xml::NodePtr n = EscribeElemento(ms, P + "Mercancia", i, kMercancia);
        for (const TPedimentos& h : i.ListaPedimentos()) EscribeElemento(n, P + "Pedimentos", h, kPedimentos);
        for (const TGuias& h : i.ListaGuiasIdentificacion()) EscribeElemento(n, P + "GuiasIdentificacion", h, kGuias);
        for (const TCantidad& h : i.ListaCantidadTransporta()) EscribeElemento(n, P + "CantidadTransporta", h, kCantidad);
        const TDetalle& d = i.DetalleMercancia();
        // UnidadPesoMerc decides for the whole detail. Weights or pieces set without it are not
        // written.
        if (!d.UnidadPesoMerc().empty()) {
            xml::NodePtr nd = EscribeElemento(n, P + "DetalleMercancia", d, kDetalle);
            if (d.NumPiezas() != 0) nd->SetAttribute("NumPiezas", std::to_string(d.NumPiezas()));
        }
    }
    const TAuto& a = m.Autotransporte();
    // PermSCT is the key value here: when it is empty, the vehicle, the insurance and the trailers
    // are dropped together with the element, whatever they hold.
    if (!a.PermSCT().empty()) {
        xml::NodePtr na = EscribeElemento(ms, P + "Autotransporte", a, kAuto);
        xml::NodePtr v = EscribeElemento(na, P + "IdentificacionVehicular", a.IdentificacionVehicular(), kVehiculo);
        // Written even when it is 0, unlike NumPiezas, because LeeMercancias raises on a vehicle
        // without this attribute.
        v->SetAttribute("AnioModeloVM", std::to_string(a.IdentificacionVehicular().AnioModeloVM()));
        EscribeElemento(na, P + "Seguros", a.Seguros(), kSeguros);
        // Tested first so that a vehicle without trailers does not get an empty Remolques wrapper.
        if (!a.Remolques().Empty()) {
            xml::NodePtr rs = NuevoHijo(na, P + "Remolques");
            for (const TRemolque& r : a.Remolques()) EscribeElemento(rs, P + "Remolque", r, kRemolque);
        }
    }
    TMar::Escribe(ms, m.TransporteMaritimo(), P);
    // The key for air is NumeroGuia, not PermSCT: a permit without a waybill number writes
    // nothing.
    if (!m.TransporteAereo().NumeroGuia().empty()) EscribeElemento(ms, P + "TransporteAereo", m.TransporteAereo(), kAereo);
    TFer::Escribe(ms, m.TransporteFerroviario(), kFerroviario, P);
}

// True for an empty string too, since the search then finds nothing: "" and " \t" are blank, "0"
// and " a" are not.
bool EnBlanco(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// The name set here is what XmlToComplSat and SetNodeFromXml pass to RaizComplemento, while
// SetNodeFromComplSat builds its root from P and kUri. The literals and the constants must agree,
// or the class could not read back what it writes.
TbrlComplSatCartaPorteMapper::TbrlComplSatCartaPorteMapper() {
    AsignaNameSpace("cartaporte20", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/CartaPorte/CartaPorte20.xsd");
    SetNombreComplemento("cartaporte20:CartaPorte");
}

// Reads the element held in Nodo, not a model, so changes made to a model after
// SetNodeFromComplSat do not show up here.
void TbrlComplSatCartaPorteMapper::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    AgregaAtributos(b, raiz, kRaiz);
    for (const xml::NodePtr& u : RutaXml(raiz, {P + "Ubicaciones", P + "Ubicacion"})) {
        AgregaAtributos(b, u, kUbicacion);
        for (const xml::NodePtr& d : Hijos(u, "Domicilio")) AgregaAtributos(b, d, kDomicilio);
    }
    for (const xml::NodePtr& ms : Hijos(raiz, "Mercancias")) AportaMercancias(b, ms);
    // For each figure the transport parts come before the address, the same order in which
    // SetNodeFromComplSat writes them.
    for (const xml::NodePtr& f : RutaXml(raiz, {P + "FiguraTransporte", P + "TiposFigura"})) {
        AgregaAtributos(b, f, kFigura);
        for (const xml::NodePtr& n : Hijos(f, "PartesTransporte")) AgregaAtributos(b, n, kParte);
        for (const xml::NodePtr& d : Hijos(f, "Domicilio")) AgregaAtributos(b, d, kDomicilio);
    }
}

void TbrlComplSatCartaPorteMapper::SetNodeFromComplSat(const TbrlComplSatCartaPorte& m) {
    xml::NodePtr raiz = NuevoComplemento(P + "CartaPorte", kUri);
    // Fixed, whatever version the model carries: one that was read with another value in Version
    // is still written as 2.0.
    raiz->SetAttribute("Version", "2.0");
    EscribeAtributos(raiz, m, kRaiz);
    if (!m.Ubicaciones().Empty()) {
        xml::NodePtr us = NuevoHijo(raiz, P + "Ubicaciones");
        for (const TUbicacion& u : m.Ubicaciones()) {
            xml::NodePtr n = EscribeElemento(us, P + "Ubicacion", u, kUbicacion);
            EscribeOpcional(n, P + "Domicilio", u.Domicilio(), kDomicilio);
        }
    }
    // New children are created in call order, so the three blocks stay as Ubicaciones, Mercancias
    // and FiguraTransporte, the sequence the schema asks for.
    EscribeMercancias(raiz, m.Mercancias());
    if (!m.FiguraTransporte().Empty()) {
        xml::NodePtr fs = NuevoHijo(raiz, P + "FiguraTransporte");
        for (const TFigura& f : m.FiguraTransporte()) {
            xml::NodePtr n = EscribeElemento(fs, P + "TiposFigura", f, kFigura);
            for (const TParte& p : f) EscribeElemento(n, P + "PartesTransporte", p, kParte);
            // TDomicilio is named explicitly so that the template argument is fixed rather than
            // deduced from the figure's address and the table together.
            EscribeOpcional<TDomicilio>(n, P + "Domicilio", f.Domicilio(), kDomicilio);
        }
    }
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatCartaPorte> TbrlComplSatCartaPorteMapper::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    // The model is owned by the unique_ptr from the start, so a conversion that raises halfway
    // destroys it and the caller never sees a partly filled one.
    auto m = std::make_unique<TbrlComplSatCartaPorte>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    LeeAtributos(raiz, *m, kRaiz);
    for (const xml::NodePtr& u : RutaXml(raiz, {P + "Ubicaciones", P + "Ubicacion"})) {
        TUbicacion& i = m->Ubicaciones().Add();
        LeeAtributos(u, i, kUbicacion);
        LeeAtributos(Hijo(u, "Domicilio"), i.Domicilio(), kDomicilio);
    }
    // Hijo may find nothing; LeeMercancias then raises on the missing total, so this call also
    // acts as the check that Mercancias exists.
    LeeMercancias(Hijo(raiz, "Mercancias"), m->Mercancias());
    for (const xml::NodePtr& f : RutaXml(raiz, {P + "FiguraTransporte", P + "TiposFigura"})) {
        TFigura& i = m->FiguraTransporte().Add();
        LeeAtributos(f, i, kFigura);
        for (const xml::NodePtr& n : Hijos(f, "PartesTransporte")) LeeAtributos(n, i.Add(), kParte);
        LeeAtributos<TDomicilio>(Hijo(f, "Domicilio"), i.Domicilio(), kDomicilio);
    }
    return m;
}

void TbrlComplSatCartaPorteMapper::SetNodeFromXml(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    std::optional<std::string> transp = raiz->GetAttribute("TranspInternac");
    // Raised before the root is altered and before SetNodo, so a rejected text does not get as far
    // as replacing the node.
    if (!transp) throw xml::EVariantTypeCastError("Null", "OleStr");
    std::vector<std::pair<std::string, std::string>> otros;
    // The values are copied out now because QuitaAtributos below removes them from the root. Any
    // root attribute outside this list, TranspInternac and Version is lost.
    for (const char* a : {"EntradaSalidaMerc", "PaisOrigenDestino", "ViaEntradaSalida", "TotalDistRec"})
        otros.emplace_back(a, AtributoXml(raiz, a));
    QuitaAtributos(raiz);
    raiz->SetAttribute("Version", "2.0");
    // No blank test here: presence is what was checked, so a TranspInternac that is present but
    // blank is kept as it came.
    raiz->SetAttribute("TranspInternac", *transp);
    for (const auto& [nombre, valor] : otros)
        if (!EnBlanco(valor)) raiz->SetAttribute(nombre, valor);
    SetNodo(raiz);
}

}  // namespace brl
