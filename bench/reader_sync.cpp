// reader_sync: the reader synchronisation route (/ControlAsistencia/SincronizaEmpLectorBiom)
// of N active employees with a shift against the reader simulator holding N users with
// two fingerprint templates of 1,024 bytes each, one user per employee (its card the
// employee number) under an older name, so that every user is written. Prints the
// bytes over the wire, the commands the reader received and the wall time (from the
// request until the reader's connection closes; "reader s" is the part from the
// reader's connection on, after the employees were read) beside the floor: one read of
// the user table and one write per changed user. Target: within 2x the floor's bytes
// and commands, and the time of 3,000 no more than 3.5 times that of 1,000. Each size
// runs twice (the machine may be busy); the ratio takes the better time of each.
// With --detener K N: K runs of N employees, each stopped at once after the route's
// answer (SIGTERM, every other one SIGINT; every other pair once the reader's
// connection is open); each must end with exit 0, and the reader
// must hold, of the employees, whole users only, all of them when the run recorded its
// date. Exits non-zero when any olvindra it started ended otherwise.
//   reader_sync [N ...]        (100 1000 3000 by default)
//   reader_sync --detener K N
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "platform/biometric/ReaderProtocol.h"
#include "platform/biometric/ReaderSimulator.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "UsoBench.h"

namespace fs = std::filesystem;
using namespace brl;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPrimero = 100001;
constexpr int kTemplates = 2;
constexpr std::size_t kTemplateSize = 1024;

std::vector<fs::path> Scripts(const fs::path& extra) {
    std::vector<fs::path> s;
    for (const auto& e : fs::directory_iterator(test::SourceDir() / "db" / "demo" / "company"))
        if (e.path().extension() == ".sql") s.push_back(e.path());
    std::sort(s.begin(), s.end());
    s.push_back(extra);
    return s;
}

void Ejecuta(const fs::path& company, const std::string& sql) { test::SqlValue(company, sql); }

// The first n of the bench's employees active, the others not.
void Activos(const fs::path& company, int n) {
    Ejecuta(company, "UPDATE EMPLEADOS SET ESTATUS = CASE WHEN EMPLEADO_ID < " + std::to_string(kPrimero + n) +
                         " THEN 'A' ELSE 'B' END WHERE EMPLEADO_ID >= " + std::to_string(kPrimero));
}

// The reader holds one user per employee, under an older name.
void LlenaLector(biometric::ReaderSimulator& sim, int n) {
    sim.SetTemplates(kTemplates, kTemplateSize);
    for (int i = 0; i < n; ++i)
        sim.AddUser({std::to_string(i + 1), "Nombre anterior", "", std::to_string(kPrimero + i), 0, true});
}

test::OlvindraOptions Opciones(const OlvindraDrive& drive, const biometric::ReaderSimulator& sim) {
    test::OlvindraOptions opciones;
    opciones.systemDrive = drive.Path();
    opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(sim.Port());
    return opciones;
}

// The start asks the reader its serial number on a connection of its own: what is
// measured begins once that one has closed. The connections accepted by then.
int PreguntaDelInicio(const biometric::ReaderSimulator& sim) {
    const auto limite = Clock::now() + std::chrono::seconds(30);
    while (!(sim.ConnectionsAccepted() > 0 && sim.OpenConnections() == 0) && Clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sim.ConnectionsAccepted();
}

// As the demo's kiosk, with its key.
void Sincroniza(const test::OlvindraServer& server) {
    test::HttpAnswer a = server.Request(
        "POST",
        "/ControlAsistencia/SincronizaEmpLectorBiom?Empresa=DEMO&Conexion=Bench&NOMBRE_DISPOSITIVO=Lector&IMEI=" +
            kImeiKioscoDemo,
        {"Authorization: Bearer " + kClaveKioscoDemo});
    if (a.status != 200) throw std::runtime_error("the route answered " + std::to_string(a.status) + " " + a.body);
}

// Bytes and commands of the floor: one user-table read of Users users and Writes writes.
struct Floor {
    uint64_t Bytes = 0;
    int Commands = 0;
};

Floor FloorOf(int Users, int Writes) {
    using namespace biometric::wire;
    const std::size_t frame = kFrameHeaderSize + kHeaderSize;
    const std::size_t table = 4 + static_cast<std::size_t>(Users) * kUserRecordSize;
    Floor f;
    f.Bytes = frame + TableRequest(kReadUsers).size();
    f.Commands = 1;
    if (table <= kDirectAnswerLimit) {
        f.Bytes += frame + table;
    } else {
        f.Bytes += frame + 13;  // the announcement
        for (std::size_t at = 0; at < table; at += kTransferChunk) {
            std::size_t chunk = std::min(kTransferChunk, table - at);
            f.Bytes += (frame + 8) + (frame + 8) + (frame + chunk) + frame;  // ready, prepared, data, done
            ++f.Commands;
        }
        f.Bytes += 2 * frame;  // the buffer freed
        ++f.Commands;
    }
    f.Bytes += static_cast<uint64_t>(Writes) * (frame + kUserRecordSize + frame);
    f.Commands += Writes;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: reader_sync [N ...]\n"
                            "  la sincronización del lector de N empleados (100 1000 3000 si no se indican)\n"
                            "  contra el simulador de lector\n"))
        return 0;
    std::vector<int> tallas;
    int detenciones = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--detener" && i + 1 < argc) {
            detenciones = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        tallas.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (tallas.empty() && detenciones)
        tallas = {bench::Talla(3000, 20)};
    else if (tallas.empty())
        tallas = bench::Breve() ? std::vector<int>{10, 30} : std::vector<int>{100, 1000, 3000};
    if (detenciones) tallas.resize(1);
    int desacuerdos = 0;
    const int maximo = *std::max_element(tallas.begin(), tallas.end());
    try {
        test::TempDir work("reader_sync");
        // The company: the demo's data with its own employees off the shifts, and the
        // bench's employees (all with shift 1, inactive until a run needs them).
        const std::string p = std::to_string(kPrimero), u = std::to_string(kPrimero + maximo);
        test::WriteFile(work.path() / "empleados.sql",
                        "UPDATE EMPLEADOS SET TURNO_ID = NULL;\nSET TERM ^ ;\nEXECUTE BLOCK AS DECLARE N INTEGER = " + p +
                            "; BEGIN WHILE (N < " + u +
                            ") DO BEGIN "
                            "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRE_COMPLETO, FREPAG_ID, TURNO_ID, "
                            "FECHA_INGRESO, ESTATUS) VALUES (:N, :N, 'Empleado ' || :N, 1, 1, '2020-01-01', 'B'); "
                            "INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) "
                            "VALUES (-1, 'EMPLEADOS', :N, '1', 'CLAVE_CONTROL_ASISTENCIA=1234' || ASCII_CHAR(13) || "
                            "ASCII_CHAR(10)); N = N + 1; END END^\nSET TERM ; ^\nCOMMIT;\n");
        test::FbDatabases dbs(Scripts(work.path() / "empleados.sql"), "DEMO");
        test::ListCompany(dbs.Config(), "DEMO");
        OlvindraDrive drive;
        DriveConnection bench;
        bench.name = "Bench";
        bench.folder = dbs.Root().string();
        drive.Write({bench});
        {
            setenv("SystemDrive", drive.Path().c_str(), 1);
            TbrlConfigServicio config;
            config.SetClaves(OlvindraDrive::Key1(), OlvindraDrive::Key2());
            config.Load();
            config.AddLectorBiometrico("Lector", "127.0.0.1");
            config.Save();
            unsetenv("SystemDrive");
        }

        if (detenciones) {
            const int n = tallas.front();
            Activos(dbs.Company(), n);
            std::printf("%5s %7s %8s %6s %9s %9s %6s\n", "run", "signal", "when", "exit", "written", "partial", "date");
            for (int vuelta = 0; vuelta < detenciones; ++vuelta) {
                Ejecuta(dbs.Company(), "DELETE FROM REGISTRY WHERE NOMBRE = 'FechaUltimaSincronizacion'");
                biometric::ReaderSimulator sim;
                LlenaLector(sim, n);
                test::OlvindraServer server(Opciones(drive, sim));
                const int antes = PreguntaDelInicio(sim);
                Sincroniza(server);
                const bool sigint = vuelta % 2 == 1;
                // Half the runs are stopped once the reader's connection is open (writing).
                const bool escribiendo = vuelta % 4 >= 2;
                const auto conexion = Clock::now() + std::chrono::seconds(60);
                while (escribiendo && sim.ConnectionsAccepted() == antes && Clock::now() < conexion)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (sigint) {
                    server.Signal(SIGINT);
                    const auto limite = Clock::now() + std::chrono::seconds(30);
                    while (server.Running() && Clock::now() < limite)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                const int rc = server.Stop(std::chrono::seconds(30));
                // Each reader user is the employee's whole, or still the one before.
                int escritos = 0, partidos = 0;
                for (const auto& usuario : sim.Users()) {
                    const bool nombre = usuario.Name == "Empleado " + usuario.Card;
                    escritos += nombre;
                    partidos += nombre != (usuario.Password == "1234") || (!nombre && usuario.Name != "Nombre anterior");
                }
                const bool fecha =
                    test::SqlValue(dbs.Company(), "SELECT COUNT(*) FROM REGISTRY WHERE NOMBRE = 'FechaUltimaSincronizacion'") != "0";
                if (partidos > 0 || (fecha && escritos != n) || rc != 0) ++desacuerdos;
                std::printf("%5d %7s %8s %6d %9d %9d %6s\n", vuelta + 1, sigint ? "SIGINT" : "SIGTERM",
                            escribiendo ? "writing" : "at once", rc, escritos,
                            partidos, fecha ? "yes" : "no");
                std::fflush(stdout);
            }
            tallas.clear();
        }

        if (!tallas.empty())
        std::printf("%6s %14s %14s %6s %10s %10s %6s %10s %10s %9s\n", "N", "bytes", "floor bytes", "x", "commands",
                    "floor cmds", "x", "time s", "reader s", "written");
        std::map<int, double> tiempos;
        for (int n : tallas) {
            Activos(dbs.Company(), n);
            for (int vuelta = 0; vuelta < 2; ++vuelta) {
                biometric::ReaderSimulator sim;
                LlenaLector(sim, n);
                test::OlvindraServer server(Opciones(drive, sim));
                const int antes = PreguntaDelInicio(sim);
                sim.ClearCommands();

                auto inicio = Clock::now();
                Sincroniza(server);
                // The run reads the employees, then connects to the reader.
                std::optional<Clock::time_point> conectado;
                while (!(sim.ConnectionsAccepted() > antes && sim.OpenConnections() == 0)) {
                    if (!conectado && sim.ConnectionsAccepted() > antes) conectado = Clock::now();
                    if (Clock::now() - inicio > std::chrono::minutes(20)) throw std::runtime_error("the run did not end");
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                auto fin = Clock::now();
                double segundos = std::chrono::duration<double>(fin - inicio).count();
                double lector = std::chrono::duration<double>(fin - conectado.value_or(fin)).count();
                tiempos[n] = vuelta == 0 ? segundos : std::min(tiempos[n], segundos);
                uint64_t bytes = sim.BytesReceived() + sim.BytesSent();
                int comandos = static_cast<int>(sim.Commands().size());
                int escritos = 0;
                for (const auto& usuario : sim.Users()) escritos += usuario.Name.rfind("Empleado ", 0) == 0;
                Floor f = FloorOf(n, n);
                std::printf("%6d %14llu %14llu %6.2f %10d %10d %6.2f %10.3f %10.3f %9d\n", n,
                            static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(f.Bytes),
                            static_cast<double>(bytes) / f.Bytes, comandos, f.Commands,
                            static_cast<double>(comandos) / f.Commands, segundos, lector, escritos);
                std::fflush(stdout);
            }
        }
        if (tiempos.count(1000) && tiempos.count(3000))
            std::printf("time of 3000 / time of 1000: %.2f (target <= 3.5)\n", tiempos[3000] / tiempos[1000]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reader_sync: %s\n", e.what());
        return 1;
    }
    if (desacuerdos > 0) std::printf("%d runs where the reader and the database disagree or olvindra did not exit 0\n", desacuerdos);
    if (test::OlvindraBadEnds() > 0) {
        std::fprintf(stderr, "reader_sync: %d olvindra did not end as expected\n", test::OlvindraBadEnds());
        return 1;
    }
    return desacuerdos > 0 ? 1 : 0;
}
