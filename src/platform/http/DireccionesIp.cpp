/*
 * Turns IPv4 and IPv6 texts into one 16-byte form, so that a list of addresses and ranges can be
 * matched with a single prefix comparison. The constructor splits the list, parses each entry and
 * stores it as bytes plus a prefix length, or sets it aside as invalid. Lookups parse the address
 * the same way and stop at the first range that holds it.
 */
#include "platform/http/DireccionesIp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace brl::http {

namespace {

bool EsSeparador(char c) { return c == ',' || c == ' ' || c == '\t'; }

constexpr std::uint8_t kMapeada[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool EsMapeada(const std::array<std::uint8_t, 16>& ABytes) {
    return std::memcmp(ABytes.data(), kMapeada, sizeof kMapeada) == 0;
}

}  // namespace

std::vector<std::string> TRedesIp::Partes(const std::string& ATexto) {
    std::vector<std::string> r;
    std::string actual;
    for (char c : ATexto) {
        if (EsSeparador(c)) {
            if (!actual.empty()) r.push_back(std::move(actual));
            // A moved-from string has an unspecified value, so it must be cleared before reuse.
            actual.clear();
        } else {
            actual += c;
        }
    }
    if (!actual.empty()) r.push_back(std::move(actual));
    return r;
}

std::optional<TRedesIp::TBytes> TRedesIp::Lee(const std::string& ADireccion) {
    TBytes b{};
    in_addr v4{};
    if (inet_pton(AF_INET, ADireccion.c_str(), &v4) == 1) {
        std::memcpy(b.data(), kMapeada, sizeof kMapeada);
        // in_addr is already in network order, so its four bytes go in as they are.
        std::memcpy(b.data() + 12, &v4, 4);
        return b;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, ADireccion.c_str(), &v6) == 1) {
        std::memcpy(b.data(), &v6, 16);
        return b;
    }
    return std::nullopt;
}

std::optional<std::string> TRedesIp::Normaliza(const std::string& ADireccion) {
    std::optional<TBytes> b = Lee(ADireccion);
    if (!b) return std::nullopt;
    char texto[INET6_ADDRSTRLEN] = {};
    if (EsMapeada(*b))
        inet_ntop(AF_INET, b->data() + 12, texto, sizeof texto);
    else
        inet_ntop(AF_INET6, b->data(), texto, sizeof texto);
    return std::string(texto);
}

std::string TRedesIp::Red(const std::string& ADireccion) {
    std::optional<TBytes> b = Lee(ADireccion);
    if (!b || EsMapeada(*b)) return ADireccion;
    // Zeroes the low 64 bits, so addresses sharing a /64 give the same text.
    std::fill(b->begin() + 8, b->end(), 0);
    char texto[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, b->data(), texto, sizeof texto);
    return std::string(texto) + "/64";
}

TRedesIp::TRedesIp(const std::string& ALista) {
    for (const std::string& parte : Partes(ALista)) {
        const std::size_t barra = parte.find('/');
        std::optional<TBytes> red = Lee(parte.substr(0, barra));
        // A mapped address written with colons counts its prefix over 128 bits, not 32.
        const bool v4 = red && EsMapeada(*red) && parte.find(':') == std::string::npos;
        int bits = v4 ? 32 : 128;
        if (red && barra != std::string::npos) {
            const std::string b = parte.substr(barra + 1);
            const bool digitos = !b.empty() && b.size() <= 3 && b.find_first_not_of("0123456789") == std::string::npos;
            bits = digitos ? std::stoi(b) : -1;
            if (bits > (v4 ? 32 : 128)) bits = -1;
        }
        if (!red || bits < 0) {
            FInvalidas.push_back(parte);
            continue;
        }
        FRangos.push_back({*red, v4 ? bits + 96 : bits});
    }
}

bool TRedesIp::Contiene(const std::string& ADireccion) const {
    std::optional<TBytes> a = Lee(ADireccion);
    if (!a) return false;
    for (const TRango& r : FRangos) {
        bool dentro = true;
        // With 108 bits, byte 13 has 4 left and mask 0xF0; zero bits compares nothing, so "::/0"
        // also matches IPv4.
        for (int i = 0; i < r.Bits && dentro; i += 8) {
            const int resto = std::min(8, r.Bits - i);
            const std::uint8_t mascara = static_cast<std::uint8_t>(0xFF << (8 - resto));
            dentro = ((*a)[i / 8] & mascara) == (r.Red[i / 8] & mascara);
        }
        if (dentro) return true;
    }
    return false;
}

}  // namespace brl::http
