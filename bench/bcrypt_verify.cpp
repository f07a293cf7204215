// bcrypt verifications per second on one core, as the external-user sign-in makes them
// (cost 10, "$2a$"). Prints the rate alone on its last line. Usage: bcrypt_verify [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/EncryptBrl.h"
#include "UsoBench.h"

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: bcrypt_verify [segundos]\n"
                            "  verificaciones bcrypt por segundo en un núcleo (3 s si no se indica)\n"))
        return 0;
    const double segundos = argc > 1 ? std::atof(argv[1]) : brl::bench::Talla(3.0, 0.2);
    const std::string hash = brl::GeneraHashContrasena("Demo.2026");
    using Clock = std::chrono::steady_clock;
    const auto inicio = Clock::now();
    long n = 0;
    double transcurrido = 0;
    do {
        if (!brl::VerificaContrasena("Demo.2026", hash)) {
            std::fputs("bcrypt_verify: the password does not match its own hash\n", stderr);
            return 1;
        }
        ++n;
        transcurrido = std::chrono::duration<double>(Clock::now() - inicio).count();
    } while (transcurrido < segundos);
    std::printf("%.1f\n", n / transcurrido);
    return 0;
}
