/*
 * Does for the 1.0 element, cartaporte:CartaPorte, the conversions between text, model, element
 * and original string. Attribute tables drive reading, writing and the string alike, with whole
 * numbers handled by hand at their place between or after the tables. Operators, owners, lessees
 * and notified parties have the same shape, attributes plus addresses, so three templates treat
 * them, one for each direction. The SetNode methods end in SetNodo and AportaACadenaOriginal reads
 * that node back through Nodo; XmlToComplSat only returns a new model.
 */
#include "cfdi/documents/ComplSatCartaPorteMapperV1Brl.h"

#include "cfdi/documents/ComplSatCartaPorteComunBrl.h"
#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

using namespace ComplSatCartaPorteV1;

namespace {

const std::string kUri = std::string(kSitioSat) + "/CartaPorte";
// Includes the colon: P + "Origen" gives "cartaporte:Origen". It is also handed to the shared
// templates, which build their element names with it.
const std::string P = "cartaporte:";

using TRaiz = TbrlComplSatCartaPorteV1;
using TUbicacion = TbrlUbicacionComplCartaPorte;
using TOrigen = TbrlOrigenComplCartaPorte;
using TDestino = TbrlDestinoComplCartaPorte;
using TMercancias = TbrlMercanciasComplCartaPorte;
using TMercancia = TbrlMercanciaComplCartaPorte;
using TCantidad = TbrlCantidadTransportaComplCartaPorte;
using TDetalle = TbrlDetalleMercanciaComplCartaPorte;
using TAuto = TbrlAutotransporteFederalComplCartaPorte;
using TVehiculo = TbrlIdentificacionVehicularComplCartaPorte;
using TRemolque = TbrlRemolqueComplCartaPorte;
using TMaritimo = TbrlTransporteMaritimoComplCartaPorte;
using TContMaritimo = TbrlContenedorMaritimoComplCartaPorte;
using TAereo = TbrlTransporteAereoComplCartaPorte;
using TFerroviario = TbrlTransporteFerroviarioComplCartaPorte;
using TDerechos = TbrlDerechosDePasoComplCartaPorte;
using TCarro = TbrlCarroComplCartaPorte;
using TContCarro = TbrlContenedorFerroviarioComplCartaPorte;
using TFigura = TbrlFiguraTransporteComplCartaPorte;
using TOperador = TbrlOperadorComplCartaPorte;

// The address attributes of any of the five address classes.
template <class D>
TAtributosComplSat<D> Domicilio() {
    // A function rather than a constant, because an attribute table is tied to one class and each
    // address class needs its own. They must all offer these ten accessors under the same names,
    // or the instantiation does not compile. The table is built anew on each call and returned by
    // value.
    return {BRL_ATR(D, "Calle", Calle),          BRL_ATR_OPC(D, "NumeroExterior", NumeroExterior),
            BRL_ATR_OPC(D, "NumeroInterior", NumeroInterior), BRL_ATR_OPC(D, "Colonia", Colonia),
            BRL_ATR_OPC(D, "Localidad", Localidad), BRL_ATR_OPC(D, "Referencia", Referencia),
            BRL_ATR_OPC(D, "Municipio", Municipio), BRL_ATR(D, "Estado", Estado),
            BRL_ATR(D, "Pais", Pais),                BRL_ATR(D, "CodigoPostal", CodigoPostal)};
}

// Entry order is the order of the values in the original string. The three optional names are
// repeated in SetNodeFromXml, which drops root attributes it does not list, so an attribute added
// here must be added there as well.
const TAtributosComplSat<TRaiz> kRaiz = {
    BRL_ATR(TRaiz, "TranspInternac", TranspInternac), BRL_ATR_OPC(TRaiz, "EntradaSalidaMerc", EntradaSalidaMerc),
    BRL_ATR_OPC(TRaiz, "ViaEntradaSalida", ViaEntradaSalida), BRL_ATR_OPC(TRaiz, "TotalDistRec", TotalDistRec)};
// Holds only what belongs to the stop itself; the party, station and date are in the Origen and
// Destino children, each with its own table.
const TAtributosComplSat<TUbicacion> kUbicacion = {BRL_ATR_OPC(TUbicacion, "TipoEstacion", TipoEstacion),
                                                    BRL_ATR_OPC(TUbicacion, "DistanciaRecorrida", DistanciaRecorrida)};
// Close to kDestino but not interchangeable: the identifier, party and date attributes have names
// of their own, and the tables are typed by class.
const TAtributosComplSat<TOrigen> kOrigen = {
    BRL_ATR_OPC(TOrigen, "IDOrigen", IDOrigen),           BRL_ATR_OPC(TOrigen, "RFCRemitente", RFCRemitente),
    BRL_ATR_OPC(TOrigen, "NombreRemitente", NombreRemitente), BRL_ATR_OPC(TOrigen, "NumRegIdTrib", NumRegIdTrib),
    BRL_ATR_OPC(TOrigen, "ResidenciaFiscal", ResidenciaFiscal), BRL_ATR_OPC(TOrigen, "NumEstacion", NumEstacion),
    BRL_ATR_OPC(TOrigen, "NombreEstacion", NombreEstacion), BRL_ATR_OPC(TOrigen, "NavegacionTrafico", NavegacionTrafico),
    BRL_ATR(TOrigen, "FechaHoraSalida", FechaHoraSalida)};
const TAtributosComplSat<TDestino> kDestino = {
    BRL_ATR_OPC(TDestino, "IDDestino", IDDestino),
    BRL_ATR_OPC(TDestino, "RFCDestinatario", RFCDestinatario),
    BRL_ATR_OPC(TDestino, "NombreDestinatario", NombreDestinatario),
    BRL_ATR_OPC(TDestino, "NumRegIdTrib", NumRegIdTrib),
    BRL_ATR_OPC(TDestino, "ResidenciaFiscal", ResidenciaFiscal),
    BRL_ATR_OPC(TDestino, "NumEstacion", NumEstacion),
    BRL_ATR_OPC(TDestino, "NombreEstacion", NombreEstacion),
    BRL_ATR_OPC(TDestino, "NavegacionTrafico", NavegacionTrafico),
    BRL_ATR(TDestino, "FechaHoraProgLlegada", FechaHoraProgLlegada)};
// NumTotalMercancias, a whole number, goes between PesoNetoTotal and CargoPorTasacion.
const TAtributosComplSat<TMercancias> kMercanciasAntes = {
    BRL_ATR_OPC(TMercancias, "PesoBrutoTotal", PesoBrutoTotal), BRL_ATR_OPC(TMercancias, "UnidadPeso", UnidadPeso),
    BRL_ATR_OPC(TMercancias, "PesoNetoTotal", PesoNetoTotal)};
// The second half of the Mercancias attributes. It stays separate because NumTotalMercancias has
// to enter the original string between PesoNetoTotal and CargoPorTasacion.
const TAtributosComplSat<TMercancias> kMercanciasDespues = {
    BRL_ATR_OPC(TMercancias, "CargoPorTasacion", CargoPorTasacion)};
const TAtributosComplSat<TMercancia> kMercancia = {
    BRL_ATR_OPC(TMercancia, "BienesTransp", BienesTransp),
    BRL_ATR_OPC(TMercancia, "ClaveSTCC", ClaveSTCC),
    BRL_ATR_OPC(TMercancia, "Descripcion", Descripcion),
    BRL_ATR_OPC(TMercancia, "Cantidad", Cantidad),
    BRL_ATR_OPC(TMercancia, "ClaveUnidad", ClaveUnidad),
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
// NumPiezas, an optional whole number, goes last.
const TAtributosComplSat<TDetalle> kDetalle = {
    BRL_ATR(TDetalle, "UnidadPeso", UnidadPeso), BRL_ATR(TDetalle, "PesoBruto", PesoBruto),
    BRL_ATR(TDetalle, "PesoNeto", PesoNeto), BRL_ATR(TDetalle, "PesoTara", PesoTara)};
// The insurer and policy are attributes of the transport element itself here, so no separate
// insurance child is read or written.
const TAtributosComplSat<TAuto> kAuto = {
    BRL_ATR(TAuto, "PermSCT", PermSCT), BRL_ATR(TAuto, "NumPermisoSCT", NumPermisoSCT),
    BRL_ATR(TAuto, "NombreAseg", NombreAseg), BRL_ATR(TAuto, "NumPolizaSeguro", NumPolizaSeguro)};
// AnioModeloVM, a required whole number, goes last.
const TAtributosComplSat<TVehiculo> kVehiculo = {BRL_ATR(TVehiculo, "ConfigVehicular", ConfigVehicular),
                                                  BRL_ATR(TVehiculo, "PlacaVM", PlacaVM)};
// NumeroGuia also serves as the key in SetNodeFromComplSat: without it, none of these attributes
// is written.
const TAtributosComplSat<TAereo> kAereo = {
    BRL_ATR(TAereo, "PermSCT", PermSCT),
    BRL_ATR(TAereo, "NumPermisoSCT", NumPermisoSCT),
    BRL_ATR(TAereo, "MatriculaAeronave", MatriculaAeronave),
    BRL_ATR_OPC(TAereo, "NombreAseg", NombreAseg),
    BRL_ATR_OPC(TAereo, "NumPolizaSeguro", NumPolizaSeguro),
    BRL_ATR(TAereo, "NumeroGuia", NumeroGuia),
    BRL_ATR_OPC(TAereo, "LugarContrato", LugarContrato),
    BRL_ATR_OPC(TAereo, "RFCTransportista", RFCTransportista),
    BRL_ATR(TAereo, "CodigoTransportista", CodigoTransportista),
    BRL_ATR_OPC(TAereo, "NumRegIdTribTranspor", NumRegIdTribTranspor),
    BRL_ATR_OPC(TAereo, "ResidenciaFiscalTranspor", ResidenciaFiscalTranspor),
    BRL_ATR_OPC(TAereo, "NombreTransportista", NombreTransportista),
    BRL_ATR_OPC(TAereo, "RFCEmbarcador", RFCEmbarcador),
    BRL_ATR_OPC(TAereo, "NumRegIdTribEmbarc", NumRegIdTribEmbarc),
    BRL_ATR_OPC(TAereo, "ResidenciaFiscalEmbarc", ResidenciaFiscalEmbarc),
    BRL_ATR_OPC(TAereo, "NombreEmbarcador", NombreEmbarcador)};
// Passed to TFer by the callers, which lets the shared railway template work with this version's
// own attribute list.
const TAtributosComplSat<TFerroviario> kFerroviario = {
    BRL_ATR(TFerroviario, "TipoDeServicio", TipoDeServicio), BRL_ATR_OPC(TFerroviario, "NombreAseg", NombreAseg),
    BRL_ATR_OPC(TFerroviario, "NumPolizaSeguro", NumPolizaSeguro),
    BRL_ATR_OPC(TFerroviario, "Concesionario", Concesionario)};
const TAtributosComplSat<TFigura> kFigura = {BRL_ATR(TFigura, "CveTransporte", CveTransporte)};
// The four party tables, from here to kNotificado, differ in class and attribute names only.
// Because each is typed by its class, giving a party template the wrong table is a compile error
// rather than a wrong element.
const TAtributosComplSat<TOperador> kOperador = {
    BRL_ATR_OPC(TOperador, "RFCOperador", RFCOperador), BRL_ATR_OPC(TOperador, "NumLicencia", NumLicencia),
    BRL_ATR_OPC(TOperador, "NombreOperador", NombreOperador),
    BRL_ATR_OPC(TOperador, "NumRegIdTribOperador", NumRegIdTribOperador),
    BRL_ATR_OPC(TOperador, "ResidenciaFiscalOperador", ResidenciaFiscalOperador)};
const TAtributosComplSat<TbrlPropietarioComplCartaPorte> kPropietario = {
    BRL_ATR_OPC(TbrlPropietarioComplCartaPorte, "RFCPropietario", RFCPropietario),
    BRL_ATR_OPC(TbrlPropietarioComplCartaPorte, "NombrePropietario", NombrePropietario),
    BRL_ATR_OPC(TbrlPropietarioComplCartaPorte, "NumRegIdTribPropietario", NumRegIdTribPropietario),
    BRL_ATR_OPC(TbrlPropietarioComplCartaPorte, "ResidenciaFiscalPropietario", ResidenciaFiscalPropietario)};
const TAtributosComplSat<TbrlArrendatarioComplCartaPorte> kArrendatario = {
    BRL_ATR_OPC(TbrlArrendatarioComplCartaPorte, "RFCArrendatario", RFCArrendatario),
    BRL_ATR_OPC(TbrlArrendatarioComplCartaPorte, "NombreArrendatario", NombreArrendatario),
    BRL_ATR_OPC(TbrlArrendatarioComplCartaPorte, "NumRegIdTribArrendatario", NumRegIdTribArrendatario),
    BRL_ATR_OPC(TbrlArrendatarioComplCartaPorte, "ResidenciaFiscalArrendatario", ResidenciaFiscalArrendatario)};
const TAtributosComplSat<TbrlNotificadoComplCartaPorte> kNotificado = {
    BRL_ATR_OPC(TbrlNotificadoComplCartaPorte, "RFCNotificado", RFCNotificado),
    BRL_ATR_OPC(TbrlNotificadoComplCartaPorte, "NombreNotificado", NombreNotificado),
    BRL_ATR_OPC(TbrlNotificadoComplCartaPorte, "NumRegIdTribNotificado", NumRegIdTribNotificado),
    BRL_ATR_OPC(TbrlNotificadoComplCartaPorte, "ResidenciaFiscalNotificado", ResidenciaFiscalNotificado)};

// Taken from the shared templates for this version's classes, so editing the lists there changes
// the 2.0 mapper as well.
const TAtributosComplSat<TRemolque>& kRemolque = cartaporte::Remolque<TRemolque>();
const TAtributosComplSat<TCantidad>& kCantidad = cartaporte::CantidadTransporta<TCantidad>();
using TMar = cartaporte::Maritimo<TMaritimo, TContMaritimo>;
using TFer = cartaporte::Ferroviario<TFerroviario>;

// Callers give the local name and the prefix is added here. The node may be the result of an
// earlier Hijo and therefore null, as when the vehicle of an absent AutotransporteFederal is
// looked up.
std::vector<xml::NodePtr> Hijos(const xml::NodePtr& n, const char* nombre) { return HijosXml(n, P + nombre); }
xml::NodePtr Hijo(const xml::NodePtr& n, const char* nombre) { return HijoXml(n, P + nombre); }

// Reads a whole number kept as an attribute. With Opcional set, a null node or an absent attribute
// gives 0; an attribute that is present is converted in both cases, so "2020" gives 2020 and
// Opcional does not excuse text that is not a number.
std::int32_t LeeNumero(const xml::NodePtr& n, const char* nombre, bool Opcional) {
    std::optional<std::string> v = n ? n->GetAttribute(nombre) : std::nullopt;
    if (!v && Opcional) return 0;
    return EnteroDeTexto(v.value_or(std::string()));
}

// One party of the figure (element Nombre, its attributes, its addresses).
template <class T, class D>
void AportaParte(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, const TAtributosComplSat<T>& t) {
    // D appears in no parameter, so it cannot be deduced, and callers name both classes. The
    // party's own attributes go in before its addresses.
    AgregaAtributos(b, n, t);
    for (const xml::NodePtr& d : Hijos(n, "Domicilio")) AgregaAtributos(b, d, Domicilio<D>());
}

// Adds to lista one entry per child called nombre that lies directly under figura. For operators
// figura is therefore the Operadores group, while for the other parties it is the FiguraTransporte
// element itself.
template <class L, class T, class D>
void LeePartes(const xml::NodePtr& figura, const char* nombre, L& lista, const TAtributosComplSat<T>& t) {
    for (const xml::NodePtr& n : Hijos(figura, nombre)) {
        // Filled in place through the reference, which is not used after the next Add.
        T& p = lista.Add();
        LeeAtributos(n, p, t);
        LeeAtributos<D>(Hijo(n, "Domicilio"), p.Domicilio(), Domicilio<D>());
    }
}

// The counterpart of LeePartes: one element per entry of the list, in list order, with the address
// nested inside it. An empty list writes nothing, so callers need no test of their own.
template <class L, class T, class D>
void EscribePartes(const xml::NodePtr& figura, const char* nombre, const L& lista, const TAtributosComplSat<T>& t) {
    for (const T& p : lista) {
        xml::NodePtr n = EscribeElemento(figura, P + nombre, p, t);
        EscribeOpcional<D>(n, P + "Domicilio", p.Domicilio(), Domicilio<D>());
    }
}

// An empty string counts as blank, because the search finds no other character in it either: ""
// and "\r\n" give true, "0" gives false.
bool EnBlanco(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// The readers look for the name set here, while SetNodeFromComplSat composes its root from P and
// kUri, so these literals and the two constants have to be changed together.
TbrlComplSatCartaPorteMapperV1::TbrlComplSatCartaPorteMapperV1() {
    AsignaNameSpace("cartaporte", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/CartaPorte/CartaPorte.xsd");
    SetNombreComplemento("cartaporte:CartaPorte");
}

void TbrlComplSatCartaPorteMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    using TDomU = TbrlDomicilioUbicacionComplCartaPorte;
    // The source is the held element, so the string reflects the last node set, not later changes
    // to a model.
    const xml::NodePtr& raiz = Nodo();
    // Version goes first and outside kRaiz, since the table is also used for writing, where the
    // version is a fixed value and not taken from the model.
    AgregaRequeridos(b, raiz, {"Version"});
    AgregaAtributos(b, raiz, kRaiz);
    for (const xml::NodePtr& u : RutaXml(raiz, {P + "Ubicaciones", P + "Ubicacion"})) {
        AgregaAtributos(b, u, kUbicacion);
        // Children are visited by name, so the string has Origen, Destino and Domicilio in that
        // order even when the element lists them differently.
        for (const xml::NodePtr& n : Hijos(u, "Origen")) AgregaAtributos(b, n, kOrigen);
        for (const xml::NodePtr& n : Hijos(u, "Destino")) AgregaAtributos(b, n, kDestino);
        for (const xml::NodePtr& n : Hijos(u, "Domicilio")) AgregaAtributos(b, n, Domicilio<TDomU>());
    }
    for (const xml::NodePtr& ms : Hijos(raiz, "Mercancias")) {
        AgregaAtributos(b, ms, kMercanciasAntes);
        // Must stay between the two table calls to keep its place in the string. The first flag is
        // false here and true for NumPiezas, in line with how LeeNumero reads the two.
        AgregaAtributoCadena(b, ms, "NumTotalMercancias", false, true);
        AgregaAtributos(b, ms, kMercanciasDespues);
        for (const xml::NodePtr& m : Hijos(ms, "Mercancia")) {
            AgregaAtributos(b, m, kMercancia);
            for (const xml::NodePtr& n : Hijos(m, "CantidadTransporta")) AgregaAtributos(b, n, kCantidad);
            for (const xml::NodePtr& n : Hijos(m, "DetalleMercancia")) {
                AgregaAtributos(b, n, kDetalle);
                AgregaAtributoCadena(b, n, "NumPiezas", true, true);
            }
        }
        // The means of transport follow the complete list of goods, in a fixed order: road, sea,
        // air, rail. One that is absent simply makes its loop run zero times.
        for (const xml::NodePtr& a : Hijos(ms, "AutotransporteFederal")) {
            AgregaAtributos(b, a, kAuto);
            for (const xml::NodePtr& n : Hijos(a, "IdentificacionVehicular")) {
                AgregaAtributos(b, n, kVehiculo);
                AgregaAtributoCadena(b, n, "AnioModeloVM", false, true);
            }
            for (const xml::NodePtr& n : RutaXml(a, {P + "Remolques", P + "Remolque"})) AgregaAtributos(b, n, kRemolque);
        }
        for (const xml::NodePtr& t : Hijos(ms, "TransporteMaritimo")) TMar::Aporta(b, t, P);
        for (const xml::NodePtr& t : Hijos(ms, "TransporteAereo")) AgregaAtributos(b, t, kAereo);
        for (const xml::NodePtr& t : Hijos(ms, "TransporteFerroviario")) TFer::Aporta(b, t, kFerroviario, P);
    }
    for (const xml::NodePtr& f : Hijos(raiz, "FiguraTransporte")) {
        AgregaAtributos(b, f, kFigura);
        // The path leads directly to the operators, so the Operadores element leaves no mark in
        // the string; the grouping is kept only by the model and the element.
        for (const xml::NodePtr& n : RutaXml(f, {P + "Operadores", P + "Operador"}))
            AportaParte<TOperador, TbrlDomicilioOperadorComplCartaPorte>(b, n, kOperador);
        // The party kinds go in a fixed order, operators, owners, lessees, notified parties,
        // whatever their order inside the element.
        for (const xml::NodePtr& n : Hijos(f, "Propietario"))
            AportaParte<TbrlPropietarioComplCartaPorte, TbrlDomicilioPropietarioComplCartaPorte>(b, n, kPropietario);
        for (const xml::NodePtr& n : Hijos(f, "Arrendatario"))
            AportaParte<TbrlArrendatarioComplCartaPorte, TbrlDomicilioArrendatarioComplCartaPorte>(b, n, kArrendatario);
        for (const xml::NodePtr& n : Hijos(f, "Notificado"))
            AportaParte<TbrlNotificadoComplCartaPorte, TbrlDomicilioNotificadoComplCartaPorte>(b, n, kNotificado);
    }
}

std::unique_ptr<TbrlComplSatCartaPorteV1> TbrlComplSatCartaPorteMapperV1::XmlToComplSat(const std::string& aXmlString) {
    using TDomU = TbrlDomicilioUbicacionComplCartaPorte;
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TRaiz>();
    // The version is stored as the text gives it; SetNodeFromComplSat does not use it and writes
    // its own.
    m->SetVersion(AtributoXml(raiz, "Version"));
    LeeAtributos(raiz, *m, kRaiz);
    for (const xml::NodePtr& u : RutaXml(raiz, {P + "Ubicaciones", P + "Ubicacion"})) {
        TUbicacion& i = m->Ubicaciones().Add();
        LeeAtributos(u, i, kUbicacion);
        LeeAtributos(Hijo(u, "Origen"), i.Origen(), kOrigen);
        LeeAtributos(Hijo(u, "Destino"), i.Destino(), kDestino);
        // The address class is named for the call, which also selects the matching instance of the
        // Domicilio table.
        LeeAtributos<TDomU>(Hijo(u, "Domicilio"), i.Domicilio(), Domicilio<TDomU>());
    }
    xml::NodePtr ms = Hijo(raiz, "Mercancias");
    TMercancias& mc = m->Mercancias();
    LeeAtributos(ms, mc, kMercanciasAntes);
    // Required, so a text without Mercancias raises here: ms is then null, and LeeNumero treats
    // that as a missing attribute.
    mc.SetNumTotalMercancias(LeeNumero(ms, "NumTotalMercancias", false));
    LeeAtributos(ms, mc, kMercanciasDespues);
    for (const xml::NodePtr& n : Hijos(ms, "Mercancia")) {
        TMercancia& i = mc.Add();
        LeeAtributos(n, i, kMercancia);
        // The goods object is itself the list of its CantidadTransporta entries, so Add goes
        // straight on i, just as the writer iterates over i.
        for (const xml::NodePtr& h : Hijos(n, "CantidadTransporta")) LeeAtributos(h, i.Add(), kCantidad);
        xml::NodePtr d = Hijo(n, "DetalleMercancia");
        LeeAtributos(d, i.DetalleMercancia(), kDetalle);
        // 0 stands for absent, and the writer skips it: a text with NumPiezas="0" is written back
        // without the attribute, one with "3" keeps it.
        i.DetalleMercancia().SetNumPiezas(LeeNumero(d, "NumPiezas", true));
    }
    xml::NodePtr na = Hijo(ms, "AutotransporteFederal");
    TAuto& a = mc.AutotransporteFederal();
    LeeAtributos(na, a, kAuto);
    xml::NodePtr v = Hijo(na, "IdentificacionVehicular");
    LeeAtributos(v, a.IdentificacionVehicular(), kVehiculo);
    // Read as optional, so goods carried without a road vehicle do not raise; the year is then 0.
    // The same happens for a vehicle that lacks the attribute, and the writer would put it out as
    // "0".
    a.IdentificacionVehicular().SetAnioModeloVM(LeeNumero(v, "AnioModeloVM", true));
    for (const xml::NodePtr& n : RutaXml(na, {P + "Remolques", P + "Remolque"}))
        LeeAtributos(n, a.Remolques().Add(), kRemolque);
    TMar::Lee(Hijo(ms, "TransporteMaritimo"), mc.TransporteMaritimo(), P);
    LeeAtributos(Hijo(ms, "TransporteAereo"), mc.TransporteAereo(), kAereo);
    TFer::Lee(Hijo(ms, "TransporteFerroviario"), mc.TransporteFerroviario(), kFerroviario, P);
    xml::NodePtr fig = Hijo(raiz, "FiguraTransporte");
    TFigura& fg = m->FiguraTransporte();
    LeeAtributos(fig, fg, kFigura);
    // Two levels: each Operadores element gets its own list through Add, and its operators go into
    // that list. This keeps the grouping, so two groups with one and two operators are written
    // back as two groups, not as one of three.
    for (const xml::NodePtr& grupo : Hijos(fig, "Operadores"))
        LeePartes<TbrlOperadoresComplCartaPorte, TOperador, TbrlDomicilioOperadorComplCartaPorte>(
            grupo, "Operador", fg.Operadores().Add(), kOperador);
    LeePartes<TbrlPropietarioListComplCartaPorte, TbrlPropietarioComplCartaPorte,
              TbrlDomicilioPropietarioComplCartaPorte>(fig, "Propietario", fg.Propietario(), kPropietario);
    LeePartes<TbrlArrendatarioListComplCartaPorte, TbrlArrendatarioComplCartaPorte,
              TbrlDomicilioArrendatarioComplCartaPorte>(fig, "Arrendatario", fg.Arrendatario(), kArrendatario);
    LeePartes<TbrlNotificadoListComplCartaPorte, TbrlNotificadoComplCartaPorte, TbrlDomicilioNotificadoComplCartaPorte>(
        fig, "Notificado", fg.Notificado(), kNotificado);
    // The caller becomes the owner. Had something raised above, the model would have been
    // destroyed with m, and this method makes no call to SetNodo.
    return m;
}

void TbrlComplSatCartaPorteMapperV1::SetNodeFromComplSat(const TbrlComplSatCartaPorteV1& m) {
    using TDomU = TbrlDomicilioUbicacionComplCartaPorte;
    xml::NodePtr raiz = NuevoComplemento(P + "CartaPorte", kUri);
    // A fixed value: the version held by the model is not consulted.
    raiz->SetAttribute("Version", "1.0");
    EscribeAtributos(raiz, m, kRaiz);
    // Tested so that a model without stops gets no empty Ubicaciones wrapper.
    if (!m.Ubicaciones().Empty()) {
        xml::NodePtr us = NuevoHijo(raiz, P + "Ubicaciones");
        for (const TUbicacion& u : m.Ubicaciones()) {
            xml::NodePtr n = EscribeElemento(us, P + "Ubicacion", u, kUbicacion);
            // The three children are offered in the order Origen, Destino, Domicilio, which is
            // also their order in the original string.
            EscribeOpcional(n, P + "Origen", u.Origen(), kOrigen);
            EscribeOpcional(n, P + "Destino", u.Destino(), kDestino);
            EscribeOpcional<TDomU>(n, P + "Domicilio", u.Domicilio(), Domicilio<TDomU>());
        }
    }
    const TMercancias& mc = m.Mercancias();
    xml::NodePtr ms = NuevoHijo(raiz, P + "Mercancias");
    EscribeAtributos(ms, mc, kMercanciasAntes);
    // Taken from the model's field and not counted from the goods: five entries with a field of 4
    // are written as "4", so the caller has to keep them in step.
    ms->SetAttribute("NumTotalMercancias", std::to_string(mc.NumTotalMercancias()));
    EscribeAtributos(ms, mc, kMercanciasDespues);
    for (const TMercancia& i : mc) {
        xml::NodePtr n = EscribeElemento(ms, P + "Mercancia", i, kMercancia);
        for (const TCantidad& h : i) EscribeElemento(n, P + "CantidadTransporta", h, kCantidad);
        const TDetalle& d = i.DetalleMercancia();
        // The unit is the key of the detail: with an empty UnidadPeso the weights and pieces are
        // not written either.
        if (!d.UnidadPeso().empty()) {
            xml::NodePtr nd = EscribeElemento(n, P + "DetalleMercancia", d, kDetalle);
            if (d.NumPiezas() != 0) nd->SetAttribute("NumPiezas", std::to_string(d.NumPiezas()));
        }
    }
    const TAuto& a = mc.AutotransporteFederal();
    // An empty PermSCT leaves out the whole branch, vehicle and trailers included, even if those
    // are filled in.
    if (!a.PermSCT().empty()) {
        xml::NodePtr na = EscribeElemento(ms, P + "AutotransporteFederal", a, kAuto);
        xml::NodePtr v = EscribeElemento(na, P + "IdentificacionVehicular", a.IdentificacionVehicular(), kVehiculo);
        // Written without a test for 0, so a vehicle that is put out always has this attribute.
        v->SetAttribute("AnioModeloVM", std::to_string(a.IdentificacionVehicular().AnioModeloVM()));
        if (!a.Remolques().Empty()) {
            xml::NodePtr rs = NuevoHijo(na, P + "Remolques");
            for (const TRemolque& r : a.Remolques()) EscribeElemento(rs, P + "Remolque", r, kRemolque);
        }
    }
    // Called without a test, unlike air below; what is left out for sea and rail is decided in the
    // shared templates.
    TMar::Escribe(ms, mc.TransporteMaritimo(), P);
    // Air transport depends on NumeroGuia alone, so a permit or aircraft registration without it
    // is not written.
    if (!mc.TransporteAereo().NumeroGuia().empty())
        EscribeElemento(ms, P + "TransporteAereo", mc.TransporteAereo(), kAereo);
    TFer::Escribe(ms, mc.TransporteFerroviario(), kFerroviario, P);
    const TFigura& fg = m.FiguraTransporte();
    // One filled list is enough to write the figure; CveTransporte on its own is not, and is then
    // dropped. For operators the test looks at the groups, not at the operators inside them.
    if (!fg.Operadores().Empty() || !fg.Propietario().Empty() || !fg.Arrendatario().Empty() ||
        !fg.Notificado().Empty()) {
        xml::NodePtr nfg = EscribeElemento(raiz, P + "FiguraTransporte", fg, kFigura);
        // One Operadores element per group, which is what lets XmlToComplSat rebuild the same
        // groups.
        for (const TbrlOperadoresComplCartaPorte& grupo : fg.Operadores()) {
            xml::NodePtr ng = NuevoHijo(nfg, P + "Operadores");
            EscribePartes<TbrlOperadoresComplCartaPorte, TOperador, TbrlDomicilioOperadorComplCartaPorte>(
                ng, "Operador", grupo, kOperador);
        }
        EscribePartes<TbrlPropietarioListComplCartaPorte, TbrlPropietarioComplCartaPorte,
                      TbrlDomicilioPropietarioComplCartaPorte>(nfg, "Propietario", fg.Propietario(), kPropietario);
        EscribePartes<TbrlArrendatarioListComplCartaPorte, TbrlArrendatarioComplCartaPorte,
                      TbrlDomicilioArrendatarioComplCartaPorte>(nfg, "Arrendatario", fg.Arrendatario(), kArrendatario);
        EscribePartes<TbrlNotificadoListComplCartaPorte, TbrlNotificadoComplCartaPorte,
                      TbrlDomicilioNotificadoComplCartaPorte>(nfg, "Notificado", fg.Notificado(), kNotificado);
    }
    // Handed over last, when the tree is complete; from then on AportaACadenaOriginal works on it.
    SetNodo(raiz);
}

void TbrlComplSatCartaPorteMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    std::optional<std::string> transp = raiz->GetAttribute("TranspInternac");
    // Checked before the root's attributes are removed and before SetNodo, so a text without
    // TranspInternac is rejected without becoming the node.
    if (!transp) throw xml::EVariantTypeCastError("Null", "OleStr");
    std::vector<std::pair<std::string, std::string>> otros;
    // Saved before QuitaAtributos clears the root, as they could not be read afterwards.
    // Attributes not named here, other than TranspInternac and Version, do not survive.
    for (const char* a : {"EntradaSalidaMerc", "ViaEntradaSalida", "TotalDistRec"}) otros.emplace_back(a, AtributoXml(raiz, a));
    QuitaAtributos(raiz);
    // Set first on the cleared root and fixed to 1.0, so a different Version in the stored text is
    // replaced. The children of the root are not touched by this method.
    raiz->SetAttribute("Version", "1.0");
    // Put back unconditionally, blank or not, whereas the optional ones below return only when
    // they hold something other than white space.
    raiz->SetAttribute("TranspInternac", *transp);
    for (const auto& [nombre, valor] : otros)
        if (!EnBlanco(valor)) raiz->SetAttribute(nombre, valor);
    SetNodo(raiz);
}

}  // namespace brl
