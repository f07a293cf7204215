// The shipped logrotate file against the real olvindra: rotations forced by hand while
// requests stream leave every request's lines, once each, in the rotated files or in
// the new one.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>

#include "support/FbFixture.h"
#include "support/OlvindraServer.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using brl::test::OlvindraServer;

namespace {

const char* const kLogrotate = "/usr/sbin/logrotate";

// The text of a log file, compressed or not.
std::string Lee(const fs::path& archivo) {
    gzFile f = gzopen(archivo.c_str(), "rb");
    if (!f) return {};
    std::string texto;
    char buf[65536];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) texto.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    return texto;
}

}  // namespace

TEST(Logrotate, RotationsWhileRequestsStreamLoseNoLineAndRepeatNone) {
    if (access(kLogrotate, X_OK) != 0) GTEST_SKIP() << "logrotate is not installed";
    brl::test::TempDir work("logrotate");
    OlvindraServer server;
    const fs::path carpeta = server.SystemDrive() / "ServidorBrelanto";
    ASSERT_TRUE(server.WaitForLogLines("Se inici\xF3 servicio Olvindra.", 1));

    // The shipped file, for this system drive and this test's user.
    std::string conf = brl::test::ReadFile(brl::test::SourceDir() / "deploy" / "logrotate-olvindra");
    for (std::size_t p; (p = conf.find("/var/lib/brelanto")) != std::string::npos;)
        conf.replace(p, std::string("/var/lib/brelanto").size(), server.SystemDrive().string());
    const std::string su = "su brelanto brelanto";
    ASSERT_NE(conf.find(su), std::string::npos);
    const passwd* usuario = getpwuid(geteuid());
    const group* grupo = getgrgid(getegid());
    ASSERT_TRUE(usuario && grupo);
    conf.replace(conf.find(su), su.size(), std::string("su ") + usuario->pw_name + " " + grupo->gr_name);
    const fs::path archivoConf = work / "olvindra";
    brl::test::WriteFile(archivoConf, conf);
    ::chmod(archivoConf.c_str(), 0644);
    auto rota = [&] {
        const fs::path salida = work / "logrotate.txt";
        const int rc = brl::test::WaitProgram(brl::test::StartProgram(
            {kLogrotate, "-f", "-s", (work / "estado").string(), archivoConf.string()}, {}, salida));
        EXPECT_EQ(rc, 0) << brl::test::ReadFile(salida);
    };

    // Four clients send requests that write their lines until four rotations, each after
    // a few hundred more requests, are over.
    constexpr int kClientes = 4, kRotaciones = 4, kEntreRotaciones = 300;
    std::atomic<int> enviadas{0};
    std::atomic<bool> rotadas{false};
    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c)
        clientes.emplace_back([&, c] {
            for (int i = 0; !rotadas; ++i) {
                server.Request("POST", "/ControlAsistencia/ValidaDispositivo?Empresa=DEMO&Conexion=Nada&IMEI=M" +
                                           std::to_string(c) + "-" + std::to_string(i));
                ++enviadas;
            }
        });
    for (int r = 1; r <= kRotaciones; ++r) {
        while (enviadas < r * kEntreRotaciones) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rota();
    }
    rotadas = true;
    for (auto& c : clientes) c.join();
    // The writer keeps the lines' order: once this one is written, every line before it is.
    server.Request("POST", "/ControlAsistencia/ValidaDispositivo?Empresa=DEMO&Conexion=Nada&IMEI=FIN");
    ASSERT_TRUE(server.WaitForLogLines("Valid\xF3 dispositivo. IMEI:FIN\r\n", 1));

    // The new file, the one rotated last (not compressed yet) and the older ones.
    std::vector<fs::path> archivos = {carpeta / "LogOlvindra.txt", carpeta / "LogOlvindra.txt.1"};
    for (int r = 2; r <= kRotaciones; ++r) archivos.push_back(carpeta / ("LogOlvindra.txt." + std::to_string(r) + ".gz"));
    std::map<std::string, int> vistas;
    const std::regex linea(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d: [^\r\n]*)");
    const std::regex marca(R"(Valid\xF3 dispositivo\. IMEI:(M\d+-\d+)$)");
    for (const auto& a : archivos) {
        ASSERT_TRUE(fs::exists(a)) << a;
        const std::string texto = Lee(a);
        int marcas = 0;
        EXPECT_FALSE(texto.empty()) << a;
        std::size_t inicio = 0;
        for (std::size_t p; (p = texto.find("\r\n", inicio)) != std::string::npos; inicio = p + 2) {
            const std::string l = texto.substr(inicio, p - inicio);
            EXPECT_TRUE(std::regex_match(l, linea)) << a << ": " << l;
            std::smatch m;
            if (std::regex_search(l, m, marca)) ++vistas[m[1].str()], ++marcas;
        }
        // Requests went on through every rotation.
        EXPECT_GT(marcas, 0) << a;
        EXPECT_EQ(inicio, texto.size()) << a << ": a line without its end";
    }
    EXPECT_EQ(vistas.size(), static_cast<std::size_t>(enviadas.load()));
    for (const auto& [m, n] : vistas) EXPECT_EQ(n, 1) << m;
}
