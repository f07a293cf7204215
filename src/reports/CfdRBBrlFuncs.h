#pragma once
// The state the CFDI report functions share between calls: the document the layout
// loaded last (a CFDI or a withholding certificate) and the SAT date-time texts.
#include <optional>
#include <string>

#include "platform/os/DateTime.h"

namespace brl {
class TbrlDADatabase;
class TbrlDATransaction;
}

namespace brl::reports {

// The metadata database whose SAT_* catalogue tables describe keys (not owned; set by
// the program that prints).
void SetBaseMetadatosRB(TbrlDADatabase* Base);
// The company database whose documents the receivables, substitution and factoring
// getters read (not owned; set by the program that prints).
void SetBaseEmpresaRB(TbrlDADatabase* Base);
// The shared transaction on the company database ("read_committed", "rec_version",
// "nowait"), created on first use; raises std::runtime_error when no database is set.
TbrlDATransaction& TransaccionEmpresaRB();
// NOMBRE of the row of a fixed catalogue table whose CLAVE is Clave; empty when none.
std::string NombreCatalogoSat(const std::string& Tabla, const std::string& Clave);

// "yyyy-mm-ddThh:nn:ss" (any separators); none when a part is missing, not a
// number, or the date or time does not exist.
std::optional<TDateTime> FechaSatToDateTime(const std::string& FechaSat);
// True for the versions whose payment method, form and use are catalogue keys.
bool AplicaVersion(const std::string& Version);

}  // namespace brl::reports
