/*
 * Holds one query on DATOS_ADICIONALES whose record type is fixed at construction. SetTransaction
 * must supply a transaction with its database before a derived filler calls LeeDatos, which runs
 * the query for one certificate and parses its text.
 */
#include "cfdi/fillers/ComplSatConstRetFillerBrl.h"

#include <stdexcept>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ParametrosCapturaBrl.h"

namespace brl {

TbrlComplSatConstRetFiller::TbrlComplSatConstRetFiller(const char* TipoReg, const char* NombreClase)
    : FqryDatosAdicionales(std::make_unique<TbrlDAQuery>()), FNombreClase(NombreClase) {
    FqryDatosAdicionales->SQL() << "SELECT DATOS"
                                << "FROM DATOS_ADICIONALES"
                                << "WHERE NOM_TABLA='CONSTANCIAS_RET'"
                                << "  AND ELEM_ID=:ELEM_ID" << std::string("  AND TIPO_REG='") + TipoReg + "'";
}

TbrlComplSatConstRetFiller::~TbrlComplSatConstRetFiller() = default;

void TbrlComplSatConstRetFiller::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    FTransaction = Value;
    FqryDatosAdicionales->SetTransaction(Value);
    // Null detaches the query from its transaction and leaves its database as it was.
    if (!Value) return;
    if (!Value->DefaultDatabase())
        throw std::runtime_error(std::string("Error: La base de datos no se ha asignado a la transacción del objeto de ") +
                                 FNombreClase + ".");
    FqryDatosAdicionales->SetDatabase(Value->DefaultDatabase());
}

std::unique_ptr<TbrlParametrosCaptura> TbrlComplSatConstRetFiller::LeeDatos(int aRetencionId) {
    TbrlDAQuery& q = *FqryDatosAdicionales;
    // Closing first lets the query be bound again for the next certificate.
    q.Close();
    q.ParamByName("ELEM_ID").SetAsInteger(aRetencionId);
    q.Open();
    if (q.Eof()) return nullptr;
    auto datos = std::make_unique<TbrlParametrosCaptura>();
    datos->SetParamsText(LeeCampoAnsi(q.FieldByName("DATOS")));
    return datos;
}

}  // namespace brl
