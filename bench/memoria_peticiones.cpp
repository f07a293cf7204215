// memoria_peticiones: olvindra's resident memory under a stream of requests that find
// nothing, on the demo's data: attendance registrations with invented employee numbers
// (each answered "El número de empleado indicado no existe."), sign-ins with unknown
// RFCs and requests for a path that does not exist (404), sent over C kept-alive
// connections. After a warm-up it prints, for each kind, the resident memory before it,
// its peak (sampled every 20 ms) and after it, and checks that the peak of the whole run
// stays within the bound of the memory before the first kind: the memory is flat in the
// number of requests. The run lasts less than the 120 s life of a pooled connection, so
// what a request left on one would pile up. What the server keeps for reuse is not a
// request's: a run after which it holds another number of database connections or
// threads (some MB each; the warm-up may not have needed as many at once as a loaded
// machine's run does) is measured again, up to four more times, and the last one is
// judged whatever it holds. Under AddressSanitizer the server keeps no
// freed blocks aside (its quarantine, up to 256 MB, would fill with every request).
// Exit status 1 when the bound is passed or an answer is not the expected one.
//   memoria_peticiones [--registros=N] [--otras=M] [--conexiones=C] [--cota=MB]
//   (N 100000, M 20000, C 16, MB 16)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "appsserver/rest/drive.h"
#include "support/FbFixture.h"
#include "support/OlvindraServer.h"
#include "support/RawHttp.h"
#include "UsoBench.h"

namespace fs = std::filesystem;
using namespace brl;

namespace {

// A field of the process's status ("VmRSS", "Threads"), -1 when it cannot be read.
long Estado(int pid, const std::string& campo) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind(campo + ":", 0) == 0) return std::strtol(l.c_str() + campo.size() + 1, nullptr, 10);
    return -1;
}

long RssKb(int pid) { return Estado(pid, "VmRSS"); }

// What the server keeps for reuse: its threads, and its database connections (the
// embedded engine holds a database file open for each).
struct Reservas {
    long hilos = 0, conexiones = 0;
    bool operator==(const Reservas& o) const { return hilos == o.hilos && conexiones == o.conexiones; }
};

Reservas ReservasDe(int pid) {
    Reservas r;
    r.hilos = Estado(pid, "Threads");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path destino = fs::read_symlink(e.path(), ec);
        if (!ec && destino.extension() == ".fdb") ++r.conexiones;
    }
    return r;
}

// The peak resident memory of the process while it lives.
class Pico {
public:
    explicit Pico(int pid)
        : FPid(pid), FMax(RssKb(pid)), FHilo([this] {
              while (!FFin) {
                  FMax = std::max(FMax.load(), RssKb(FPid));
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~Pico() {
        FFin = true;
        FHilo.join();
    }
    long Kb() const { return FMax; }

private:
    int FPid;
    std::atomic<long> FMax;
    std::atomic<bool> FFin{false};
    std::thread FHilo;
};

// One request of a kind: the i-th of the run.
using Peticion = std::function<std::string(long i)>;

// Sends `cuantas` requests of the kind over `conexiones` kept-alive connections; the
// number of requests not answered with the expected status and body.
long Envia(int puerto, int conexiones, long cuantas, const Peticion& peticion, int estado, const std::string& cuerpo) {
    std::atomic<long> siguiente{0}, malas{0};
    std::vector<std::thread> hilos;
    for (int c = 0; c < conexiones; ++c)
        hilos.emplace_back([&] {
            std::unique_ptr<test::RawConnection> con;
            for (long i; (i = siguiente++) < cuantas;) {
                bool contestada = false;
                for (int intento = 0; intento < 2 && !contestada; ++intento) {
                    if (!con || !con->Connected()) con = std::make_unique<test::RawConnection>(puerto);
                    std::string body;
                    int s = con->Send(peticion(i)) ? con->ReadAnswer(std::chrono::seconds(30), &body) : 0;
                    if (s == 0) {  // closed by the server while idle: once more on a new connection
                        con.reset();
                        continue;
                    }
                    contestada = true;
                    if (s != estado || body != cuerpo) ++malas;
                }
                if (!contestada) ++malas;  // no answer on either connection
            }
        });
    for (auto& h : hilos) h.join();
    return malas;
}

std::string Http(const std::string& metodo, const std::string& ruta, const std::string& basic = {}) {
    std::string r = metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n";
    if (!basic.empty()) r += "Authorization: Basic " + test::Base64(basic) + "\r\n";
    return r + "Content-Length: 0\r\n\r\n";
}

long Opcion(int argc, char** argv, const std::string& nombre, long defecto) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(nombre + "=", 0) == 0) return std::atol(argv[i] + nombre.size() + 1);
    return defecto;
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: memoria_peticiones [--registros=N] [--otras=M] [--conexiones=C] [--cota=MB]\n"
                            "  memoria residente de olvindra antes, en su pico y después de N registros de asistencia\n"
                            "  con números de empleado inventados (100000), M inicios de sesión con RFC desconocidos\n"
                            "  y M rutas inexistentes (20000), por C conexiones (16); falla si el pico pasa en MB la\n"
                            "  memoria de antes (16)\n"))
        return 0;
    const long registros = Opcion(argc, argv, "--registros", brl::bench::Talla(100000L, 2000L));
    const long otras = Opcion(argc, argv, "--otras", brl::bench::Talla(20000L, 500L));
    const int conexiones = static_cast<int>(Opcion(argc, argv, "--conexiones", 16));
    const long cotaKb = Opcion(argc, argv, "--cota", 16) * 1024;
    int salida = 0;
    try {
        test::TempDir work("memoria_peticiones");
        test::FbDatabases dbs(DemoScripts("company", work.path()), "DEMO");
        for (const auto& f : DemoScripts("config", work.path())) test::RunIsqlScript(dbs.Config(), f);
        OlvindraDrive drive;
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs.Root().string();
        drive.Write({demo});
        test::OlvindraOptions opciones;
        opciones.systemDrive = drive.Path();
#if defined(__SANITIZE_ADDRESS__)
        const char* asan = std::getenv("ASAN_OPTIONS");
        opciones.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
#endif
        test::OlvindraServer server(opciones);
        const int puerto = server.Port();

        const std::string q = "?Conexion=Demo&Empresa=DEMO";
        const struct {
            const char* nombre;
            long cuantas;
            Peticion peticion;
            int estado;
            std::string cuerpo;
        } clases[] = {
            {"registro de asistencia, número inventado", registros,
             [&](long i) {
                 return Http("POST", "/ControlAsistencia/RegistrarAsistencia" + q + "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E",
                             std::to_string(900000 + i) + ":1234");
             },
             400, "{\"message\":\"El n\\u00FAmero de empleado indicado no existe.\"}"},
            {"inicio de sesión, RFC desconocido", otras,
             [&](long i) {
                 return Http("POST", "/LoginUsrExterno/Login" + q + "&Sistema=NO",
                             "XAXX" + std::to_string(100000 + i % 800000) + "ZZ9:otra");
             },
             400,
             "{\"message\":\"El RFC indicado no corresponde a ning\\u00FAn empleado en la empresa.\\r\\nConsulta a tu "
             "administrador Brelanto.\"}"},
            {"ruta inexistente (404)", otras,
             [&](long i) { return Http("GET", "/NoExiste/" + std::to_string(i) + q); }, 404,
             TRestModuleForm::CuerpoDefault()},
        };
        // Warm-up: the module instances, the pooled connections and their statements exist.
        for (const auto& c : clases) Envia(puerto, conexiones, 2000, c.peticion, c.estado, c.cuerpo);
        long antes = 0, pico = 0;
        for (int vez = 1;; ++vez) {
            const Reservas reservas = ReservasDe(server.Pid());
            antes = RssKb(server.Pid());
            pico = antes;
            std::printf("%-44s %10s %12s %12s %12s %8s\n", "peticiones", "cuántas", "antes kB", "pico kB",
                        "después kB", "malas");
            for (const auto& c : clases) {
                const long a = RssKb(server.Pid());
                long malas = 0, p = 0;
                {
                    Pico muestreo(server.Pid());
                    malas = Envia(puerto, conexiones, c.cuantas, c.peticion, c.estado, c.cuerpo);
                    p = muestreo.Kb();
                }
                const long d = RssKb(server.Pid());
                pico = std::max(pico, p);
                std::printf("%-44s %10ld %12ld %12ld %12ld %8ld\n", c.nombre, c.cuantas, a, p, d, malas);
                std::fflush(stdout);
                if (malas > 0) salida = 1;
            }
            const Reservas despues = ReservasDe(server.Pid());
            if (despues == reservas || vez == 5) break;
            std::printf("el servidor pasó de %ld a %ld conexiones a sus bases y de %ld a %ld hilos: se mide de nuevo\n",
                        reservas.conexiones, despues.conexiones, reservas.hilos, despues.hilos);
        }
        const bool plana = pico - antes <= cotaKb;
        std::printf("pico %ld kB, %ld kB sobre la memoria de antes (cota %ld kB): %s\n", pico, pico - antes, cotaKb,
                    plana ? "plana" : "CRECE");
        if (!plana) salida = 1;
        server.Stop(std::chrono::seconds(30));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memoria_peticiones: %s\n", e.what());
        return 1;
    }
    if (test::OlvindraBadEnds() > 0) {
        std::fprintf(stderr, "memoria_peticiones: %d olvindra did not end as expected\n", test::OlvindraBadEnds());
        return 1;
    }
    return salida;
}
