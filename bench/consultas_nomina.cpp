// The work of a payroll route through the data-access layer, for bench/http_load:
//   consultas_nomina <empresa.fdb> <ruta> <hilos> <segundos>
// with ruta "pagos" (/Nomina/PagosNomina of January 2026), "prestamos"
// (/Nomina/Prestamos) or "dias" (/Nomina/InfoDiasVacaciones): each request checks
// employee 1001's Basic credentials (bcrypt) and runs the facade's queries, as the
// route does, from that many threads over pooled connections; prints
// "BRL_DIRECTO rate errors requests".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/login/LoginUsrExternoBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "UsoBench.h"

using namespace brl;

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: consultas_nomina <empresa.fdb> pagos|prestamos|dias <hilos> <segundos>\n"
                            "  el trabajo de una ruta de nómina por la capa de datos (para bench/http_load)\n"))
        return 0;
    if (argc != 5) {
        std::fputs("uso: consultas_nomina <empresa.fdb> pagos|prestamos|dias <hilos> <segundos>\n", stderr);
        return 2;
    }
    const TBrlDatosConexionBD datos(argv[1], "SYSDBA", "masterkey");
    const std::string ruta = argv[2];
    const int hilos = std::atoi(argv[3]);
    const int segundos = std::atoi(argv[4]);
    if (hilos <= 0 || segundos <= 0 || (ruta != "pagos" && ruta != "prestamos" && ruta != "dias")) {
        std::fputs("consultas_nomina: argumentos no válidos\n", stderr);
        return 2;
    }
    const TDateTime ini = TDateTime::FromDate(2026, 1, 1), fin = TDateTime::FromDate(2026, 1, 31);
    std::atomic<long> hechas{0}, errores{0};
    std::atomic<bool> alto{false};
    auto trabajo = [&] {
        while (!alto) {
            try {
                std::string usuario = "GOMJ800101AB1", clave = "Demo.2026";
                TbrlLoginUsrExterno(&datos, "NO").VerificaContrasenaUsuario(usuario, clave, "");
                TBrlInfoNomina info;
                info.SetDatosConexionBD(&datos);
                if (ruta == "pagos")
                    info.GetPagosNomina(usuario, ini, fin);
                else if (ruta == "prestamos")
                    info.GetPrestamos(usuario);
                else
                    info.GetInfoDiasVacaciones(usuario, TDateTime::FromDate(2026, 3, 2));
                ++hechas;
            } catch (const std::exception& e) {
                if (errores++ == 0) std::fprintf(stderr, "consultas_nomina: %s\n", e.what());
            }
        }
    };
    const auto inicio = std::chrono::steady_clock::now();
    std::vector<std::thread> t;
    for (int i = 0; i < hilos; ++i) t.emplace_back(trabajo);
    std::this_thread::sleep_for(std::chrono::seconds(segundos));
    alto = true;
    for (auto& h : t) h.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    std::printf("BRL_DIRECTO %.0f %ld %ld\n", static_cast<double>(hechas) / s, errores.load(), hechas.load());
    PoolConexionesProceso().CierraInactivas();
    return 0;
}
