#pragma once
// The company data, payroll preferences and server date that the fillers read from the
// company database of a transaction: the settings registry of that database, read once
// per database.
#include <memory>

#include "common/DatosEmpresaBrl.h"
#include "common/FechaServidorBrl.h"
#include "common/PreferEmpresaBrl.h"
#include "common/RegistryBrl.h"

namespace brl {

class TbrlDADatabase;

class TbrlContextoEmpresaFiller {
public:
    TbrlContextoEmpresaFiller();
    ~TbrlContextoEmpresaFiller();

    // Forgets what was read when the database changes.
    void SetDatabase(TbrlDADatabase* Value);
    TbrlDADatabase* Database() const { return FDatabase; }

    // Read on first use; raise the registry's messages when the data are missing.
    TbrlDatosEmpresa& DatosEmpresa();
    TbrlPreferEmpresaNO& PreferNO();
    TbrlFechaServidor& FechaServidor();

private:
    TbrlRegistry& Registry();

    TbrlDADatabase* FDatabase = nullptr;
    std::unique_ptr<TbrlRegistry> FRegistry;
    std::unique_ptr<TbrlDatosEmpresa> FDatosEmpresa;
    std::unique_ptr<TbrlPreferEmpresaNO> FPreferNO;
    std::unique_ptr<TbrlFechaServidor> FFechaServidor;
};

}  // namespace brl
