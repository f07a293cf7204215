#pragma once
// The list of mail-server presets, looked up by provider key.
#include <memory>
#include <string>
#include <vector>

#include "common/IServidorCorreoBrl.h"

namespace brl {

class TbrlServidoresCorreosBrl {
public:
    TbrlServidoresCorreosBrl();

    // One line per preset: name, a tab, key.
    void CargarListaSelector(std::vector<std::string>& ListaSelector) const;
    std::string GetHost(const std::string& Valor) const;
    std::string GetNombre(const std::string& Valor) const;
    int GetPuerto(const std::string& Valor) const;
    bool AutorizaAccesoCuenta(void* AOwner, const std::string& AClaveServidor, std::string& CuentaCorreo,
                              std::string& RefreshToken) const;

private:
    // The first preset with that key exactly, else the first of the list.
    IbrlServidorCorreo& Busca(const std::string& Valor) const;
    std::vector<std::shared_ptr<IbrlServidorCorreo>> FListaServidores;
};

}  // namespace brl
