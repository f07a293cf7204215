#pragma once
// The client address of a request: the connection's peer, or, when the peer is one of
// the trusted fronts (deployment setting FrentesConfiables: IPv4 and IPv6 addresses and
// CIDR ranges, separated by commas or blanks; none by default), the last address of the
// X-Forwarded-For that the front set. Any other peer's X-Forwarded-For is ignored.
#include <optional>
#include <string>
#include <vector>

#include "platform/http/DireccionesIp.h"

namespace brl {

class TbrlFrentesConfiables {
public:
    explicit TbrlFrentesConfiables(const std::string& ALista = {}) : FRedes(ALista) {}

    // The entries of the list that are neither an address nor a range, as written.
    const std::vector<std::string>& Invalidas() const { return FRedes.Invalidas(); }
    bool Contiene(const std::string& ADireccion) const { return FRedes.Contiene(ADireccion); }
    // The client: APar unless it is a front, else the last entry of AReenviadoPor (the
    // X-Forwarded-For values in the order they came, one comma-separated list), or APar
    // when there is no such header; nothing when that last entry is no address or is
    // empty (a blank header, a list that ends in a comma). An address is written in its
    // usual form (an IPv4 address mapped in IPv6 as IPv4).
    std::optional<std::string> Cliente(const std::string& APar, const std::vector<std::string>& AReenviadoPor) const;

    // The address in its usual form; nothing when the text is no address.
    static std::optional<std::string> Normaliza(const std::string& ADireccion) {
        return http::TRedesIp::Normaliza(ADireccion);
    }
    // What a client is counted by: an IPv4 address itself, an IPv6 one by its /64 (the
    // network of one site, whose addresses are all its own), e.g. "2001:db8:1:2::/64".
    static std::string Red(const std::string& ACliente) { return http::TRedesIp::Red(ACliente); }

    // The process's fronts, read from the deployment settings at its first use.
    static const TbrlFrentesConfiables& Proceso();

private:
    http::TRedesIp FRedes;
};

}  // namespace brl
