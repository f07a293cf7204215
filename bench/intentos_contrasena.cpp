// The memory of the failed password checks under guesses at many accounts from many
// addresses: one failure at each of N distinct accounts (keys as the sign-in builds them),
// each from an address of its own, and the heap in use, the accounts and the pairs of
// account and address kept after each tenth. Usage: intentos_contrasena [accounts]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UsoBench.h"
#include "appsserver/login/IntentosContrasenaBrl.h"

namespace {

double MiB() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: intentos_contrasena [cuentas]\n"
                            "  memoria de las comprobaciones fallidas con un fallo en cada una de tantas cuentas,\n"
                            "  cada una desde otra dirección (1000000 si no se indica): cuentas y pares de cuenta\n"
                            "  y dirección guardados y MiB del heap cada décima parte\n"))
        return 0;
    const long cuentas = argc > 1 ? std::atol(argv[1]) : brl::bench::Talla(1000000L, 10000L);
    const double base = MiB();
    brl::TbrlIntentosContrasena intentos(10, 100, std::chrono::seconds(900),
                                         brl::TbrlIntentosContrasena::CapacidadProceso, [](const std::string&) {});
    const std::string lugar = "RFC\n/var/lib/brelanto/Datos/EMPRESA.fdb\n";
    const auto inicio = std::chrono::steady_clock::now();
    std::printf("%12s %10s %10s %10s\n", "intentos", "cuentas", "pares", "MiB");
    for (long i = 1; i <= cuentas; ++i) {
        char rfc[32], direccion[48];
        std::snprintf(rfc, sizeof rfc, "XAXX%09ld", i);
        std::snprintf(direccion, sizeof direccion, "2001:db8:%lx:%lx::%lx", (i >> 32) & 0xFFFF, (i >> 16) & 0xFFFF,
                      i & 0xFFFF);
        intentos
            .Comprueba(lugar + rfc, direccion,
                       "de contraseña del RFC de la empresa EMPRESA de la conexión Produccion en /LoginUsrExterno/Login")
            .Fallo();
        if (i % (cuentas / 10 > 0 ? cuentas / 10 : 1) == 0)
            std::printf("%12ld %10zu %10zu %10.1f\n", i, intentos.Cuentas(), intentos.Clientes(), MiB() - base);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    std::printf("%.0f checks per second\n", static_cast<double>(cuentas) / s);
    return 0;
}
