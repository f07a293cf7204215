// A trusted front's list (FrentesConfiables) and the client it gives a request: the
// first line is the list, the second the connection's peer, each further line one
// X-Forwarded-For value. What the sign-in counts must hold for any input: the client is
// an address in its usual form (or none, when the front's last entry is no address), a
// peer that is no front is the client whatever it forwards, and an IPv6 client is
// counted by a /64 that all its addresses share.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appsserver/login/FrentesConfiablesBrl.h"

namespace {

void Exige(bool ACondicion) {
    if (!ACondicion) std::abort();
}

std::vector<std::string> Lineas(const std::string& ATexto) {
    std::vector<std::string> r(1);
    for (char c : ATexto) {
        if (c == '\n')
            r.emplace_back();
        else
            r.back() += c;
    }
    return r;
}

// The /64 an IPv6 client is counted by: the client's first 64 bits and 64 zero bits,
// ending in "/64", the same for that network's address itself.
void CompruebaRed(const std::string& ACliente) {
    const std::string red = brl::TbrlFrentesConfiables::Red(ACliente);
    if (ACliente.find(':') == std::string::npos) {
        Exige(red == ACliente);
        return;
    }
    Exige(red.size() > 3 && red.compare(red.size() - 3, 3, "/64") == 0);
    const std::string base = red.substr(0, red.size() - 3);
    Exige(brl::TbrlFrentesConfiables::Normaliza(base) == base);
    Exige(brl::TbrlFrentesConfiables::Red(base) == red);
    in6_addr cliente{}, red6{};
    Exige(inet_pton(AF_INET6, ACliente.c_str(), &cliente) == 1 && inet_pton(AF_INET6, base.c_str(), &red6) == 1);
    Exige(std::memcmp(cliente.s6_addr, red6.s6_addr, 8) == 0);
    for (int i = 8; i < 16; ++i) Exige(red6.s6_addr[i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lineas = Lineas(std::string(reinterpret_cast<const char*>(data), size));
    const brl::TbrlFrentesConfiables frentes(lineas[0]);
    const std::string par = lineas.size() > 1 ? lineas[1] : "";
    const std::vector<std::string> reenviado(lineas.size() > 2 ? lineas.begin() + 2 : lineas.end(), lineas.end());
    for (const std::string& e : frentes.Invalidas()) Exige(lineas[0].find(e) != std::string::npos);

    const std::optional<std::string> cliente = frentes.Cliente(par, reenviado);
    const std::optional<std::string> normal = brl::TbrlFrentesConfiables::Normaliza(par);
    if (!frentes.Contiene(normal.value_or(par))) {
        // Not a front: its header changes nothing.
        Exige(cliente == normal.value_or(par));
        Exige(frentes.Cliente(par, {}) == cliente);
    }
    if (cliente && (normal || *cliente != par)) {
        Exige(brl::TbrlFrentesConfiables::Normaliza(*cliente) == *cliente);
        CompruebaRed(*cliente);
    }
    // Every line read as an address: its usual form is stable and keeps its /64.
    for (const std::string& l : lineas)
        if (const std::optional<std::string> d = brl::TbrlFrentesConfiables::Normaliza(l)) {
            Exige(brl::TbrlFrentesConfiables::Normaliza(*d) == d);
            CompruebaRed(*d);
        }
    return 0;
}
