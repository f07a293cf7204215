/*
 * Common ground of the complement fillers: it owns their queries, passes transaction and database
 * on to them, and reads the stored complement text with its version. A derived class registers its
 * queries through NuevaConsulta and keeps only references to them; SetTransaction then reaches
 * them all, whether they were made before or after it was called.
 */
#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"

namespace brl {

TbrlComplSatFillerBase::TbrlComplSatFillerBase(const char* NombreObjeto) : FNombreObjeto(NombreObjeto) {}

TbrlComplSatFillerBase::~TbrlComplSatFillerBase() = default;

TbrlDAQuery& TbrlComplSatFillerBase::NuevaConsulta(std::initializer_list<const char*> Lineas) {
    auto q = std::make_unique<TbrlDAQuery>();
    for (const char* l : Lineas) q->SQL() << l;
    if (FTransaction) {
        q->SetTransaction(FTransaction);
        q->SetDatabase(FTransaction->DefaultDatabase());
    }
    FConsultas.push_back(std::move(q));
    // The list holds pointers, so this reference stays valid when later queries make the list
    // grow.
    return *FConsultas.back();
}

TbrlDAQuery& TbrlComplSatFillerBase::ConsultaDatosAdicionales() {
    // Made on first use and then reused, so repeated calls add no second query.
    if (!FqryDatosAdicionales)
        FqryDatosAdicionales = &NuevaConsulta({"SELECT DATOS", "FROM DATOS_ADICIONALES", "WHERE NOM_TABLA=:NOM_TABLA",
                                               "  AND ELEM_ID=:ELEM_ID", "  AND TIPO_REG=:TIPO_REG"});
    return *FqryDatosAdicionales;
}

void TbrlComplSatFillerBase::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    FTransaction = Value;
    for (auto& q : FConsultas) q->SetTransaction(Value);
    if (!Value) return;
    if (!Value->DefaultDatabase())
        throw std::runtime_error(std::string("Error: La base de datos no se ha asignado a la transacción del objeto de ") +
                                 FNombreObjeto + ".");
    for (auto& q : FConsultas) q->SetDatabase(Value->DefaultDatabase());
}

std::string TbrlComplSatFillerBase::TextoImporte(double Valor, double Unidad) {
    // A unit of 0 means no rounding. If six decimals give "Error", the amount is formatted again
    // with four.
    long double v = Unidad != 0 ? Redondea(Valor, Unidad) : Valor;
    std::string t = FormateaNumero(true, 18, 6, v, 2, "F");
    return t == "Error" ? FormateaNumero(true, 18, 4, v, 2, "F") : t;
}

bool TbrlComplSatFillerBase::LeeDatosAdicionales(const std::string& NomTabla, int ElemId, const std::string& TipoReg,
                                                  std::string& Xml, std::string& Version) {
    TbrlDAQuery& q = ConsultaDatosAdicionales();
    TbrlCierraAlSalir cierra{q};
    q.Close();
    q.ParamByName("NOM_TABLA").SetAsString(NomTabla);
    q.ParamByName("ELEM_ID").SetAsInteger(ElemId);
    q.ParamByName("TIPO_REG").SetAsString(TipoReg);
    q.Open();
    // Without a row both output texts keep what the caller had in them; the guard closes the query
    // on this path too.
    if (q.Eof()) return false;
    Xml = LeeCampoUtf8(q.FieldByName("DATOS"));
    // Emptied first so that an old value of the caller's is not taken for the version of this
    // text.
    Version.clear();
    FXmlData.GetAttrValue(FXmlData.StrToXmlNode(Xml), "Version", Version);
    return true;
}

// Always throws; callers rely on that to go on with a mapper that is not null.
void TbrlComplSatFillerBase::VersionNoSoportada(const std::string& Nombre, const std::string& Version) {
    throw std::runtime_error("El complemento " + Nombre + (Version.empty() ? " sin versión" : " versión " + Version) +
                             " guardado en el documento no está soportado.");
}

void TbrlComplSatFillerBase::CierraConsultas() {
    for (auto& q : FConsultas) {
        // Each close has its own try, so one failure does not keep the remaining queries open, and
        // destructors can call this method.
        try {
            q->Close();
        } catch (...) {
        }
    }
}

}  // namespace brl
