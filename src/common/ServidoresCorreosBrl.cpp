/*
 * Builds the preset list once in the constructor and answers host, name, port and authorisation
 * queries by passing them to the preset that Busca finds for the key.
 */
#include "common/ServidoresCorreosBrl.h"

#include "common/ServidorCorreoBrl.h"

namespace brl {

TbrlServidoresCorreosBrl::TbrlServidoresCorreosBrl() {
    // The order matters: Busca falls back to the front entry, so an unknown key gets the preset on
    // port 25, whose GetAutorizacion raises.
    FListaServidores.push_back(std::make_shared<TbrlServidorSinOAuth>());
    FListaServidores.push_back(std::make_shared<TbrlServidorCorreoGMail>());
}

IbrlServidorCorreo& TbrlServidoresCorreosBrl::Busca(const std::string& Valor) const {
    for (const auto& s : FListaServidores)
        if (s->GetClaveProveedor() == Valor) return *s;
    return *FListaServidores.front();
}

void TbrlServidoresCorreosBrl::CargarListaSelector(std::vector<std::string>& ListaSelector) const {
    // Appends without clearing, so entries already in ListaSelector stay in front.
    for (const auto& s : FListaServidores) ListaSelector.push_back(s->GetNombre() + "\t" + s->GetClaveProveedor());
}

std::string TbrlServidoresCorreosBrl::GetHost(const std::string& Valor) const { return Busca(Valor).GetHost(); }
std::string TbrlServidoresCorreosBrl::GetNombre(const std::string& Valor) const { return Busca(Valor).GetNombre(); }
int TbrlServidoresCorreosBrl::GetPuerto(const std::string& Valor) const { return Busca(Valor).GetPuerto(); }

bool TbrlServidoresCorreosBrl::AutorizaAccesoCuenta(void* AOwner, const std::string& AClaveServidor,
                                                    std::string& CuentaCorreo, std::string& RefreshToken) const {
    return Busca(AClaveServidor).GetAutorizacion(AOwner, CuentaCorreo, RefreshToken);
}

}  // namespace brl
