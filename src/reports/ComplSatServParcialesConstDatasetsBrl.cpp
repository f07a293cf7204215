/*
 * Holds the complement for partial construction services in two tables, one row each: the permit
 * with its version, and the property. Loading goes from text to version, mapper, model and rows;
 * writing goes from rows to a new model, then through a mapper to XML. The tables keep the data
 * between calls, and one field list serves the property in both directions.
 */
#include "reports/ComplSatServParcialesConstDatasetsBrl.h"

#include <stdexcept>

#include "cfdi/documents/ComplSatServParcialesConstMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "reports/ComplSatDatasetsComunBrl.h"

namespace brl::reports {

using namespace datasets;

namespace {

const char* const kNombre = "servicioparcial:parcialesconstruccion";
using TInmueble = TbrlInmuebleComplSatServParcialesConst;

// Shared by PonCampos and LeeCampos, so loading and writing cannot drift apart. A new entry also
// needs its column in the constructor's property table.
const TCamposTexto<TInmueble>& CamposInmueble() {
    static const TCamposTexto<TInmueble> c = {
        BRL_CAMPO_IGUAL(TInmueble, Calle),      BRL_CAMPO_IGUAL(TInmueble, NoExterior),
        BRL_CAMPO_IGUAL(TInmueble, NoInterior), BRL_CAMPO_IGUAL(TInmueble, Colonia),
        BRL_CAMPO_IGUAL(TInmueble, Localidad),  BRL_CAMPO_IGUAL(TInmueble, Referencia),
        BRL_CAMPO_IGUAL(TInmueble, Municipio),  BRL_CAMPO_IGUAL(TInmueble, Estado),
        BRL_CAMPO_IGUAL(TInmueble, CodigoPostal)};
    return c;
}

}  // namespace

TbrlComplSatServParcialesConstDatasets::TbrlComplSatServParcialesConstDatasets() {
    FDtstComplemento = NuevaTabla({TxtReq("Version", 5), TxtReq("NumPerLicoAut", 40)});
    FDtstInmueble = NuevaTabla({TxtReq("Calle", 150), Txt("NoExterior", 55), Txt("NoInterior", 30),
                                Txt("Colonia", 100), Txt("Localidad", 100), Txt("Referencia", 100),
                                TxtReq("Municipio", 100), TxtReq("Estado", 2), TxtReq("CodigoPostal", 5)});
    // Opened from the start, so the tables can be used before anything is loaded.
    AbreTablas({FDtstComplemento.get(), FDtstInmueble.get()});
}

TbrlComplSatServParcialesConstDatasets::~TbrlComplSatServParcialesConstDatasets() {
    // Closing errors stop here, since an exception out of a destructor ends the program.
    try {
        Clear();
    } catch (...) {
    }
}

void TbrlComplSatServParcialesConstDatasets::Clear() { CierraTablas({FDtstComplemento.get(), FDtstInmueble.get()}); }

std::string TbrlComplSatServParcialesConstDatasets::GetVersionComplementoFromXml(const std::string& XmlString) {
    xml::NodePtr raiz = FXmlData.StrToXmlNode(XmlString);
    // No root or no Version attribute gives an empty version, and the mapper lookup decides what
    // follows.
    return raiz ? raiz->GetAttribute("Version").value_or(std::string()) : std::string();
}

void TbrlComplSatServParcialesConstDatasets::LoadFromString(const std::string& aXmlString) {
    // Empty text returns before any parsing or mapper lookup.
    if (aXmlString.empty()) {
        AbreTablas({FDtstComplemento.get(), FDtstInmueble.get()});
        return;
    }
    // Version, mapper and model come before any change to the tables, so an error in these steps
    // keeps the rows already held.
    std::string version = GetVersionComplementoFromXml(aXmlString);
    std::unique_ptr<TbrlComplSatMapper> m;
    std::unique_ptr<TbrlComplSatServParcialesConst> modelo =
        MapperDe<TbrlComplSatServParcialesConstMapper>(m, kNombre, version).XmlToComplSat(aXmlString);
    try {
        SetDatasetsFromComplSat(*modelo);
    } catch (...) {
        throw std::runtime_error(
            "El Complemento de Servicios parciales de construcción de inmuebles destinados a casa habitación del Sat no "
            "es tipo Xml o no es válido");
    }
}

bool TbrlComplSatServParcialesConstDatasets::GetLoaded() const {
    // Both tables count here, because the first one carries the permit number besides the version.
    return TieneFilas(*FDtstComplemento) && TieneFilas(*FDtstInmueble);
}

void TbrlComplSatServParcialesConstDatasets::SetDatasetsFromComplSat(const TbrlComplSatServParcialesConst& c) {
    // Removes the previous permit and property; without it a second load would add a second row to
    // each table.
    Clear();
    try {
        AbreTablas({FDtstComplemento.get(), FDtstInmueble.get()});
        FDtstComplemento->Append();
        FDtstComplemento->FieldByName("Version").SetAsString(c.Version());
        FDtstComplemento->FieldByName("NumPerLicoAut").SetAsString(c.NumPerLicoAut());
        FDtstComplemento->Post();
        FDtstInmueble->Append();
        PonCampos(*FDtstInmueble, c.Inmueble(), CamposInmueble());
        FDtstInmueble->Post();
    } catch (...) {
        // Empties both tables so that a permit is never left without its property, and does not
        // pass the error on.
        Clear();
    }
}

// Reads the first row of each table and skips an empty one, leaving that part of the model at its
// initial values. The tables' current row moves to the first.
void TbrlComplSatServParcialesConstDatasets::SetComplSatFromDatasets(TbrlComplSatServParcialesConst& c) {
    FDtstComplemento->First();
    if (!FDtstComplemento->Eof()) {
        c.SetVersion(FDtstComplemento->FieldByName("Version").AsString());
        c.SetNumPerLicoAut(FDtstComplemento->FieldByName("NumPerLicoAut").AsString());
    }
    FDtstInmueble->First();
    if (!FDtstInmueble->Eof()) LeeCampos(*FDtstInmueble, c.Inmueble(), CamposInmueble());
}

std::string TbrlComplSatServParcialesConstDatasets::GetXmlString() {
    TbrlComplSatServParcialesConst c;
    SetComplSatFromDatasets(c);
    // The version for the present moment picks the mapper; the one in the table goes only into the
    // model.
    std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), "");
    std::unique_ptr<TbrlComplSatMapper> m;
    auto& mapper = MapperDe<TbrlComplSatServParcialesConstMapper>(m, kNombre, version);
    // Fills the mapper's node, from which XmlComplemento then makes the text.
    mapper.SetNodeFromComplSat(c);
    return XmlComplemento(mapper, "servicioparcial");
}

}  // namespace brl::reports
