// payslips_at_once: K payslip e-mail requests of one employee sent at once
// ("/Nomina/EnviaPagosNominaEmail", the demo period with its two payments) through the
// real olvindra and the real pelvaro on the demo's data, to the project's SMTP sink.
// For each K it prints the answers (taken; refused by the full queue; refused by the
// HTTP layer, which serves 32 requests at once), the time until every promised
// mail has landed, how many of those mails are whole (both payslips and both CFDIs in
// the ZIP), the peak number of pelvaro processes, the peak resident memory of
// olvindra with its children (sampled every 20 ms) and the route's time per accepted
// request (from the request sent to its 200 answer: median and 95th percentile).
// Target: every mail whole, at most N pelvaro at once (N: ExportacionesPagosSimultaneas,
// the number of processors by default), peak memory flat in K. Each K runs on a fresh olvindra.
// With --secuencial the K requests go one after another (each sent once the previous one
// was answered): the route's own time, without the wait for an HTTP thread.
// The test databases write asynchronously; --escritura-sincrona turns forced writes on
// for the configuration database, as a database made by the back office has them.
//   payslips_at_once [--simultaneas=N] [--cola=M] [--secuencial] [--escritura-sincrona] [K ...]
//   (K: 8 32 128 by default)
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appsserver/rest/drive.h"
#include "appsserver/service/ColaTrabajosBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/EncryptBrl.h"
#include "platform/os/ChildProcess.h"
#include "support/FbFixture.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "UsoBench.h"

namespace fs = std::filesystem;
using namespace brl;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kClave = "Demo.2026";

std::vector<fs::path> ScriptsDemo(const std::string& kind, const fs::path& destino) {
    std::vector<fs::path> fuentes, r;
    for (const auto& e : fs::directory_iterator(test::SourceDir() / "db" / "demo" / kind))
        if (e.path().extension() == ".sql") fuentes.push_back(e.path());
    std::sort(fuentes.begin(), fuentes.end());
    const std::string valores[][2] = {{"@HASH_DEMO@", GeneraHashContrasena(kClave)},
                                      {"@PASSWORD_CORREO_DEMO@", EncriptaPassword("avisos-demo")}};
    for (const auto& f : fuentes) {
        std::string s = test::ReadFile(f);
        for (const auto& [marca, valor] : valores)
            for (std::size_t p; (p = s.find(marca)) != std::string::npos;) s.replace(p, marca.size(), valor);
        r.push_back(destino / (kind + "-" + f.filename().string()));
        test::WriteFile(r.back(), s);
    }
    return r;
}

// The value of a "Name:   123 kB" line of /proc/<pid>/status, in kB; -1 when absent.
long Campo(const std::string& status, const std::string& nombre) {
    std::size_t p = status.find("\n" + nombre + ":");
    if (p == std::string::npos) return -1;
    return std::strtol(status.c_str() + p + nombre.size() + 2, nullptr, 10);
}

std::string Status(const fs::path& proc) {
    std::ifstream f(proc / "status");
    std::stringstream s;
    s << "\n" << f.rdbuf();
    return s.str();
}

// Samples olvindra and its children until stopped: peak children, peak resident kB.
class Muestreo {
public:
    explicit Muestreo(int pid)
        : FHilo([this, pid] {
              while (!FFin) {
                  long rss = 0;
                  int hijos = 0;
                  for (const auto& e : fs::directory_iterator("/proc")) {
                      const std::string n = e.path().filename().string();
                      if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
                      const std::string s = Status(e.path());
                      const bool propio = n == std::to_string(pid), hijo = Campo(s, "PPid") == pid;
                      if (!propio && !hijo) continue;
                      if (hijo && s.find("\nName:\tpelvaro") != std::string::npos) ++hijos;
                      rss += std::max(0L, Campo(s, "VmRSS"));
                  }
                  FPelvaro = std::max(FPelvaro.load(), hijos);
                  FRss = std::max(FRss.load(), rss);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~Muestreo() { Para(); }
    void Para() {
        FFin = true;
        if (FHilo.joinable()) FHilo.join();
    }
    int Pelvaro() const { return FPelvaro; }
    long RssKb() const { return FRss; }

private:
    std::atomic<bool> FFin{false};
    std::atomic<int> FPelvaro{0};
    std::atomic<long> FRss{0};
    std::thread FHilo;
};

// Whether a payslips mail carries both payslips and both CFDIs of the period.
bool Entero(const test::SmtpSinkMessage& m, const fs::path& tmp) {
    auto j = nlohmann::json::parse(test::ParseMailWithPython(m.eml), nullptr, false);
    if (j.is_discarded() || !j.contains("parts") || j["parts"].empty()) return false;
    const auto& adjunto = j["parts"].back();
    if (adjunto.value("filename", "") != "PagosNomina.zip") return false;
    const fs::path zip = tmp / (m.eml.stem().string() + ".zip");
    test::WriteFile(zip, test::FromBase64(adjunto.value("data_b64", "")));
    std::string lista;
    if (test::RunProgram({"/usr/bin/unzip", "-Z1", zip.string()}, &lista) != 0) return false;
    int xml = 0;
    bool uno = false, dos = false;
    std::istringstream in(lista);
    for (std::string l; std::getline(in, l);) {
        uno = uno || l == "PagosNomina_09012026.pdf";
        dos = dos || l == "PagosNomina_16012026.pdf";
        xml += l.size() > 4 && l.substr(l.size() - 4) == ".xml";
    }
    fs::remove(zip);
    return uno && dos && xml == 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: payslips_at_once [--simultaneas=N] [--cola=M] [--secuencial] "
                            "[--escritura-sincrona] [K ...]\n"
                            "  K solicitudes de pagos de nómina por correo a la vez (8 32 128 si no se indican)\n"
                            "  con olvindra y pelvaro reales sobre los datos de la demo\n"))
        return 0;
    std::vector<int> ks;
    std::string ajustes;
    bool secuencial = false, sincrona = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--secuencial")
            secuencial = true;
        else if (a == "--escritura-sincrona")
            sincrona = true;
        else if (a.rfind("--simultaneas=", 0) == 0)
            ajustes += "ExportacionesPagosSimultaneas=" + a.substr(14) + "\n";
        else if (a.rfind("--cola=", 0) == 0)
            ajustes += "ColaExportacionesPagos=" + a.substr(7) + "\n";
        else if (int k = std::atoi(a.c_str()); k > 0)
            ks.push_back(k);
    }
    if (ks.empty()) ks = brl::bench::Breve() ? std::vector<int>{2} : std::vector<int>{8, 32, 128};
    try {
        test::SmtpSinkOptions o;
        o.user = "avisos@demo.invalid";
        o.password = "avisos-demo";
        test::SmtpSink sink(o);
        test::TempDir work("payslips_at_once");
        test::FbDatabases dbs(ScriptsDemo("company", work.path()), "DEMO");
        for (const auto& f : ScriptsDemo("config", work.path())) test::RunIsqlScript(dbs.Config(), f);
        test::WriteFile(work / "puerto.sql",
                        "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(sink.Port()) + ";\nCOMMIT;\n");
        test::RunIsqlScript(dbs.Config(), work / "puerto.sql");
        if (sincrona && test::RunProgram({"/usr/bin/gfix", "-write", "sync", "-user", "SYSDBA", dbs.Config().string()}) != 0)
            throw std::runtime_error("gfix falló");
        const fs::path csd = test::SourceDir() / "tests" / "data" / "csd";
        // The payroll CFDIs of both payments, as scripts/demo stores them (cfdi-fill prints
        // each one: not on the bench's output).
        std::fflush(stdout);
        const int salida = dup(STDOUT_FILENO);
        const int nulo = open("/dev/null", O_WRONLY);
        dup2(nulo, STDOUT_FILENO);
        close(nulo);
        bool llenos = true;
        for (int pago : {1, 2}) {
            os::ChildOutcome r = os::RunChild((test::BinaryDir() / "tests" / "support" / "cfdi-fill").string(),
                                              {"--store", dbs.Company().string(), "NO", std::to_string(pago), "4.0",
                                               (csd / "EKU9003173C9.cer").string(), (csd / "EKU9003173C9.key").string()},
                                              "12345678a\n", nullptr);
            llenos = llenos && r.started && r.code == 0;
        }
        dup2(salida, STDOUT_FILENO);
        close(salida);
        if (!llenos) throw std::runtime_error("cfdi-fill falló");
        OlvindraDrive drive;
        drive.Write({{"Demo", dbs.Root().string()}});
        const fs::path conf = drive.Folder() / "AjustesDespliegue.conf";
        test::WriteFile(conf, test::ReadFile(conf) + ajustes);
        setenv("BRL_AJUSTES_DESPLIEGUE", conf.c_str(), 1);
        const TbrlColaTrabajos::TAjustes cola = TbrlColaTrabajos::AjustesExportacionesPagos();
        std::printf("N = %d exports at once, %d more waiting; requests %s; Config.fdb writes %s\n", cola.Simultaneos,
                    cola.MaximoEnEspera, secuencial ? "one after another" : "at once", sincrona ? "forced" : "async");
        std::printf("%6s %7s %8s %8s %10s %9s %10s %13s %10s %10s\n", "K", "taken", "queue", "busy", "mails s",
                    "whole", "peak pelv", "peak RSS MB", "p50 ms", "p95 ms");
        for (int k : ks) {
            fs::create_directories(work / ("temp" + std::to_string(k)));
            test::OlvindraOptions opciones{drive.Path()};
            opciones.env["BRL_SMTP_CA_FILE"] = sink.CaFile().string();
            opciones.env["APP_NOMINA_BRELANTO"] = (test::BinaryDir() / "src" / "payrolllib").string();
            opciones.env["TEMP"] = (work / ("temp" + std::to_string(k))).string();
            test::OlvindraServer server(opciones);
            const std::size_t antes = sink.Messages().size();
            Muestreo muestreo(server.Pid());
            const auto inicio = Clock::now();
            std::vector<int> estados(static_cast<std::size_t>(k));
            std::vector<double> tiempos(static_cast<std::size_t>(k));
            std::vector<std::thread> hilos;
            auto pide = [&](int i) {
                    const auto enviado = Clock::now();
                    estados[static_cast<std::size_t>(i)] =
                        server.Request("POST",
                                       "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026"
                                       "&FechaFin=31/01/2026",
                                       {"Authorization: Basic " + test::Base64(kJuana + ":" + kClave)})
                            .status;
                    tiempos[static_cast<std::size_t>(i)] =
                        std::chrono::duration<double, std::milli>(Clock::now() - enviado).count();
            };
            for (int i = 0; i < k; ++i) {
                if (secuencial)
                    pide(i);
                else
                    hilos.emplace_back(pide, i);
            }
            for (auto& h : hilos) h.join();
            std::vector<double> aceptadas;
            for (int i = 0; i < k; ++i)
                if (estados[static_cast<std::size_t>(i)] == 200) aceptadas.push_back(tiempos[static_cast<std::size_t>(i)]);
            std::sort(aceptadas.begin(), aceptadas.end());
            auto percentil = [&](double p) {
                return aceptadas.empty() ? 0.0
                                         : aceptadas[std::min(aceptadas.size() - 1,
                                                              static_cast<std::size_t>(p * static_cast<double>(aceptadas.size())))];
            };
            const int tomadas = static_cast<int>(std::count(estados.begin(), estados.end(), 200));
            const int llena = static_cast<int>(std::count(estados.begin(), estados.end(), 400));
            const auto limite = inicio + std::chrono::seconds(120 + 10 * k);
            while (sink.Messages().size() < antes + static_cast<std::size_t>(tomadas) && Clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double segundos = std::chrono::duration<double>(Clock::now() - inicio).count();
            muestreo.Para();
            const auto mensajes = sink.Messages();
            int enteros = 0;
            for (std::size_t i = antes; i < mensajes.size(); ++i) enteros += Entero(mensajes[i], work.path());
            std::printf("%6d %7d %8d %8d %10.1f %4d/%-4d %10d %13.0f %10.1f %10.1f\n", k, tomadas, llena,
                        k - tomadas - llena, segundos, enteros, static_cast<int>(mensajes.size() - antes),
                        muestreo.Pelvaro(), muestreo.RssKb() / 1024.0, percentil(0.5), percentil(0.95));
            std::fflush(stdout);
            server.Stop(std::chrono::seconds(30));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "payslips_at_once: %s\n", e.what());
        return 1;
    }
    if (test::OlvindraBadEnds() > 0) {
        std::fprintf(stderr, "payslips_at_once: %d olvindra did not end as expected\n", test::OlvindraBadEnds());
        return 1;
    }
    return 0;
}
