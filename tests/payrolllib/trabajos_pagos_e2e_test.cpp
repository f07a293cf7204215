// Payslip jobs kept through the end of their process: forty requests answered 200 by the
// real olvindra (one pelvaro export at a time), the process stopped or killed while
// most of them wait, and a start on the same system drive mails each of the forty,
// whole, never running more than one pelvaro at once.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <regex>
#include <thread>

#include "appsserver/rest/drive.h"
#include "payrolllib/pagos_demo.h"
#include "platform/os/Encoding.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"

namespace fs = std::filesystem;
using namespace pagos_demo;

namespace {

const std::string kJuana = "GOMJ800101AB1";

// The most pelvaro processes seen at once under a folder, sampled until destroyed, and
// the processes seen the first time there were more than one.
class PicoPelvaro {
public:
    explicit PicoPelvaro(fs::path carpeta)
        : hilo_([this, carpeta] {
              while (!fin_) {
                  const auto vistos = PelvaroVistos(carpeta);
                  const int n = brl::test::CountProcesses(vistos);
                  if (n > 1 && pico_ <= 1) {
                      std::lock_guard<std::mutex> l(m_);
                      varios_ = brl::test::DescribeProcesses(vistos);
                  }
                  pico_ = std::max(pico_.load(), n);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~PicoPelvaro() {
        fin_ = true;
        hilo_.join();
    }
    int Pico() const { return pico_; }
    std::string Varios() const {
        std::lock_guard<std::mutex> l(m_);
        return varios_;
    }

private:
    std::atomic<bool> fin_{false};
    std::atomic<int> pico_{0};
    mutable std::mutex m_;
    std::string varios_;
    std::thread hilo_;
};

}  // namespace

// The process stopped (SIGTERM) or killed (SIGKILL), each a case of its own: the program
// runs them side by side as shards.
class TrabajosPagos : public ::testing::TestWithParam<int> {};

TEST_P(TrabajosPagos, FortyJobsSurviveAStopOrACrashOfTheirProcess) {
    const int senal = GetParam();
    brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
    brl::test::SmtpSink sink(o);
    brl::test::TempDir work("trabajos-pagos");
    auto dbs = Bases(work.path(), sink.Port());
    OlvindraDrive drive;
    drive.Write({{"Demo", dbs->Root().string()}});
    // A hold that outlasts the test: only this drive's own next start may take back
    // what a killed process held.
    const fs::path conf = drive.Folder() / "AjustesDespliegue.conf";
    brl::test::WriteFile(conf, brl::test::ReadFile(conf) +
                                   "ExportacionesPagosSimultaneas=1\nVigenciaTomaTrabajosSegundos=3600\n");
    const fs::path temp = work / "temp";
    fs::create_directories(temp);
    brl::test::OlvindraOptions opciones{drive.Path()};
    opciones.env["BRL_SMTP_CA_FILE"] = sink.CaFile().string();
    opciones.env["APP_NOMINA_BRELANTO"] = Pelvaro().parent_path().string();
    opciones.env["TEMP"] = temp.string();
    const fs::path errores = drive.Path() / "ServidorBrelanto" / "LogErrores.txt";
    auto log = [&] { return fs::exists(errores) ? brl::os::AnsiToUtf8(brl::test::ReadFile(errores)) : std::string(); };
    const std::size_t antes = sink.Messages().size();
    PicoPelvaro pico(temp);
    {
        // Every export waits for the payment meanwhile: the jobs stay in the queue.
        PagoRetenido retenido(dbs->Company(), 1);
        brl::test::OlvindraServer primero(opciones);
        std::atomic<int> aceptadas{0};
        std::vector<std::thread> hilos;
        for (int h = 0; h < 8; ++h)
            hilos.emplace_back([&] {
                for (int i = 0; i < 5; ++i)
                    aceptadas += primero.Request("POST",
                                                 "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO"
                                                 "&FechaIni=01/01/2026&FechaFin=31/01/2026",
                                                 {"Authorization: Basic " + brl::test::Base64(kJuana + ":Demo.2026")})
                                     .status == 200;
            });
        for (auto& h : hilos) h.join();
        ASSERT_EQ(aceptadas, 40);
        ASSERT_TRUE(PelvaroEn(temp, 1));
        if (senal == SIGTERM) {
            EXPECT_EQ(primero.Stop(std::chrono::seconds(30)), 0);
            // One line for each job left: the one running and the 39 waiting.
            const std::string periodo = "el envío de los pagos de nómina de " + kJuana + " de la empresa DEMO del 01/01/2026 al 31/01/2026";
            const std::string l = log();
            const auto cuenta = [&](const std::string& t) {
                int n = 0;
                for (std::size_t p = l.find(t); p != std::string::npos; p = l.find(t, p + 1)) ++n;
                return n;
            };
            EXPECT_EQ(cuenta(": El servicio se detuvo sin terminar " + periodo + "; se enviará al reiniciar el servicio.\r\n"), 1) << l;
            EXPECT_EQ(cuenta(": El servicio se detuvo sin iniciar " + periodo + "; se enviará al reiniciar el servicio.\r\n"), 39) << l;
            EXPECT_EQ(cuenta("\r\n"), 40) << l;
        } else {
            primero.Signal(SIGKILL);
            for (int i = 0; i < 500 && primero.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(primero.Running());
            EXPECT_EQ(log(), "");
        }
        // The run going on was ended with its process's stop or end; a stop also
        // removed its folder.
        EXPECT_TRUE(PelvaroEn(temp, 0));
        if (senal == SIGTERM) { EXPECT_TRUE(fs::is_empty(temp / "Brelanto")); }
        EXPECT_EQ(sink.Messages().size(), antes);
        EXPECT_EQ(brl::test::SqlValue(dbs->Config(), "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "40");
        retenido.Suelta(false);
    }
    const std::string lineasDetencion = log();
    brl::test::OlvindraServer segundo(opciones);
    segundo.WaitUntil([&] { return sink.Messages().size() >= antes + 40; }, std::chrono::seconds(400));
    const auto correos = sink.Messages();
    ASSERT_EQ(correos.size(), antes + 40);
    for (std::size_t i = antes; i < correos.size(); ++i)
        EXPECT_EQ(FaltaEnCorreo(correos[i], work / ("c" + std::to_string(i))), "") << "mail " << i;
    EXPECT_EQ(brl::test::SqlValue(dbs->Config(), "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "0");
    EXPECT_EQ(segundo.Stop(), 0);
    EXPECT_EQ(sink.Messages().size(), antes + 40);  // none twice
    EXPECT_EQ(log(), lineasDetencion);
    EXPECT_EQ(pico.Pico(), 1) << pico.Varios();
}

INSTANTIATE_TEST_SUITE_P(Fin, TrabajosPagos, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == SIGTERM ? "Stop" : "Crash"; });
