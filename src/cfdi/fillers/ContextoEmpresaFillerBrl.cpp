/*
 * Builds the company objects in layers over one database: the registry and the server date need
 * FDatabase, the company data read through the registry, and the payroll preferences use both.
 * Each getter creates the layers it needs, so callers may ask in any order once SetDatabase has
 * been given a database.
 */
#include "cfdi/fillers/ContextoEmpresaFillerBrl.h"

#include <stdexcept>

#include "common/DADatabaseBrl.h"

namespace brl {

TbrlContextoEmpresaFiller::TbrlContextoEmpresaFiller() = default;
TbrlContextoEmpresaFiller::~TbrlContextoEmpresaFiller() = default;

void TbrlContextoEmpresaFiller::SetDatabase(TbrlDADatabase* Value) {
    // Setting the same database again keeps what was already read.
    if (Value == FDatabase) return;
    // The preferences and company data go before the registry and server date they were given.
    FPreferNO.reset();
    FDatosEmpresa.reset();
    FRegistry.reset();
    FFechaServidor.reset();
    FDatabase = Value;
}

TbrlRegistry& TbrlContextoEmpresaFiller::Registry() {
    if (!FDatabase) throw std::runtime_error("Error: La base de datos no se ha asignado a la transacción del objeto de CfdFiller.");
    if (!FRegistry) {
        FRegistry = std::make_unique<TbrlRegistry>();
        FRegistry->SetDataBase(FDatabase);
    }
    return *FRegistry;
}

TbrlDatosEmpresa& TbrlContextoEmpresaFiller::DatosEmpresa() {
    if (!FDatosEmpresa) {
        // Stored only after LeeDatos returns, so a failed read is tried again on the next call.
        auto d = std::make_unique<TbrlDatosEmpresa>();
        d->SetRegistry(&Registry());
        d->LeeDatos();
        FDatosEmpresa = std::move(d);
    }
    return *FDatosEmpresa;
}

TbrlFechaServidor& TbrlContextoEmpresaFiller::FechaServidor() {
    if (!FDatabase) throw std::runtime_error("Error: La base de datos no se ha asignado a la transacción del objeto de CfdFiller.");
    if (!FFechaServidor) {
        FFechaServidor = std::make_unique<TbrlFechaServidor>();
        FFechaServidor->SetDatabase(FDatabase);
    }
    return *FFechaServidor;
}

TbrlPreferEmpresaNO& TbrlContextoEmpresaFiller::PreferNO() {
    if (!FPreferNO) {
        auto p = std::make_unique<TbrlPreferEmpresaNO>(FechaServidor());
        p->SetRegistry(&Registry());
        p->LeeDatos();
        FPreferNO = std::move(p);
    }
    return *FPreferNO;
}

}  // namespace brl
