/*
 * Moves a Carta Porte 2.0 complement between its XML, the object model and a set of in-memory
 * tables, so that it can be shown or edited as rows. Loading goes from XML through a mapper to the
 * model and then to the tables; GetXmlString takes the reverse path. The field maps at the top are
 * shared by both directions, which keeps reading and writing symmetrical. One-to-many parts sit in
 * separate tables, and where a parent can repeat, its children are tied to it by a number assigned
 * while loading. The constructor must have built and opened the tables before any other method
 * runs.
 */
#include "reports/ComplSatCartaPorteDatasetsBrl.h"

#include <cctype>
#include <stdexcept>

#include "cfdi/documents/ComplSatCartaPorteMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "reports/ComplSatDatasetsComunBrl.h"

namespace brl::reports {

using namespace datasets;
using namespace ComplSatCartaPorteV2;

namespace {

// Complement name used to pick the mapper in both directions and to look up the version when XML
// is written; GetXmlString passes the same prefix to XmlComplemento, so the two must change
// together.
const char* const kNombre = "cartaporte20:CartaPorte";

using TRaiz = TbrlComplSatCartaPorte;
using TUbicacion = TbrlUbicacionComplCartaPorte;
using TDomicilio = TbrlDomicilioUbicacionComplCartaPorte;
using TMercancias = TbrlMercanciasComplCartaPorte;
using TMercancia = TbrlMercanciaComplCartaPorte;
using TDetalle = TbrlDetalleMercanciaComplCartaPorte;
using TPedimento = TbrlPedimentosComplCartaPorte;
using TGuia = TbrlGuiasIdentificacionComplCartaPorte;
using TCantidad = TbrlCantidadTransportaComplCartaPorte;
using TAuto = TbrlAutotransporteComplCartaPorte;
using TVehiculo = TbrlIdentificacionVehicularComplCartaPorte;
using TSeguros = TbrlSegurosComplCartaPorte;
using TRemolque = TbrlRemolqueComplCartaPorte;
using TMaritimo = TbrlTransporteMaritimoComplCartaPorte;
using TContenedorMar = TbrlContenedorMaritimoComplCartaPorte;
using TAereo = TbrlTransporteAereoComplCartaPorte;
using TFerroviario = TbrlTransporteFerroviarioComplCartaPorte;
using TDerechos = TbrlDerechosDePasoComplCartaPorte;
using TCarro = TbrlCarroComplCartaPorte;
using TContenedorCarro = TbrlContenedorFerroviarioComplCartaPorte;
using TFigura = TbrlTiposFiguraComplCartaPorte;
using TParte = TbrlPartesTransporteComplCartaPorte;

// Shorthand for a map entry whose table column has the same name as the model property. Renaming a
// column in the constructor therefore breaks the entry unless the property follows or the entry
// names its column explicitly, as kCantidad does.
#define C(T, P) BRL_CAMPO_IGUAL(T, P)

// Version is left out because the load and read-back code copy it by hand; these entries share one
// FDtstComplemento row with kMercancias.
const TCamposTexto<TRaiz> kRaiz = {C(TRaiz, TranspInternac), C(TRaiz, EntradaSalidaMerc), C(TRaiz, PaisOrigenDestino),
                                   C(TRaiz, ViaEntradaSalida), C(TRaiz, TotalDistRec)};
// NumTotalMercancias is an integer in the model, so it is copied separately instead of going
// through this text map.
const TCamposTexto<TMercancias> kMercancias = {C(TMercancias, PesoBrutoTotal), C(TMercancias, UnidadPeso),
                                               C(TMercancias, PesoNetoTotal), C(TMercancias, CargoPorTasacion)};
// FechaHoraSalidaLlegada is missing on purpose: the model holds it as text and the table as a
// date-time, so both directions convert it by hand.
const TCamposTexto<TUbicacion> kUbicacion = {
    C(TUbicacion, TipoUbicacion),    C(TUbicacion, IDUbicacion),    C(TUbicacion, RFCRemitenteDestinatario),
    C(TUbicacion, NombreRemitenteDestinatario), C(TUbicacion, NumRegIdTrib), C(TUbicacion, ResidenciaFiscal),
    C(TUbicacion, NumEstacion),      C(TUbicacion, NombreEstacion), C(TUbicacion, NavegacionTrafico),
    C(TUbicacion, TipoEstacion),     C(TUbicacion, DistanciaRecorrida)};
// Used for two tables, locations and transport figures, so both must have these ten columns under
// the same names.
const TCamposTexto<TDomicilio> kDomicilio = {
    C(TDomicilio, Calle),     C(TDomicilio, NumeroExterior), C(TDomicilio, NumeroInterior), C(TDomicilio, Colonia),
    C(TDomicilio, Localidad), C(TDomicilio, Referencia),     C(TDomicilio, Municipio),      C(TDomicilio, Estado),
    C(TDomicilio, Pais),      C(TDomicilio, CodigoPostal)};
// These go into the same goods row as kDetalle, so the two maps must not share a column name.
const TCamposTexto<TMercancia> kMercancia = {
    C(TMercancia, BienesTransp),       C(TMercancia, ClaveSTCC),   C(TMercancia, Descripcion),
    C(TMercancia, Cantidad),           C(TMercancia, ClaveUnidad), C(TMercancia, Unidad),
    C(TMercancia, Dimensiones),        C(TMercancia, MaterialPeligroso), C(TMercancia, CveMaterialPeligroso),
    C(TMercancia, Embalaje),           C(TMercancia, DescripEmbalaje),   C(TMercancia, PesoEnKg),
    C(TMercancia, ValorMercancia),     C(TMercancia, Moneda),      C(TMercancia, FraccionArancelaria),
    C(TMercancia, UUIDComercioExt)};
// NumPiezas belongs to the same detail but is numeric in the model and text in the table, so it is
// handled outside the map.
const TCamposTexto<TDetalle> kDetalle = {C(TDetalle, UnidadPesoMerc), C(TDetalle, PesoBruto), C(TDetalle, PesoNeto),
                                         C(TDetalle, PesoTara)};
const TCamposTexto<TPedimento> kPedimento = {C(TPedimento, Pedimento)};
const TCamposTexto<TGuia> kGuia = {C(TGuia, NumeroGuiaIdentificacion), C(TGuia, DescripGuiaIdentificacion),
                                   C(TGuia, PesoGuiaIdentificacion)};
// The columns carry a prefix that the model properties lack, so each entry gives its column name
// explicitly.
const TCamposTexto<TCantidad> kCantidad = {BRL_CAMPO(TCantidad, "CantidadTransporta_Cantidad", Cantidad),
                                           BRL_CAMPO(TCantidad, "CantidadTransporta_IDOrigen", IDOrigen),
                                           BRL_CAMPO(TCantidad, "CantidadTransporta_IDDestino", IDDestino),
                                           BRL_CAMPO(TCantidad, "CantidadTransporta_CvesTransporte", CvesTransporte)};
const TCamposTexto<TAuto> kAuto = {C(TAuto, PermSCT), C(TAuto, NumPermisoSCT)};
// The model year is a number in the model and is copied separately, with zero or less shown as a
// blank column.
const TCamposTexto<TVehiculo> kVehiculo = {C(TVehiculo, ConfigVehicular), C(TVehiculo, PlacaVM)};
const TCamposTexto<TSeguros> kSeguros = {C(TSeguros, AseguraRespCivil),   C(TSeguros, PolizaRespCivil),
                                         C(TSeguros, AseguraMedAmbiente), C(TSeguros, PolizaMedAmbiente),
                                         C(TSeguros, AseguraCarga),       C(TSeguros, PolizaCarga),
                                         C(TSeguros, PrimaSeguro)};
const TCamposTexto<TRemolque> kRemolque = {C(TRemolque, SubTipoRem), C(TRemolque, Placa)};
// AnioEmbarcacion is copied separately for the same reason as the vehicle's model year: it is a
// number in the model and text in the table.
const TCamposTexto<TMaritimo> kMaritimo = {
    C(TMaritimo, PermSCT),      C(TMaritimo, NumPermisoSCT),   C(TMaritimo, NombreAseg),
    C(TMaritimo, NumPolizaSeguro), C(TMaritimo, TipoEmbarcacion), C(TMaritimo, Matricula),
    C(TMaritimo, NumeroOMI),    C(TMaritimo, NombreEmbarc),    C(TMaritimo, NacionalidadEmbarc),
    C(TMaritimo, UnidadesDeArqBruto), C(TMaritimo, TipoCarga), C(TMaritimo, NumCertITC),
    C(TMaritimo, Eslora),       C(TMaritimo, Manga),           C(TMaritimo, Calado),
    C(TMaritimo, LineaNaviera), C(TMaritimo, NombreAgenteNaviero), C(TMaritimo, NumAutorizacionNaviero),
    C(TMaritimo, NumViaje),     C(TMaritimo, NumConocEmbarc)};
const TCamposTexto<TContenedorMar> kContenedorMar = {C(TContenedorMar, MatriculaContenedor),
                                                     C(TContenedorMar, TipoContenedor), C(TContenedorMar, NumPrecinto)};
const TCamposTexto<TAereo> kAereo = {
    C(TAereo, PermSCT),      C(TAereo, NumPermisoSCT), C(TAereo, MatriculaAeronave), C(TAereo, NombreAseg),
    C(TAereo, NumPolizaSeguro), C(TAereo, NumeroGuia), C(TAereo, LugarContrato),     C(TAereo, CodigoTransportista),
    C(TAereo, RFCEmbarcador), C(TAereo, NumRegIdTribEmbarc), C(TAereo, ResidenciaFiscalEmbarc),
    C(TAereo, NombreEmbarcador)};
const TCamposTexto<TFerroviario> kFerroviario = {C(TFerroviario, TipoDeServicio), C(TFerroviario, TipoDeTrafico),
                                                 C(TFerroviario, NombreAseg), C(TFerroviario, NumPolizaSeguro)};
const TCamposTexto<TDerechos> kDerechos = {C(TDerechos, TipoDerechoDePaso), C(TDerechos, KilometrajePagado)};
const TCamposTexto<TCarro> kCarro = {C(TCarro, TipoCarro), C(TCarro, MatriculaCarro), C(TCarro, GuiaCarro),
                                     C(TCarro, ToneladasNetasCarro)};
const TCamposTexto<TContenedorCarro> kContenedorCarro = {C(TContenedorCarro, TipoContenedor),
                                                         C(TContenedorCarro, PesoContenedorVacio),
                                                         C(TContenedorCarro, PesoNetoMercancia)};
const TCamposTexto<TFigura> kFigura = {C(TFigura, TipoFigura),   C(TFigura, RFCFigura),
                                       C(TFigura, NumLicencia),  C(TFigura, NombreFigura),
                                       C(TFigura, NumRegIdTribFigura), C(TFigura, ResidenciaFiscalFigura)};
const TCamposTexto<TParte> kParte = {C(TParte, ParteTransporte)};

#undef C

// A row of the table with the values of a model part, posted.
template <class T>
void AgregaFila(TbrlMemTable& t, const T& m, const TCamposTexto<T>& c) {
    t.Append();
    PonCampos(t, m, c);
    t.Post();
}

// Adds a child row carrying its parent's number. The key is set before Post so the row is never
// stored without its link, and the read-back code can later filter on it. Remolques also use this,
// although there the number only identifies the row itself.
template <class T>
void AgregaFilaHija(TbrlMemTable& t, const char* Llave, int Clave, const T& m, const TCamposTexto<T>& c) {
    t.Append();
    t.FieldByName(Llave).SetAsInteger(Clave);
    PonCampos(t, m, c);
    t.Post();
}

// "yyyy-mm-dd" etc.: characters From..From+Len-1 (0-based) as a number; -1 when absent
// or not digits.
int Parte(const std::string& t, size_t Desde, size_t Largo) {
    // Checking the length first keeps the indexing below in bounds and lets callers ask for a part
    // that a short text does not have, such as the hour of a date-only value.
    if (t.size() < Desde + Largo) return -1;
    // The cast matters because isdigit is undefined for negative char values. Signs and spaces are
    // rejected too, so a real result is never negative and -1 can only mean "absent or not
    // digits".
    for (size_t i = Desde; i < Desde + Largo; ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return -1;
    // Callers ask for four digits at most, so the conversion cannot overflow an int.
    return std::stoi(t.substr(Desde, Largo));
}

}  // namespace

// Defines the columns of each table and then opens them. Column names are the contract with the
// field maps and with the FieldByName calls below, so a rename has to be made in those places as
// well.
TbrlComplSatCartaPorteDatasets::TbrlComplSatCartaPorteDatasets() {
    // One summary row joins the root of the complement with the totals of its goods. DoctoId is
    // declared here, but neither loading nor reading back touches it.
    FDtstComplemento = NuevaTabla({TxtReq("Version", 5), Txt("TranspInternac"), Txt("EntradaSalidaMerc"),
                                   Txt("PaisOrigenDestino"), Txt("ViaEntradaSalida"), Real("TotalDistRec"),
                                   Real("PesoBrutoTotal"), Txt("UnidadPeso"), Txt("PesoNetoTotal"),
                                   Ent("NumTotalMercancias"), Txt("CargoPorTasacion"), Ent("DoctoId")},
                                  {"TotalDistRec=[18;6;0;N]", "PesoBrutoTotal=[18;6;0;N]"});
    // A location and its address are flattened into one row, since each location has a single
    // address.
    FDtstUbicaciones = NuevaTabla(
        {Ent("IdUbic"), Txt("TipoUbicacion"), Txt("IDUbicacion"), Txt("RFCRemitenteDestinatario"),
         Txt("NombreRemitenteDestinatario"), Txt("NumRegIdTrib"), Txt("ResidenciaFiscal"), Txt("NumEstacion"),
         Txt("NombreEstacion"), Txt("NavegacionTrafico"), FechaHora("FechaHoraSalidaLlegada"), Txt("TipoEstacion", 10),
         Real("DistanciaRecorrida"), Txt("Calle"), Txt("NumeroExterior"), Txt("NumeroInterior"), Txt("Colonia"),
         Txt("Localidad"), Txt("Referencia"), Txt("Municipio"), Txt("Estado"), Txt("Pais"), Txt("CodigoPostal")},
        {"DistanciaRecorrida=[15;2;0;N]"});
    // The goods' weight detail is flattened into the same row, while customs entries, guides and
    // carried quantities can repeat and so get tables of their own linked by IdMercancia.
    FDtstMercancias = NuevaTabla(
        {Ent("IdMercancia", true), Txt("BienesTransp"), Txt("ClaveSTCC"), Txt("Descripcion"), Txt("Cantidad"),
         Txt("ClaveUnidad"), Txt("Unidad"), Txt("Dimensiones"), Txt("MaterialPeligroso"), Txt("CveMaterialPeligroso"),
         Txt("Embalaje"), Txt("DescripEmbalaje"), Txt("PesoEnKg"), Txt("ValorMercancia"), Txt("Moneda"),
         Txt("FraccionArancelaria"), Txt("UUIDComercioExt"), Txt("UnidadPesoMerc"), Txt("PesoBruto"),
         Txt("PesoNeto"), Txt("PesoTara"), Txt("NumPiezas", 100)});
    FDtstMercancias->AddIndex("iMercancia", "IdMercancia", {true});
    FDtstPedimentos = NuevaTabla({Ent("IdMercancia", true), TxtReq("Pedimento", 100)});
    FDtstGuiasIdentificacion = NuevaTabla({Ent("IdMercancia", true), TxtReq("NumeroGuiaIdentificacion", 100),
                                           Txt("DescripGuiaIdentificacion"), Txt("PesoGuiaIdentificacion")});
    FDtstCantidadTransporta =
        NuevaTabla({Ent("IdMercancia", true), TxtReq("CantidadTransporta_Cantidad", 100),
                    Txt("CantidadTransporta_IDOrigen"), Txt("CantidadTransporta_IDDestino"),
                    Txt("CantidadTransporta_CvesTransporte")});
    FDtstAutotransporte = NuevaTabla({Txt("PermSCT"), Txt("NumPermisoSCT"), Txt("ConfigVehicular"), Txt("PlacaVM"),
                                      Txt("AnioModeloVM"), Txt("AseguraRespCivil"), Txt("PolizaRespCivil"),
                                      Txt("AseguraMedAmbiente"), Txt("PolizaMedAmbiente"), Txt("AseguraCarga"),
                                      Txt("PolizaCarga"), Txt("PrimaSeguro")});
    // There is a single road transport per complement, so IdRemolque is a running number for the
    // trailer and not a link to a parent row.
    FDtstRemolques = NuevaTabla({Ent("IdRemolque", true), Txt("SubTipoRem"), Txt("Placa")});
    FDtstTransporteMaritimo = NuevaTabla(
        {Txt("PermSCT"), Txt("NumPermisoSCT"), Txt("NombreAseg"), Txt("NumPolizaSeguro"), Txt("TipoEmbarcacion"),
         Txt("Matricula"), Txt("NumeroOMI"), Txt("AnioEmbarcacion"), Txt("NombreEmbarc"), Txt("NacionalidadEmbarc"),
         Txt("UnidadesDeArqBruto"), Txt("TipoCarga"), Txt("NumCertITC"), Txt("Eslora"), Txt("Manga"), Txt("Calado"),
         Txt("LineaNaviera"), Txt("NombreAgenteNaviero"), Txt("NumAutorizacionNaviero"), Txt("NumViaje"),
         Txt("NumConocEmbarc")});
    // No parent key is needed: the containers all belong to the one maritime transport.
    FDtstContenedorMaritimo = NuevaTabla({Txt("MatriculaContenedor"), Txt("TipoContenedor"), Txt("NumPrecinto")});
    FDtstTransporteAereo = NuevaTabla({Txt("PermSCT"), Txt("NumPermisoSCT"), Txt("MatriculaAeronave"),
                                       Txt("NombreAseg"), Txt("NumPolizaSeguro"), Txt("NumeroGuia"),
                                       Txt("LugarContrato"), Txt("CodigoTransportista"), Txt("RFCEmbarcador"),
                                       Txt("NumRegIdTribEmbarc"), Txt("ResidenciaFiscalEmbarc"),
                                       Txt("NombreEmbarcador")});
    FDtstTransporteFerroviario =
        NuevaTabla({Txt("TipoDeServicio"), Txt("TipoDeTrafico"), Txt("NombreAseg"), Txt("NumPolizaSeguro")});
    FDtstDerechosDePaso = NuevaTabla({Txt("TipoDerechoDePaso"), Txt("KilometrajePagado")});
    FDtstCarro = NuevaTabla(
        {Ent("IdCarro", true), Txt("TipoCarro"), Txt("MatriculaCarro"), Txt("GuiaCarro"), Txt("ToneladasNetasCarro")});
    FDtstCarro->AddIndex("iCarro", "IdCarro", {true});
    // Containers of a rail car; IdCarro repeats the number of the car that holds them.
    FDtstCarroContenedor = NuevaTabla(
        {Ent("IdCarro", true), Txt("TipoContenedor"), Txt("PesoContenedorVacio"), Txt("PesoNetoMercancia")});
    FDtstTiposFigura = NuevaTabla(
        {Ent("IdTipoFigura", true), Txt("TipoFigura"), Txt("RFCFigura"), Txt("NumLicencia"), Txt("NombreFigura"),
         Txt("NumRegIdTribFigura"), Txt("ResidenciaFiscalFigura"), Txt("Calle"), Txt("NumeroExterior"),
         Txt("NumeroInterior"), Txt("Colonia"), Txt("Localidad"), Txt("Referencia"), Txt("Municipio"), Txt("Estado"),
         Txt("Pais"), Txt("CodigoPostal")});
    FDtstTiposFigura->AddIndex("iTiposFigura", "IdTipoFigura", {true});
    FDtstPartesTransporte = NuevaTabla({Ent("IdTipoFigura", true), Txt("ParteTransporte")});
    // Opening here leaves the tables usable, though empty, even if no XML is ever loaded.
    AbreTodas();
}

// Destructors are noexcept by default, so an exception from closing a table would end the program;
// it is swallowed instead.
TbrlComplSatCartaPorteDatasets::~TbrlComplSatCartaPorteDatasets() {
    try {
        Clear();
    } catch (...) {
    }
}

// Lists the same seventeen tables as Clear. A table added to the class has to be added to both
// lists, or it will stay closed after a load or keep its state when the others are closed.
void TbrlComplSatCartaPorteDatasets::AbreTodas() {
    AbreTablas({FDtstComplemento.get(), FDtstUbicaciones.get(), FDtstMercancias.get(), FDtstPedimentos.get(),
                FDtstGuiasIdentificacion.get(), FDtstCantidadTransporta.get(), FDtstAutotransporte.get(),
                FDtstRemolques.get(), FDtstTransporteMaritimo.get(), FDtstContenedorMaritimo.get(),
                FDtstTransporteAereo.get(), FDtstTransporteFerroviario.get(), FDtstDerechosDePaso.get(),
                FDtstCarro.get(), FDtstCarroContenedor.get(), FDtstTiposFigura.get(), FDtstPartesTransporte.get()});
}

// Closes the tables as well as dropping the loaded document, so AbreTodas has to run before rows
// can be added again.
void TbrlComplSatCartaPorteDatasets::Clear() {
    CierraTablas({FDtstComplemento.get(), FDtstUbicaciones.get(), FDtstMercancias.get(), FDtstPedimentos.get(),
                  FDtstGuiasIdentificacion.get(), FDtstCantidadTransporta.get(), FDtstAutotransporte.get(),
                  FDtstRemolques.get(), FDtstTransporteMaritimo.get(), FDtstContenedorMaritimo.get(),
                  FDtstTransporteAereo.get(), FDtstTransporteFerroviario.get(), FDtstDerechosDePaso.get(),
                  FDtstCarro.get(), FDtstCarroContenedor.get(), FDtstTiposFigura.get(), FDtstPartesTransporte.get()});
}

// Yields an empty text both when parsing gives no root node and when the root has no Version
// attribute, so LoadFromString treats the two cases alike.
std::string TbrlComplSatCartaPorteDatasets::GetVersionComplementoFromXml(const std::string& XmlString) {
    xml::NodePtr raiz = FXmlData.StrToXmlNode(XmlString);
    return raiz ? raiz->GetAttribute("Version").value_or(std::string()) : std::string();
}

// Takes the complement's own XML, with Version on its root node, and replaces the tables' contents
// with it. An empty text loads nothing and just makes sure the tables are open.
void TbrlComplSatCartaPorteDatasets::LoadFromString(const std::string& aXmlString) {
    if (aXmlString.empty()) {
        AbreTodas();
        return;
    }
    FVersionComplemento = GetVersionComplementoFromXml(aXmlString);
    // Any other version, including a missing one, returns without an error and before the tables
    // are touched. FVersionComplemento has already been updated by then, so it can describe a text
    // whose rows were not loaded.
    if (FVersionComplemento != "2.0") return;
    std::unique_ptr<TbrlComplSatMapper> m;
    std::unique_ptr<TRaiz> modelo =
        MapperDe<TbrlComplSatCartaPorteMapper>(m, kNombre, FVersionComplemento).XmlToComplSat(aXmlString);
    // Parsing happens before this block, so an error raised by the mapper reaches the caller
    // unchanged instead of as the message below.
    try {
        SetDatasetsFromComplSat(*modelo);
    } catch (...) {
        throw std::runtime_error("El Complemento de Carta Porte del Sat no es tipo Xml o no es válido");
    }
}

// A completed load always posts one row to the summary table, so that table alone answers for the
// whole set.
bool TbrlComplSatCartaPorteDatasets::GetLoaded() const { return TieneFilas(*FDtstComplemento); }

// Fills the tables from the model in one pass. Keys are 1-based counters that restart for each
// parent table; they are not part of the complement and exist only to number rows and tie children
// to parents.
void TbrlComplSatCartaPorteDatasets::SetDatasetsFromComplSat(const TRaiz& c) {
    Clear();
    try {
        // Clear has just closed the tables, so they must be reopened before the first Append.
        AbreTodas();
        const TMercancias& ms = c.Mercancias();
        TbrlMemTable& r = *FDtstComplemento;
        r.Append();
        r.FieldByName("Version").SetAsString(c.Version());
        // Root values and goods totals go through two maps into the same pending row, which is why
        // Post waits until both have been copied.
        PonCampos(r, c, kRaiz);
        PonCampos(r, ms, kMercancias);
        r.FieldByName("NumTotalMercancias").SetAsInteger(ms.NumTotalMercancias());
        r.Post();

        TbrlMemTable& u = *FDtstUbicaciones;
        int id = 0;
        for (const TUbicacion& x : c.Ubicaciones()) {
            u.Append();
            u.FieldByName("IdUbic").SetAsInteger(++id);
            PonCampos(u, x, kUbicacion);
            // An absent date stays null instead of being converted, because GetStrToDateTime
            // raises an error on empty text. The read-back code tests for that null.
            if (!x.FechaHoraSalidaLlegada().empty())
                u.FieldByName("FechaHoraSalidaLlegada").SetAsDateTime(GetStrToDateTime(x.FechaHoraSalidaLlegada()));
            PonCampos(u, x.Domicilio(), kDomicilio);
            u.Post();
        }

        TbrlMemTable& g = *FDtstMercancias;
        // Indexes are off during the bulk insert and rebuilt once after the loop, rather than
        // maintained on each Post.
        g.EnableIndexes(false);
        id = 0;
        for (const TMercancia& x : ms) {
            ++id;
            g.Append();
            g.FieldByName("IdMercancia").SetAsInteger(id);
            PonCampos(g, x, kMercancia);
            // Child rows are posted while the goods row is still pending. That works because they
            // live in other tables and take their key from id, not from the parent row. The second
            // good with two customs entries gives two rows with IdMercancia 2.
            for (const TPedimento& p : x.ListaPedimentos()) AgregaFilaHija(*FDtstPedimentos, "IdMercancia", id, p, kPedimento);
            for (const TGuia& p : x.ListaGuiasIdentificacion())
                AgregaFilaHija(*FDtstGuiasIdentificacion, "IdMercancia", id, p, kGuia);
            for (const TCantidad& p : x.ListaCantidadTransporta())
                AgregaFilaHija(*FDtstCantidadTransporta, "IdMercancia", id, p, kCantidad);
            PonCampos(g, x.DetalleMercancia(), kDetalle);
            // A count of zero or less means no value: the column is left unset so that a report
            // does not print "0".
            if (x.DetalleMercancia().NumPiezas() > 0)
                g.FieldByName("NumPiezas").SetAsString(std::to_string(x.DetalleMercancia().NumPiezas()));
            g.Post();
        }
        g.EnableIndexes(true);
        g.UpdateIndexes();

        // The row is added even when the goods do not travel by road, in which case its columns
        // simply hold the model's empty values. The sea, air and rail tables are treated the same
        // way, so a row there does not prove that the transport is used.
        const TAuto& a = ms.Autotransporte();
        TbrlMemTable& at = *FDtstAutotransporte;
        at.Append();
        PonCampos(at, a, kAuto);
        PonCampos(at, a.Seguros(), kSeguros);
        PonCampos(at, a.IdentificacionVehicular(), kVehiculo);
        // The year is written only when positive, so a missing one shows as blank rather than "0".
        if (a.IdentificacionVehicular().AnioModeloVM() > 0)
            at.FieldByName("AnioModeloVM").SetAsString(std::to_string(a.IdentificacionVehicular().AnioModeloVM()));
        id = 0;
        for (const TRemolque& x : a.Remolques()) AgregaFilaHija(*FDtstRemolques, "IdRemolque", ++id, x, kRemolque);
        at.Post();

        const TMaritimo& mar = ms.TransporteMaritimo();
        TbrlMemTable& mt = *FDtstTransporteMaritimo;
        mt.Append();
        PonCampos(mt, mar, kMaritimo);
        if (mar.AnioEmbarcacion() > 0) mt.FieldByName("AnioEmbarcacion").SetAsString(std::to_string(mar.AnioEmbarcacion()));
        mt.Post();
        // Iterating the maritime transport itself walks its containers.
        for (const TContenedorMar& x : mar) AgregaFila(*FDtstContenedorMaritimo, x, kContenedorMar);

        AgregaFila(*FDtstTransporteAereo, ms.TransporteAereo(), kAereo);

        const TFerroviario& fe = ms.TransporteFerroviario();
        AgregaFila(*FDtstTransporteFerroviario, fe, kFerroviario);
        for (const TDerechos& x : fe.DerechosDePaso()) AgregaFila(*FDtstDerechosDePaso, x, kDerechos);
        // The index is suspended only on the car table; the container table has none defined here.
        FDtstCarro->EnableIndexes(false);
        id = 0;
        for (const TCarro& x : fe.Carro()) {
            // The counter advances here and the inner loop reuses it, so both tables agree: the
            // first car gets 1 and so do its containers.
            AgregaFilaHija(*FDtstCarro, "IdCarro", ++id, x, kCarro);
            for (const TContenedorCarro& h : x) AgregaFilaHija(*FDtstCarroContenedor, "IdCarro", id, h, kContenedorCarro);
        }
        FDtstCarro->EnableIndexes(true);
        FDtstCarro->UpdateIndexes();

        TbrlMemTable& f = *FDtstTiposFigura;
        f.EnableIndexes(false);
        id = 0;
        for (const TFigura& x : c.FiguraTransporte()) {
            ++id;
            f.Append();
            f.FieldByName("IdTipoFigura").SetAsInteger(id);
            PonCampos(f, x, kFigura);
            // Naming the template argument fixes the type as TDomicilio, so the figure's address
            // is taken as that type and matches the map shared with locations.
            PonCampos<TDomicilio>(f, x.Domicilio(), kDomicilio);
            f.Post();
            for (const TParte& p : x) AgregaFilaHija(*FDtstPartesTransporte, "IdTipoFigura", id, p, kParte);
        }
        f.EnableIndexes(true);
        f.UpdateIndexes();
    } catch (...) {
        // A failure part way through leaves no half-filled set: the tables are closed and the
        // exception goes no further, so the caller must use GetLoaded to learn the outcome.
        Clear();
    }
}

// Rebuilds the model from the tables. Repeating parts are added to what the model already holds,
// so pass a fresh one, as GetXmlString does; otherwise locations, goods and the rest would be
// duplicated. The cursors of the tables are moved.
void TbrlComplSatCartaPorteDatasets::SetComplSatFromDatasets(TRaiz& c) {
    TMercancias& ms = c.Mercancias();
    TbrlMemTable& r = *FDtstComplemento;
    r.First();
    // Only the first summary row is read; with none, the model keeps its initial version and
    // totals.
    if (!r.Eof()) {
        c.SetVersion(r.FieldByName("Version").AsString());
        LeeCampos(r, c, kRaiz);
        LeeCampos(r, ms, kMercancias);
        ms.SetNumTotalMercancias(r.FieldByName("NumTotalMercancias").AsInteger());
    }
    TbrlMemTable& u = *FDtstUbicaciones;
    for (u.First(); !u.Eof(); u.Next()) {
        TUbicacion& x = c.Ubicaciones().Add();
        LeeCampos(u, x, kUbicacion);
        memtable::Field& fh = u.FieldByName("FechaHoraSalidaLlegada");
        // Both null and a zero date-time count as "not set", so the model's text stays as it was
        // instead of receiving a meaningless date.
        if (!fh.IsNull() && fh.AsDateTime().Serial() != 0) x.SetFechaHoraSalidaLlegada(GetDateTimeToStr(fh.AsDateTime()));
        LeeCampos(u, x.Domicilio(), kDomicilio);
    }
    TbrlMemTable& g = *FDtstMercancias;
    for (g.First(); !g.Eof(); g.Next()) {
        TMercancia& x = ms.Add();
        int id = g.FieldByName("IdMercancia").AsInteger();
        LeeCampos(g, x, kMercancia);
        LeeCampos(g, x.DetalleMercancia(), kDetalle);
        std::string piezas = g.FieldByName("NumPiezas").AsString();
        // The column is free text, so the piece count is accepted only if the whole text is a
        // number. "12" consumes 2 of 2 characters and is set; "12a" consumes 2 of 3 and is
        // ignored; an empty or too large text makes stoi throw, which is ignored as well.
        try {
            size_t n = 0;
            int v = std::stoi(piezas, &n);
            if (n == piezas.size()) x.DetalleMercancia().SetNumPiezas(v);
        } catch (...) {
        }
        // FiltraPorClave takes the place of First() in the loop, limiting the child table to the
        // rows of this good. The same pattern restores the other child tables, so rows whose key
        // matches no parent are left out of the model.
        for (FiltraPorClave(*FDtstPedimentos, "IdMercancia", id); !FDtstPedimentos->Eof(); FDtstPedimentos->Next())
            LeeCampos(*FDtstPedimentos, x.AddPedimentos(), kPedimento);
        for (FiltraPorClave(*FDtstGuiasIdentificacion, "IdMercancia", id); !FDtstGuiasIdentificacion->Eof();
             FDtstGuiasIdentificacion->Next())
            LeeCampos(*FDtstGuiasIdentificacion, x.AddGuiasIdentificacion(), kGuia);
        for (FiltraPorClave(*FDtstCantidadTransporta, "IdMercancia", id); !FDtstCantidadTransporta->Eof();
             FDtstCantidadTransporta->Next())
            LeeCampos(*FDtstCantidadTransporta, x.AddCantidadTransporta(), kCantidad);
    }
    TAuto& a = ms.Autotransporte();
    TbrlMemTable& at = *FDtstAutotransporte;
    // The model has one road transport, so if the table held several rows each would overwrite the
    // previous one for the values it sets. The sea, air and rail loops behave the same way.
    for (at.First(); !at.Eof(); at.Next()) {
        LeeCampos(at, a, kAuto);
        LeeCampos(at, a.Seguros(), kSeguros);
        LeeCampos(at, a.IdentificacionVehicular(), kVehiculo);
        // A blank year is skipped so that the model keeps its own initial value.
        if (!at.FieldByName("AnioModeloVM").AsString().empty())
            a.IdentificacionVehicular().SetAnioModeloVM(EnteroO0(at.FieldByName("AnioModeloVM").AsString()));
    }
    for (FDtstRemolques->First(); !FDtstRemolques->Eof(); FDtstRemolques->Next())
        LeeCampos(*FDtstRemolques, a.Remolques().Add(), kRemolque);
    TMaritimo& mar = ms.TransporteMaritimo();
    TbrlMemTable& mt = *FDtstTransporteMaritimo;
    for (mt.First(); !mt.Eof(); mt.Next()) {
        LeeCampos(mt, mar, kMaritimo);
        if (!mt.FieldByName("AnioEmbarcacion").AsString().empty())
            mar.SetAnioEmbarcacion(EnteroO0(mt.FieldByName("AnioEmbarcacion").AsString()));
    }
    for (FDtstContenedorMaritimo->First(); !FDtstContenedorMaritimo->Eof(); FDtstContenedorMaritimo->Next())
        LeeCampos(*FDtstContenedorMaritimo, mar.Add(), kContenedorMar);
    for (FDtstTransporteAereo->First(); !FDtstTransporteAereo->Eof(); FDtstTransporteAereo->Next())
        LeeCampos(*FDtstTransporteAereo, ms.TransporteAereo(), kAereo);
    TFerroviario& fe = ms.TransporteFerroviario();
    for (FDtstTransporteFerroviario->First(); !FDtstTransporteFerroviario->Eof(); FDtstTransporteFerroviario->Next())
        LeeCampos(*FDtstTransporteFerroviario, fe, kFerroviario);
    for (FDtstDerechosDePaso->First(); !FDtstDerechosDePaso->Eof(); FDtstDerechosDePaso->Next())
        LeeCampos(*FDtstDerechosDePaso, fe.DerechosDePaso().Add(), kDerechos);
    for (FDtstCarro->First(); !FDtstCarro->Eof(); FDtstCarro->Next()) {
        TCarro& x = fe.Carro().Add();
        LeeCampos(*FDtstCarro, x, kCarro);
        // The key is read from the row instead of being counted again, so the link survives rows
        // having been removed or reordered.
        int id = FDtstCarro->FieldByName("IdCarro").AsInteger();
        for (FiltraPorClave(*FDtstCarroContenedor, "IdCarro", id); !FDtstCarroContenedor->Eof();
             FDtstCarroContenedor->Next())
            LeeCampos(*FDtstCarroContenedor, x.Add(), kContenedorCarro);
    }
    for (FDtstTiposFigura->First(); !FDtstTiposFigura->Eof(); FDtstTiposFigura->Next()) {
        TFigura& x = c.FiguraTransporte().Add();
        LeeCampos(*FDtstTiposFigura, x, kFigura);
        LeeCampos<TDomicilio>(*FDtstTiposFigura, x.Domicilio(), kDomicilio);
        int id = FDtstTiposFigura->FieldByName("IdTipoFigura").AsInteger();
        for (FiltraPorClave(*FDtstPartesTransporte, "IdTipoFigura", id); !FDtstPartesTransporte->Eof();
             FDtstPartesTransporte->Next())
            LeeCampos(*FDtstPartesTransporte, x.Add(), kParte);
    }
}

// Builds the XML from the current rows, so edits made in the tables are included, not just what
// was loaded.
std::string TbrlComplSatCartaPorteDatasets::GetXmlString() {
    TRaiz c;
    SetComplSatFromDatasets(c);
    // The version that selects the mapper is looked up for the present moment; it is not taken
    // from FVersionComplemento or from the Version column.
    std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), "");
    std::unique_ptr<TbrlComplSatMapper> m;
    auto& mapper = MapperDe<TbrlComplSatCartaPorteMapper>(m, kNombre, version);
    mapper.SetNodeFromComplSat(c);
    return XmlComplemento(mapper, "cartaporte20");
}

// Reads by fixed position: "2023-05-07T14:30:05" gives 2023, 5 and 7 from offsets 0, 5 and 8, and
// 14, 30 and 5 from 11, 14 and 17. The separators are not checked. Any failure surfaces as the
// single message below.
TDateTime TbrlComplSatCartaPorteDatasets::GetStrToDateTime(const std::string& Texto) {
    try {
        int a = Parte(Texto, 0, 4), m = Parte(Texto, 5, 2), d = Parte(Texto, 8, 2);
        // The date is mandatory, unlike the time.
        if (a < 0 || m < 0 || d < 0) throw std::invalid_argument("fecha");
        // A time part that is absent or not numeric counts as zero, so "2023-05-07" becomes
        // midnight of that day.
        auto o0 = [](int v) { return v < 0 ? 0 : v; };
        int h = o0(Parte(Texto, 11, 2)), n = o0(Parte(Texto, 14, 2)), s = o0(Parte(Texto, 17, 2));
        // Only upper limits need testing, since the lambda has already turned negatives into zero.
        // A leap second written as 60 is refused.
        if (h > 23 || n > 59 || s > 59) throw std::invalid_argument("hora");
        // The time is added as seconds from midnight: 14:30:05 is 50400 + 1800 + 5 = 52205.
        return TDateTime::FromDate(a, m, d).AddSeconds(h * 3600.0 + n * 60.0 + s);
    } catch (...) {
        throw std::runtime_error("Error en TbrlComplSatCartaPorteDatasets.GetStrToDateTime, Fecha/Hora incorrecta.");
    }
}

// Produces the layout that GetStrToDateTime reads. In the time pattern "nn" stands for minutes,
// because "mm" is the month; the "T" is joined separately, outside the patterns.
std::string TbrlComplSatCartaPorteDatasets::GetDateTimeToStr(TDateTime Valor) {
    return Valor.Format("yyyy-mm-dd") + "T" + Valor.Format("hh:nn:ss");
}

}  // namespace brl::reports
