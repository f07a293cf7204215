#pragma once
// IP addresses and lists of addresses and CIDR ranges of both families, as the
// deployment settings write them: entries separated by commas or blanks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brl::http {

class TRedesIp {
public:
    explicit TRedesIp(const std::string& ALista = {});

    // The entries of the list that are neither an address nor a range, as written.
    const std::vector<std::string>& Invalidas() const { return FInvalidas; }
    bool Contiene(const std::string& ADireccion) const;

    // The texts of a list between its separators.
    static std::vector<std::string> Partes(const std::string& ATexto);
    // The address in its usual form (an IPv4 address mapped in IPv6 as IPv4); nothing
    // when the text is no address.
    static std::optional<std::string> Normaliza(const std::string& ADireccion);
    // An IPv4 address itself, an IPv6 one by its /64, e.g. "2001:db8:1:2::/64"; any
    // other text as it is.
    static std::string Red(const std::string& ADireccion);

private:
    using TBytes = std::array<std::uint8_t, 16>;  // IPv4 as ::ffff:a.b.c.d
    struct TRango {
        TBytes Red;
        int Bits;
    };
    static std::optional<TBytes> Lee(const std::string& ADireccion);
    std::vector<TRango> FRangos;
    std::vector<std::string> FInvalidas;
};

}  // namespace brl::http
