/*
 * Holds the INE complement as two print tables, one for the header row and one for its entities,
 * and converts both ways between them and XML. Loading reads the root's version, picks the mapper
 * for it, parses the text into a model and copies that model into the tables. Rebuilding runs the
 * other way, from rows to model to mapper element to text. An entity's accounting keys have no
 * table of their own: they travel as one comma-separated field.
 */
#include "reports/ComplSatIneDatasetsBrl.h"

#include <stdexcept>
#include <vector>

#include "cfdi/documents/ComplSatIneMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "common/UtilBrl.h"
#include "reports/ComplSatDatasetsComunBrl.h"

namespace brl::reports {

using namespace datasets;

namespace {
const char* const kNombre = "ine:INE";
}

TbrlComplSatIneDatasets::TbrlComplSatIneDatasets() {
    FDtstComplemento = NuevaTabla(
        {TxtReq("Version", 5), TxtReq("TipoProceso", 20), Txt("TipoComite", 25), Txt("IdContabilidad", 6)});
    FDtstEntidades = NuevaTabla({TxtReq("ClaveEntidad", 10), Txt("Ambito", 10), Txt("ClavesContabilidad", 10000)});
    FDtstEntidades->AddIndex("iClaveEntidadAmbito", "ClaveEntidad;Ambito", {true});
    AbreTablas({FDtstComplemento.get(), FDtstEntidades.get()});
}

// Clear may raise, and an exception leaving a destructor would end the program, so it is swallowed
// here.
TbrlComplSatIneDatasets::~TbrlComplSatIneDatasets() {
    try {
        Clear();
    } catch (...) {
    }
}

void TbrlComplSatIneDatasets::Clear() { CierraTablas({FDtstComplemento.get(), FDtstEntidades.get()}); }

std::string TbrlComplSatIneDatasets::GetVersionComplementoFromXml(const std::string& XmlString) {
    xml::NodePtr raiz = FXmlData.StrToXmlNode(XmlString);
    return raiz ? raiz->GetAttribute("Version").value_or(std::string()) : std::string();
}

void TbrlComplSatIneDatasets::LoadFromString(const std::string& aXmlString) {
    if (aXmlString.empty()) {
        AbreTablas({FDtstComplemento.get(), FDtstEntidades.get()});
        return;
    }
    std::string version = GetVersionComplementoFromXml(aXmlString);
    std::unique_ptr<TbrlComplSatMapper> m;
    // Parsing finishes before any table is touched, so bad XML or a version without a mapper
    // raises and leaves the earlier rows in place. The mapper stays owned by m.
    std::unique_ptr<TbrlComplSatIne> modelo = MapperDe<TbrlComplSatIneMapper>(m, kNombre, version).XmlToComplSat(aXmlString);
    try {
        SetDatasetsFromComplSat(*modelo);
    } catch (...) {
        throw std::runtime_error("El Complemento INE del Sat no es tipo Xml o no es válido");
    }
}

bool TbrlComplSatIneDatasets::GetLoaded() const { return TieneFilas(*FDtstComplemento); }

// Replaces the content of both tables. A failure part way is not passed on: the tables are emptied
// and left closed, so GetLoaded then returns false.
void TbrlComplSatIneDatasets::SetDatasetsFromComplSat(const TbrlComplSatIne& c) {
    Clear();
    try {
        AbreTablas({FDtstComplemento.get(), FDtstEntidades.get()});
        TbrlMemTable& r = *FDtstComplemento;
        r.Append();
        r.FieldByName("Version").SetAsString(c.Version());
        r.FieldByName("TipoProceso").SetAsString(c.TipoProceso());
        r.FieldByName("TipoComite").SetAsString(c.TipoComite());
        // An empty value is not written, so the field stays null and the rebuild can tell it was
        // absent.
        if (!c.IdContabilidad().empty()) r.FieldByName("IdContabilidad").SetAsString(c.IdContabilidad());
        r.Post();

        TbrlMemTable& e = *FDtstEntidades;
        // Indexes are off while rows are appended and rebuilt once afterwards; if a row fails,
        // Clear turns them back on.
        e.EnableIndexes(false);
        for (const TbrlEntidadComplSatIne& x : c.Entidades()) {
            std::string claves;
            // Keys are joined without a leading comma: 101 and 102 become "101,102", which the
            // rebuild splits again.
            for (const TbrlClaveContabilidadComplSatIne& k : x.Contabilidad())
                claves += (claves.empty() ? "" : ",") + k.IdContabilidad();
            e.Append();
            e.FieldByName("ClaveEntidad").SetAsString(x.ClaveEntidad());
            e.FieldByName("Ambito").SetAsString(x.Ambito());
            e.FieldByName("ClavesContabilidad").SetAsString(claves);
            e.Post();
        }
        e.EnableIndexes(true);
        e.UpdateIndexes();
    } catch (...) {
        Clear();
    }
}

void TbrlComplSatIneDatasets::SetComplSatFromDatasets(TbrlComplSatIne& c) {
    TbrlMemTable& r = *FDtstComplemento;
    r.First();
    // With no header row the model keeps its initial header values, while the entities are still
    // read.
    if (!r.Eof()) {
        c.SetVersion(r.FieldByName("Version").AsString());
        c.SetTipoProceso(r.FieldByName("TipoProceso").AsString());
        c.SetTipoComite(r.FieldByName("TipoComite").AsString());
        if (!r.FieldByName("IdContabilidad").IsNull()) c.SetIdContabilidad(r.FieldByName("IdContabilidad").AsString());
    }
    TbrlMemTable& e = *FDtstEntidades;
    for (e.First(); !e.Eof(); e.Next()) {
        TbrlEntidadComplSatIne& x = c.Entidades().Add();
        x.SetClaveEntidad(e.FieldByName("ClaveEntidad").AsString());
        x.SetAmbito(e.FieldByName("Ambito").AsString());
        std::vector<std::string> claves;
        Separa(e.FieldByName("ClavesContabilidad").AsString(), ",", claves);
        for (const std::string& k : claves) x.Contabilidad().Add().SetIdContabilidad(k);
    }
}

std::string TbrlComplSatIneDatasets::GetXmlString() {
    TbrlComplSatIne c;
    SetComplSatFromDatasets(c);
    // The mapper is chosen by the version GetVersionComplemento gives for the current moment, not
    // by the Version stored in the header row, so the two can differ for an older document.
    std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), "");
    std::unique_ptr<TbrlComplSatMapper> m;
    auto& mapper = MapperDe<TbrlComplSatIneMapper>(m, kNombre, version);
    mapper.SetNodeFromComplSat(c);
    return XmlComplemento(mapper, "ine");
}

}  // namespace brl::reports
