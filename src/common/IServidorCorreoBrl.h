#pragma once
// A kind of mail server an account can use: name, default host and port, provider key and
// the way an account of that kind is authorised.
#include <string>

namespace brl {

class IbrlServidorCorreo {
public:
    virtual ~IbrlServidorCorreo() = default;
    virtual std::string GetNombre() const = 0;
    virtual std::string GetHost() const = 0;
    virtual int GetPuerto() const = 0;
    virtual std::string GetClaveProveedor() const = 0;
    virtual std::string GetInfoAdicional() const = 0;  // both presets answer the empty text
    virtual bool GetAutorizacion(void* AOwner, std::string& CuentaCorreo, std::string& RefreshToken) = 0;
};

}  // namespace brl
