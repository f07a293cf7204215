// The payroll library program on the demo's data (db/ and db/demo/) with its payroll
// CFDIs stored as scripts/demo stores them: the payslip e-mail route through the real
// olvindra and the real pelvaro to a real SMTP server, the exit codes of its failures
// as the apps server logs them, a vacation request of a company that administers
// periods, and the vacation-periods job run directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "appsserver/rest/drive.h"
#include "common/CuentaCorreoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/EncryptBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "common/ExceptionBrl.h"
#include "payrolllib/pagos_demo.h"

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using nlohmann::json;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kClave = "Demo.2026";

using pagos_demo::FaltaEnCorreo;
using pagos_demo::PagoRetenido;
using pagos_demo::Pelvaro;
using pagos_demo::PelvaroEn;
using pagos_demo::Salida;
using pagos_demo::ZipDe;

class PelvaroE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
        sink = new brl::test::SmtpSink(o);
        work = new brl::test::TempDir("pelvaro-e2e");
        fs::create_directories(Temp());
        dbs = pagos_demo::Bases(work->path(), sink->Port()).release();
        drive = new OlvindraDrive();
        drive->Write({{"Demo", dbs->Root().string()}});
        brl::test::OlvindraOptions opciones{drive->Path()};
        opciones.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
        opciones.env["APP_NOMINA_BRELANTO"] = Pelvaro().parent_path().string();
        opciones.env["TEMP"] = Temp().string();
        server = new brl::test::OlvindraServer(opciones);
    }
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete dbs;
        delete work;
        delete sink;
    }
    static fs::path Temp() { return work->path() / "temp"; }
    static HttpAnswer Envia(const std::string& ini, const std::string& fin) {
        return server->Request("POST",
                               "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=" + ini + "&FechaFin=" + fin,
                               {"Authorization: Basic " + brl::test::Base64(kJuana + ":" + kClave)});
    }
    static std::vector<brl::test::SmtpSinkMessage> Correos(std::size_t antes, std::size_t cuantos, int segundos = 60) {
        server->WaitUntil([&] { return sink->Messages().size() >= antes + cuantos; }, std::chrono::seconds(segundos));
        auto m = sink->Messages();
        return {m.begin() + static_cast<long>(antes), m.end()};
    }
    // How many dated entries a text of the error log holds.
    static int EntradasDe(const std::string& texto) {
        static const std::regex fecha("\\d{2}-\\d{2}-\\d{4}: ");
        int n = 0;
        for (std::size_t p = 0; p < texto.size();) {
            if (std::regex_search(texto.substr(p, 12), fecha, std::regex_constants::match_continuous)) ++n;
            const std::size_t fin = texto.find("\r\n", p);
            if (fin == std::string::npos) break;
            p = fin + 2;
        }
        return n;
    }
    static std::string ErrorLog() {
        fs::path p = drive->Path() / "ServidorBrelanto" / "LogErrores.txt";
        return fs::exists(p) ? brl::os::AnsiToUtf8(brl::test::ReadFile(p)) : "";
    }
    // The log entries after `previo` once one more ends with a line end (and holds
    // `hasta` when given).
    static std::string EntradaNueva(const std::string& previo, const std::string& hasta = "") {
        std::string nuevo;
        server->WaitUntil(
            [&] {
                nuevo = ErrorLog().substr(previo.size());
                return nuevo.size() > 2 && nuevo.substr(nuevo.size() - 2) == "\r\n" &&
                       (hasta.empty() || nuevo.find(hasta) != std::string::npos);
            },
            std::chrono::seconds(60));
        return nuevo;
    }
    static bool SinPelvaroEn(const fs::path& carpeta, std::chrono::seconds espera = std::chrono::seconds(120)) {
        return PelvaroEn(carpeta, 0, espera);
    }
    static void EsperaCarpetaVacia() {
        auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::is_empty(Temp() / "Brelanto") && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    static void Sql(const fs::path& base, const std::string& sql) {
        brl::TbrlDADatabase d;
        d.SetDatabase(base.string());
        d.Params() = {"user_name=SYSDBA", "password=masterkey"};
        d.Options().Charset = "ISO8859_1";
        d.Open();
        d.ExecSQL(sql);
        d.Close();
    }
    // The ZIP of the one mail received after `antes`, extracted into a fresh folder.
    static fs::path ZipRecibido(std::size_t antes, const fs::path& destino) {
        auto correos = Correos(antes, 1);
        EXPECT_EQ(correos.size(), 1u);
        if (correos.empty()) return {};
        return ZipDe(correos[0], destino);
    }
    // The vacation periods of a calendar year: employee, start, days, status, year of service.
    static std::vector<std::string> Periodos(int ano) {
        brl::TbrlDADatabase d;
        d.SetDatabase(dbs->Company().string());
        d.Params() = {"user_name=SYSDBA", "password=masterkey"};
        d.Open();
        brl::TbrlDATransaction t;
        t.SetDefaultDatabase(&d);
        brl::TbrlDAQuery q;
        q.SetTransaction(&t);
        q.SQL().SetText("SELECT EMPLEADO_ID, FECHA_INICIAL, DIAS, ESTATUS, ANO_ANTIG FROM PERIODOS_VAC "
                        "WHERE ANO_CALENDARIO = :ANO ORDER BY EMPLEADO_ID");
        q.ParamByName("ANO").SetAsInteger(ano);
        std::vector<std::string> r;
        for (q.Open(); !q.Eof(); q.Next())
            r.push_back(q.FieldByName("EMPLEADO_ID").AsString() + " " + q.FieldByName("FECHA_INICIAL").AsDate().DateText() +
                        " " + q.FieldByName("DIAS").AsString() + " " + q.FieldByName("ESTATUS").AsString() + " " +
                        q.FieldByName("ANO_ANTIG").AsString());
        q.Close();
        t.Commit();
        return r;
    }
    static std::set<std::string> Extensiones(const fs::path& dir, const std::string& ext) {
        std::set<std::string> r;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ext) r.insert(e.path().filename().string());
        return r;
    }

    static inline brl::test::SmtpSink* sink = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline brl::test::OlvindraServer* server = nullptr;
};

TEST_F(PelvaroE2E, ThePayslipsOfAPeriodArriveAsOneZipOfPdfAndStampedXml) {
    const std::size_t antes = sink->Messages().size();
    HttpAnswer a = Envia("01/01/2026", "31/01/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"EMAIL\":\"juana.gomez@demo.invalid\"}");
    brl::test::TempDir tmp("pelvaro-zip");
    const fs::path x = ZipRecibido(antes, tmp.path());
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(Extensiones(x, ".pdf"), (std::set<std::string>{"PagosNomina_09012026.pdf", "PagosNomina_16012026.pdf"}));
    ASSERT_EQ(Extensiones(x, ".xml").size(), 2u);

    // Each XML is the stored text, and its seal verifies.
    brl::TbrlDADatabase company;
    company.SetDatabase(dbs->Company().string());
    company.Params() = {"user_name=SYSDBA", "password=masterkey"};
    company.Open();
    brl::TbrlDATransaction t;
    t.SetDefaultDatabase(&company);
    brl::TbrlDAQuery q;
    q.SetTransaction(&t);
    q.SQL().SetText("SELECT U.DOCTO_ID, U.UUID, U.XML FROM USOS_FOLIOS_FISCALES U WHERE U.SISTEMA = 'NO' ORDER BY 1");
    std::map<int, std::pair<std::string, std::string>> cfdis;  // payment -> UUID, XML
    for (q.Open(); !q.Eof(); q.Next())
        cfdis[q.FieldByName("DOCTO_ID").AsInteger()] = {q.FieldByName("UUID").AsString(),
                                                         brl::LeeCampoUtf8(q.FieldByName("XML"))};
    q.Close();
    t.Commit();
    ASSERT_EQ(cfdis.size(), 2u);
    std::set<std::string> guardados, recibidos;
    for (const auto& [pago, c] : cfdis) guardados.insert(c.first);
    for (const auto& n : Extensiones(x, ".xml")) {
        std::string texto = brl::test::ReadFile(x / n);
        ASSERT_EQ(texto.substr(0, 3), "\xEF\xBB\xBF") << n;
        std::string sinBom = texto.substr(3), normal;
        for (char ch : sinBom)
            if (ch != '\r') normal += ch;
        bool igual = false;
        for (const auto& [pago, c] : cfdis) {
            std::string guardado;
            for (char ch : c.second)
                if (ch != '\r') guardado += ch;
            if (guardado.rfind("\xEF\xBB\xBF", 0) == 0) guardado.erase(0, 3);
            while (!guardado.empty() && guardado.back() == '\n') guardado.pop_back();
            std::string r = normal;
            while (!r.empty() && r.back() == '\n') r.pop_back();
            if (r == guardado) igual = true;
        }
        EXPECT_TRUE(igual) << n << " is not a stored CFDI";
        EXPECT_EQ(Salida({(brl::test::BinaryDir() / "tests" / "support" / "cfdi-probe").string(), "--verify",
                          (x / n).string()}), "valid\n") << n;
    }

    // Each PDF: the employee, the net pay and its words, the UUID, and the QR code.
    const std::map<std::string, std::pair<int, std::string>> pdfs = {
        {"PagosNomina_09012026.pdf", {1, "$2,937.65"}}, {"PagosNomina_16012026.pdf", {2, "$2,437.65"}}};
    const std::map<int, std::string> letras = {
        {1, "DOS MIL NOVECIENTOS TREINTA Y SIETE PESOS 65/100 M.N."},
        {2, "DOS MIL CUATROCIENTOS TREINTA Y SIETE PESOS 65/100 M.N."}};
    for (const auto& [nombre, dato] : pdfs) {
        const auto& [pago, neto] = dato;
        std::string texto = Salida({"/usr/bin/pdftotext", "-layout", (x / nombre).string(), "-"});
        for (const std::string& s : {std::string("Juana Gómez Martínez"), kJuana, std::string("GOMJ800101MDFMRN00"),
                                     neto, letras.at(pago), cfdis.at(pago).first, std::string("ESCUELA KEMPER URGATE"),
                                     std::string("EKU9003173C9")})
            EXPECT_NE(texto.find(s), std::string::npos) << nombre << " lacks " << s << ":\n" << texto;
        Salida({"/usr/bin/pdftoppm", "-r", "200", "-png", "-singlefile", (x / nombre).string(), (tmp / "qr").string()});
        // QR codes only: zbarimg also reads a linear code into the QR pattern now and then.
        std::string leido =
            Salida({"/usr/bin/zbarimg", "--raw", "-q", "-Sdisable", "-Sqrcode.enable", (tmp / "qr.png").string()});
        while (!leido.empty() && (leido.back() == '\n' || leido.back() == '\r')) leido.pop_back();
        leido = leido.substr(leido.find_last_of('\n') == std::string::npos ? 0 : leido.find_last_of('\n') + 1);  // after any noise
        std::string esperado = Salida({(brl::test::BinaryDir() / "tests" / "support" / "cfdi-probe").string(), "--qr",
                                      (x / *Extensiones(x, ".xml").begin()).string()});
        // The QR of this payment's own CFDI.
        for (const auto& n : Extensiones(x, ".xml")) {
            std::string t = brl::test::ReadFile(x / n);
            if (t.find(cfdis.at(pago).first) != std::string::npos)
                esperado = Salida({(brl::test::BinaryDir() / "tests" / "support" / "cfdi-probe").string(), "--qr",
                                   (x / n).string()});
        }
        EXPECT_FALSE(esperado.empty());
        EXPECT_EQ(leido, esperado) << nombre;
    }
    EsperaCarpetaVacia();
    EXPECT_TRUE(fs::is_empty(Temp() / "Brelanto"));
}

// One request of the demo period to a server.
HttpAnswer EnviaA(const brl::test::OlvindraServer& s) {
    return s.Request("POST", "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026&FechaFin=31/01/2026",
                     {"Authorization: Basic " + brl::test::Base64(kJuana + ":" + kClave)});
}

// Requests of the demo period sent all at once, one thread each; their answers.
std::vector<HttpAnswer> EnviaALaVez(const brl::test::OlvindraServer& s, int cuantos) {
    std::vector<HttpAnswer> r(static_cast<std::size_t>(cuantos));
    std::vector<std::thread> hilos;
    for (int i = 0; i < cuantos; ++i) hilos.emplace_back([&, i] { r[static_cast<std::size_t>(i)] = EnviaA(s); });
    for (auto& h : hilos) h.join();
    return r;
}

// Many requests of one employee at once: each mail the answers promise carries both
// payslips of the period (the exports of the same payments wait for each other).
TEST_F(PelvaroE2E, TwelveRequestsOfOneEmployeeAtOnceGiveTwelveWholeMails) {
    const std::size_t antes = sink->Messages().size();
    const std::string previo = ErrorLog();
    for (const HttpAnswer& a : EnviaALaVez(*server, 12)) {
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.body, "{\"EMAIL\":\"juana.gomez@demo.invalid\"}");
    }
    auto correos = Correos(antes, 12, 300);
    ASSERT_EQ(correos.size(), 12u);
    brl::test::TempDir tmp("pelvaro-doce");
    for (std::size_t i = 0; i < correos.size(); ++i)
        EXPECT_EQ(FaltaEnCorreo(correos[i], tmp / std::to_string(i)), "") << "mail " << i;
    EXPECT_EQ(ErrorLog(), previo);
    EsperaCarpetaVacia();
    EXPECT_TRUE(fs::is_empty(Temp() / "Brelanto"));
}

// Two exports at once and two more waiting (a server of its own with those settings):
// past that the route refuses at once; every request it took is mailed whole; a run
// that fails, or whose set-up fails, leaves its line; a stop leaves one line for each
// job it could not finish. The payment held by another print keeps the exports in
// the queue for as long as the test needs.
TEST_F(PelvaroE2E, PayslipExportsGoThroughABoundedQueue) {
    OlvindraDrive drive2;
    drive2.Write({{"Demo", dbs->Root().string()}});
    const fs::path ajustes = drive2.Folder() / "AjustesDespliegue.conf";
    const std::string claves = brl::test::ReadFile(ajustes);
    auto ajusta = [&](int esperaBloqueo) {
        // No retry: a run that fails for now (a payment held past the wait) ends its job.
        brl::test::WriteFile(ajustes, claves + "ExportacionesPagosSimultaneas=2\nColaExportacionesPagos=2\n"
                                               "ReintentosCorreoPagos=0\n"
                                               "EsperaExportacionesDetencionSegundos=1\nEsperaBloqueoPagosSegundos=" +
                                          std::to_string(esperaBloqueo) + "\n");
    };
    ajusta(120);
    brl::test::TempDir temp2("pelvaro-cola");
    fs::create_directories(temp2 / "Brelanto");
    brl::test::OlvindraOptions opciones{drive2.Path()};
    opciones.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
    opciones.env["APP_NOMINA_BRELANTO"] = Pelvaro().parent_path().string();
    opciones.env["TEMP"] = temp2.path().string();
    brl::test::OlvindraServer server2(opciones);
    const fs::path errores = drive2.Path() / "ServidorBrelanto" / "LogErrores.txt";
    auto log = [&] { return fs::exists(errores) ? brl::os::AnsiToUtf8(brl::test::ReadFile(errores)) : std::string(); };
    // What the error log gains after `previo` once it holds `hasta` and ends a line.
    auto nuevo = [&](const std::string& previo, const std::string& hasta) {
        std::string n;
        server2.WaitUntil(
            [&] {
                n = log().substr(previo.size());
                return n.find(hasta) != std::string::npos && n.size() > 2 && n.substr(n.size() - 2) == "\r\n";
            },
            std::chrono::seconds(60));
        return n;
    };
    const std::regex fecha("\\d{2}-\\d{2}-\\d{4}: ");
    const std::string refusal = "Hay demasiadas solicitudes de pagos de nómina en proceso. Intente de nuevo en unos minutos.";
    const std::string periodo = "el envío de los pagos de nómina de " + kJuana + " de la empresa DEMO del 01/01/2026 al 31/01/2026";
    brl::test::TempDir tmp("pelvaro-cola-zip");

    {
        SCOPED_TRACE("a full queue refuses, what it took is mailed whole");
        PagoRetenido retenido(dbs->Company(), 1);
        const std::size_t antes = sink->Messages().size();
        int tomadas = 0;
        for (const HttpAnswer& a : EnviaALaVez(server2, 7)) {
            if (a.status == 200) {
                ++tomadas;
                EXPECT_EQ(a.body, "{\"EMAIL\":\"juana.gomez@demo.invalid\"}");
            } else {
                EXPECT_EQ(a.status, 400) << a.body;
                EXPECT_EQ(json::parse(a.body, nullptr, false).value("message", a.body), refusal);
            }
        }
        EXPECT_EQ(tomadas, 4);
        EXPECT_EQ(server2.Request("POST", "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026"
                                          "&FechaFin=31/01/2026",
                                  {"Authorization: Basic " + brl::test::Base64(kJuana + ":" + kClave)}).status,
                  400);
        retenido.Suelta(false);
        auto correos = Correos(antes, 4);
        ASSERT_EQ(correos.size(), 4u);
        for (std::size_t i = 0; i < correos.size(); ++i)
            EXPECT_EQ(FaltaEnCorreo(correos[i], tmp / ("a" + std::to_string(i))), "") << "mail " << i;
        EXPECT_EQ(log(), "");
    }
    {
        SCOPED_TRACE("a run that fails and a set-up that fails leave their lines");
        const std::size_t antes = sink->Messages().size();
        ajusta(1);
        std::string previo = log();
        {
            PagoRetenido retenido(dbs->Company(), 1);
            ASSERT_EQ(EnviaA(server2).status, 200);
            // One entry: the job, its one try, the passing exit code and what the program wrote.
            const std::string fallo = "No se enviaron los pagos de nómina de " + kJuana +
                                      " de la empresa DEMO del 01/01/2026 al 31/01/2026: tras 1 intento: Hubo un problema al "
                                      "enviar los pagos de nómina por correo electrónico.\r\nCódigo de error: 75\r\npelvaro: ";
            const std::string n = nuevo(previo, "no se generó.");
            EXPECT_TRUE(std::regex_match(n.substr(0, 12), fecha)) << n;
            EXPECT_EQ(n.substr(12, fallo.size()), fallo) << n;
            EXPECT_EQ(EntradasDe(n), 1) << n;
            EXPECT_NE(n.find("Un pago de nómina seleccionado está siendo modificado por otro usuario."), std::string::npos) << n;
            EXPECT_NE(n.find("El recibo del pago de nómina 1 no se generó."), std::string::npos) << n;
        }
        ajusta(120);
        previo = log();
        {
            PagoRetenido retenido(dbs->Company(), 1);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(EnviaA(server2).status, 200);
            // The first two have their connection (their runs started); the third waits
            // its turn, and the connection is gone when it starts.
            ASSERT_TRUE(PelvaroEn(temp2.path(), 2));
            drive2.Write({{"Otra", dbs->Root().string()}});
            ajusta(120);
            retenido.Suelta(true);
        }
        auto correos = Correos(antes, 2);
        ASSERT_EQ(correos.size(), 2u);
        for (std::size_t i = 0; i < correos.size(); ++i)
            EXPECT_EQ(FaltaEnCorreo(correos[i], tmp / ("b" + std::to_string(i))), "") << "mail " << i;
        const std::string n = nuevo(previo, "no es válida.");
        EXPECT_TRUE(std::regex_match(n.substr(0, 12), fecha)) << n;
        EXPECT_EQ(n.substr(std::min<std::size_t>(12, n.size())),
                  "No se enviaron los pagos de nómina de " + kJuana +
                      " de la empresa DEMO del 01/01/2026 al 31/01/2026: El nombre de la conexión no es válida.\r\n");
        drive2.Write({{"Demo", dbs->Root().string()}});
        ajusta(120);
    }
    {
        SCOPED_TRACE("a stop names the jobs it leaves, which stay kept");
        const std::string previo = log();
        const std::size_t antes = sink->Messages().size();
        PagoRetenido retenido(dbs->Company(), 1);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(EnviaA(server2).status, 200);
        ASSERT_TRUE(PelvaroEn(temp2.path(), 2));
        EXPECT_EQ(server2.Stop(), 0);
        std::string n = nuevo(previo, "sin iniciar");
        std::multiset<std::string> vistas;
        for (std::size_t p; (p = n.find("\r\n")) != std::string::npos; n.erase(0, p + 2)) {
            EXPECT_TRUE(std::regex_match(n.substr(0, 12), fecha)) << n;
            vistas.insert(n.substr(12, p - 12));
        }
        const std::string terminar = "El servicio se detuvo sin terminar " + periodo + "; se enviará al reiniciar el servicio.";
        const std::string iniciar = "El servicio se detuvo sin iniciar " + periodo + "; se enviará al reiniciar el servicio.";
        EXPECT_EQ(vistas, (std::multiset<std::string>{terminar, terminar, iniciar, iniciar}));
        // The stop ended the two runs still waiting for the payment (they would wait
        // 120 s) and their folders went with them.
        EXPECT_TRUE(SinPelvaroEn(temp2.path(), std::chrono::seconds(20)));
        EXPECT_TRUE(fs::is_empty(temp2 / "Brelanto"));
        // Let go in the store they share, the suite's olvindra takes the four jobs and
        // mails each once the payment is free.
        retenido.Suelta(false);
        auto correos = Correos(antes, 4);
        ASSERT_EQ(correos.size(), 4u);
        for (std::size_t i = 0; i < correos.size(); ++i)
            EXPECT_EQ(FaltaEnCorreo(correos[i], tmp / ("c" + std::to_string(i))), "") << "mail " << i;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_EQ(sink->Messages().size(), antes + 4);
    }
}

// Each failure of the program ends with its code, which the apps server writes to its
// error log; a period without stamped CFDI still mails the payslips.
TEST_F(PelvaroE2E, FailuresEndWithTheirExitCodes) {
    const fs::path config = dbs->Config(), company = dbs->Company();
    const fs::path metadatos = dbs->Metadatos(), aparte = dbs->Root() / "Metadatos.aparte";
    const std::string sinReporteId =
        "<report name=\"Vieja\"><pipeline name=\"PagosNomina\"><sql>SELECT * FROM PAGOS_NOMINA</sql></pipeline>"
        "<data pipeline=\"PagosNomina\"><detail height=\"5\"><field x=\"0\" y=\"0\" w=\"80\" h=\"5\" "
        "pipeline=\"PagosNomina\" field=\"FECHA\"/></detail></data></report>";
    struct Caso {
        const char* nombre;
        std::string ini, fin;
        std::function<void()> prepara, deshace;
        int codigo;  // 0: a mail with the payslips only
    } casos[] = {
        // (A period without payments the route refuses before it keeps the request; the
        // program's own code for it is checked with the program alone below.)
        // The folder keeps an item (the apps server counts any), but no design.
        {"no payslip design", "01/01/2026", "31/01/2026", [&] { Sql(config, "UPDATE RB_ITEM SET ITEM_TYPE = 2 WHERE ITEM_ID = 1"); },
         [&] { Sql(config, "UPDATE RB_ITEM SET ITEM_TYPE = 1 WHERE ITEM_ID = 1"); }, 105},
        {"no fitting design", "01/01/2026", "31/01/2026",
         [&] { Sql(config, "UPDATE RB_ITEM SET TEMPLATE = '" + sinReporteId + "' WHERE ITEM_ID = 1"); },
         [&] { brl::test::RunIsqlScript(config, brl::test::SourceDir() / "db" / "demo" / "config" / "70-forma-recibo-nomina.sql"); },
         110},
        {"a metadata database that cannot be opened", "01/01/2026", "31/01/2026", [&] { fs::rename(metadatos, aparte); },
         [&] { fs::rename(aparte, metadatos); }, 100},
        {"no stamped CFDI", "01/01/2026", "31/01/2026", [&] { Sql(company, "UPDATE USOS_FOLIOS_FISCALES SET SISTEMA = 'XX'"); },
         [&] { Sql(company, "UPDATE USOS_FOLIOS_FISCALES SET SISTEMA = 'NO'"); }, 0},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        c.prepara();
        const std::string previo = ErrorLog();
        const std::size_t antes = sink->Messages().size();
        HttpAnswer a = Envia(c.ini, c.fin);
        EXPECT_EQ(a.status, 200) << a.body;
        if (c.codigo != 0) {
            const std::string fallo =
                ": No se enviaron los pagos de nómina de " + kJuana + " de la empresa DEMO del " + c.ini + " al " + c.fin +
                ": Hubo un problema al enviar los pagos de nómina por correo electrónico.\r\nCódigo de error: " +
                std::to_string(c.codigo);
            const std::string nuevo = EntradaNueva(previo, "Código de error: " + std::to_string(c.codigo));
            // One dated entry: the job, the code, and what the program wrote to its
            // standard errors.
            EXPECT_EQ(EntradasDe(nuevo), 1) << nuevo;
            EXPECT_TRUE(std::regex_match(nuevo.substr(0, std::min<std::size_t>(10, nuevo.size())),
                                         std::regex("\\d{2}-\\d{2}-\\d{4}")))
                << nuevo;
            EXPECT_EQ(nuevo.substr(std::min<std::size_t>(10, nuevo.size()), fallo.size()), fallo) << nuevo;
            const std::string resto = nuevo.substr(std::min(nuevo.size(), 10 + fallo.size()));
            EXPECT_TRUE(resto == "\r\n" || resto.rfind("\r\npelvaro: ", 0) == 0) << nuevo;
            EsperaCarpetaVacia();
            EXPECT_EQ(sink->Messages().size(), antes);
        } else {
            brl::test::TempDir tmp("pelvaro-zip");
            const fs::path x = ZipRecibido(antes, tmp.path());
            if (!x.empty()) {
                EXPECT_EQ(Extensiones(x, ".pdf").size(), 2u);
                EXPECT_TRUE(Extensiones(x, ".xml").empty());
            }
            EXPECT_EQ(ErrorLog(), previo);
            EsperaCarpetaVacia();
        }
        EXPECT_TRUE(fs::is_empty(Temp() / "Brelanto"));
        c.deshace();
    }
}

// A design of the demo whose code reads the company database, walks its own query over
// the print's calculation dataset and prints the program's user: the apps server runs
// the real program, nothing is wired by hand. A report function that fails while the
// payslip prints still mails it, and the failure reaches the error log.
TEST_F(PelvaroE2E, ADesignsQueriesCompanyLookupAndUserReachThePayslip) {
    const fs::path config = dbs->Config();
    brl::test::RunIsqlScript(config, brl::test::SourceDir() / "db" / "demo" / "consultas" / "config" /
                                         "70-forma-recibo-consultas.sql");
    Sql(config, "UPDATE RB_ITEM SET ITEM_TYPE = 2 WHERE ITEM_ID = 1");
    struct Restaura {
        fs::path config;
        ~Restaura() {
            Sql(config, "DELETE FROM RB_ITEM WHERE ITEM_ID = 20");
            Sql(config, "UPDATE RB_ITEM SET ITEM_TYPE = 1 WHERE ITEM_ID = 1");
        }
    } restaura{config};
    // The design's code with one text replaced.
    auto cambia = [&](const std::string& de, const std::string& a) {
        brl::TbrlDADatabase d;
        d.SetDatabase(config.string());
        d.Params() = {"user_name=SYSDBA", "password=masterkey"};
        d.Options().Charset = "ISO8859_1";
        d.Open();
        std::string t = d.ExecSQL("SELECT TEMPLATE FROM RB_ITEM WHERE ITEM_ID = 20").ToString();
        ASSERT_NE(t.find(de), std::string::npos);
        t.replace(t.find(de), de.size(), a);
        d.ExecSQL("UPDATE RB_ITEM SET TEMPLATE = ? WHERE ITEM_ID = 20", {brl::db::Value(t)});
        d.Close();
    };
    struct Caso {
        const char* nombre;
        std::string cambio;  // the field name the design's query reads
        std::map<std::string, std::vector<std::string>> textos;  // PDF name: texts it shows
        std::string aviso;  // what the error log gains ("" nothing)
    } casos[] = {
        {"every function answers", "",
         {{"PagosNomina_09012026.pdf", {"GOMJ800101AB1 JUANA GOMEZ MARTINEZ CP 03940", "001 Sueldo, 101 ISR", "SYSDBA"}},
          {"PagosNomina_16012026.pdf",
           {"GOMJ800101AB1 JUANA GOMEZ MARTINEZ CP 03940", "001 Sueldo, 101 ISR, 110 Préstamo personal", "SYSDBA"}}},
         ""},
        {"a field the query lacks", "NO_EXISTE",
         {{"PagosNomina_09012026.pdf", {"GOMJ800101AB1 JUANA GOMEZ MARTINEZ CP 03940", "SYSDBA"}},
          {"PagosNomina_16012026.pdf", {"GOMJ800101AB1 JUANA GOMEZ MARTINEZ CP 03940", "SYSDBA"}}},
         "Forma \"Recibo de nómina con consultas\": la función GetFieldAsString falló: "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (!c.cambio.empty()) cambia("GetFieldAsString('NOMBRE')", "GetFieldAsString('" + c.cambio + "')");
        const std::string previo = ErrorLog();
        const std::size_t antes = sink->Messages().size();
        HttpAnswer a = Envia("01/01/2026", "31/01/2026");
        ASSERT_EQ(a.status, 200) << a.body;
        brl::test::TempDir tmp("pelvaro-consultas");
        const fs::path x = ZipRecibido(antes, tmp.path());
        ASSERT_FALSE(x.empty());
        for (const auto& [nombre, textos] : c.textos) {
            std::string texto = Salida({"/usr/bin/pdftotext", "-layout", (x / nombre).string(), "-"});
            for (const auto& t : textos) EXPECT_NE(texto.find(t), std::string::npos) << nombre << " lacks " << t << ":\n" << texto;
        }
        EsperaCarpetaVacia();
        const std::string nuevo = ErrorLog().substr(previo.size());
        if (c.aviso.empty()) {
            EXPECT_EQ(nuevo, "");
            continue;
        }
        // One entry naming the job with the program's lines, one line per failed call:
        // both payments print their concepts' names.
        const std::string cabeza =
            ": pelvaro, al exportar los pagos de nómina de GOMJ800101AB1 de la empresa DEMO del 01/01/2026 al 31/01/2026: ";
        EXPECT_EQ(nuevo.substr(10, cabeza.size()), cabeza) << nuevo;
        std::size_t lineas = 0;
        for (std::size_t p = 0; (p = nuevo.find(c.aviso, p)) != std::string::npos; p += c.aviso.size()) ++lineas;
        EXPECT_GE(lineas, 2u) << nuevo;
        EXPECT_NE(nuevo.find("NO_EXISTE"), std::string::npos) << nuevo;
    }
}

// A company that administers vacation periods (the demo's company VACDEMO): a request
// first has the real program create the year's periods, then is checked against them.
TEST_F(PelvaroE2E, AVacationRequestHasTheProgramCreateTheYearsPeriods) {
    for (const auto& e : fs::directory_iterator(brl::test::SourceDir() / "db" / "demo" / "vacaciones" / "company"))
        if (e.path().extension() == ".sql") brl::test::RunIsqlScript(dbs->Company(), e.path());
    auto pide = [](const std::string& dias) {
        return server->Request("POST",
                               "/Nomina/SolicitarVacaciones?Conexion=Demo&Empresa=DEMO&Fecha=02/03/2026"
                               "&Descripcion=Viaje&DiasSolicitados=" + dias,
                               {"Authorization: Basic " + brl::test::Base64(kJuana + ":" + kClave)});
    };
    ASSERT_TRUE(Periodos(2026).empty());
    const std::vector<std::string> esperados = {"1000 15/06/2026 24 A 11", "1001 01/03/2026 22 A 7"};
    HttpAnswer a = pide("23");
    EXPECT_EQ(a.status, 400);
    json j = json::parse(a.body, nullptr, false);
    EXPECT_EQ(j.is_object() && j.contains("message") ? j["message"] : json(a.body),
              "Los días solicitados exceden los días disponibles.");
    EXPECT_EQ(Periodos(2026), esperados);

    const std::size_t antes = sink->Messages().size();
    a = pide("3");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{}");
    EXPECT_EQ(Correos(antes, 1).size(), 1u);  // to the boss
    EXPECT_EQ(Periodos(2026), esperados);      // updated, not duplicated

    Sql(dbs->Company(), "DELETE FROM SOLICITUDES WHERE ELEM_ID = 1001");
    Sql(dbs->Company(), "DELETE FROM PERIODOS_VAC WHERE ANO_CALENDARIO = 2026");
    Sql(dbs->Company(), "UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE = 'ADMIN_PER_VAC'");
}

// Runs of the program itself, as the launcher starts it.
class PelvaroRun : public PelvaroE2E {
protected:
    static int Corre(const std::vector<std::string>& resto, const std::string& empresa = "1") {
        std::vector<std::string> args = {dbs->Root().string() + "/", empresa, "SYSDBA", "-", "Demo"};
        args.insert(args.end(), resto.begin(), resto.end());
        brl::os::ChildOutcome r = brl::os::RunChild(Pelvaro().string(), args, "masterkey\n");
        EXPECT_TRUE(r.started);
        return r.code;
    }
};

// Another print holds a payment: the export waits for it (EsperaBloqueoPagosSegundos of
// the deployment settings) and, when the holder lets it go, by a commit or a rollback,
// exports every payslip; held past the wait, the run fails for now (the passing code 75:
// the apps server tries it again) and writes no ZIP file.
TEST_F(PelvaroRun, APaymentHeldByAnotherPrintIsWaitedForOrTheRunFails) {
    struct Caso {
        const char* nombre;
        int espera;     // the setting
        int suelta;     // 0 rollback, 1 commit, -1 held until the run ends
        int codigo;
    } casos[] = {
        {"let go by a rollback", 120, 0, 0},
        {"let go by a commit", 120, 1, 0},
        {"held past the wait", 1, -1, brl::kCodigoFallaPasajera},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        brl::test::TempDir dir("pelvaro-espera");
        brl::test::WriteFile(dir / "AjustesDespliegue.conf", "EsperaBloqueoPagosSegundos=" + std::to_string(c.espera) + "\n");
        std::vector<std::string> env = {"BRL_AJUSTES_DESPLIEGUE=" + (dir / "AjustesDespliegue.conf").string()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("BRL_AJUSTES_DESPLIEGUE=", 0) != 0) env.push_back(*e);
        fs::create_directories(dir / "out");
        PagoRetenido retenido(dbs->Company(), 1);
        const pid_t pid = brl::test::StartProgram(
            {Pelvaro().string(), dbs->Root().string() + "/", "1", "SYSDBA", "masterkey", "Demo", "EnvioCorreo", "1001",
             "01/01/2026", "31/01/2026", (dir / "out" / "PagosNomina.pdf").string()},
            env, dir / "salida.txt");
        if (c.suelta >= 0) {
            EXPECT_TRUE(retenido.EsperaAOtro());
            retenido.Suelta(c.suelta == 1);
        }
        const int rc = brl::test::WaitProgram(pid);
        const std::string salida = brl::test::ReadFile(dir / "salida.txt");
        EXPECT_EQ(rc, c.codigo) << salida;
        if (c.codigo == 0) {
            int unzip = 0;
            std::string lista = Salida({"/usr/bin/unzip", "-o", "-q", (dir / "out" / "PagosNomina.zip").string(), "-d",
                                        (dir / "x").string()}, &unzip);
            ASSERT_EQ(unzip, 0) << lista;
            EXPECT_EQ(Extensiones(dir / "x", ".pdf"),
                      (std::set<std::string>{"PagosNomina_09012026.pdf", "PagosNomina_16012026.pdf"}));
            EXPECT_EQ(salida, "");
        } else {
            EXPECT_TRUE(fs::is_empty(dir / "out")) << salida;
            EXPECT_NE(salida.find("Un pago de nómina seleccionado está siendo modificado por otro usuario."),
                      std::string::npos) << salida;
            EXPECT_NE(salida.find("El recibo del pago de nómina 1 no se generó."), std::string::npos) << salida;
        }
    }
}

TEST_F(PelvaroRun, ArgumentsAndAccessFailuresEndWith100AndWriteNothing) {
    brl::test::TempDir dir("pelvaro-args");
    const std::string salida = (dir / "PagosNomina.pdf").string();
    struct Caso {
        const char* nombre;
        std::vector<std::string> args;
        std::string empresa;
        int codigo;
    } casos[] = {
        {"employee not a number", {"EnvioCorreo", "x", "01/01/2026", "31/01/2026", salida}, "1", 100},
        {"no payment in the period", {"EnvioCorreo", "1001", "01/02/2026", "28/02/2026", salida}, "1", 100},
        {"start not a date", {"EnvioCorreo", "1001", "enero", "31/01/2026", salida}, "1", 100},
        {"missing output", {"EnvioCorreo", "1001", "01/01/2026", "31/01/2026"}, "1", 100},
        {"year not a number", {"vacaciones", "dos mil"}, "1", 100},
        {"unknown company", {"EnvioCorreo", "1001", "01/01/2026", "31/01/2026", salida}, "9", 100},
        {"company not a number", {"EnvioCorreo", "1001", "01/01/2026", "31/01/2026", salida}, "uno", 100},
        // "Vacaciones" is not the vacation job: the export reads "2026" as the employee.
        {"capital V", {"Vacaciones", "2026", "01/01/2026", "31/01/2026", salida}, "1", 100},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Corre(c.args, c.empresa), c.codigo) << c.nombre;
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.nombre;
    }
    // Started for an apps server that is no longer its parent (it ended before the run
    // could tie itself to it): the run ends at once.
    setenv("BRL_PID_OLVINDRA", "1", 1);
    EXPECT_EQ(Corre({"EnvioCorreo", "1001", "01/01/2026", "31/01/2026", salida}), 100);
    unsetenv("BRL_PID_OLVINDRA");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // A successful run leaves only the ZIP file in the output's folder.
    fs::create_directories(dir / "otro");
    brl::test::WriteFile(dir / "RESUMEN.ZIP", "de otro");
    EXPECT_EQ(Corre({"EnvioCorreo", "1001", "01/01/2026", "31/01/2026", salida}), 0);
    std::set<std::string> quedan;
    for (const auto& e : fs::directory_iterator(dir.path())) quedan.insert(e.path().filename().string());
    EXPECT_EQ(quedan, (std::set<std::string>{"PagosNomina.zip", "RESUMEN.ZIP", "otro"}));
}

// A work folder and an output name holding "=": every file reaches the ZIP under its own
// name and the folder keeps only the ZIP.
TEST_F(PelvaroRun, FoldersAndNamesHoldingEqualsSignsAreZipped) {
    brl::test::TempDir dir("pelvaro-igual");
    const std::pair<std::string, std::string> casos[] = {
        {"a=b", "PagosNomina"}, {"simple", "Pagos=Nomina"}, {"x=1=2", "P=N=2026"}};
    for (const auto& [carpeta, nombre] : casos) {
        SCOPED_TRACE(carpeta + "/" + nombre);
        const fs::path trabajo = dir / carpeta;
        fs::create_directories(trabajo);
        ASSERT_EQ(Corre({"EnvioCorreo", "1001", "01/01/2026", "31/01/2026", (trabajo / (nombre + ".pdf")).string()}), 0);
        std::set<std::string> quedan;
        for (const auto& e : fs::directory_iterator(trabajo)) quedan.insert(e.path().filename().string());
        EXPECT_EQ(quedan, (std::set<std::string>{nombre + ".zip"}));
        const fs::path x = dir / ("x-" + carpeta);
        int rc = 0;
        std::string salida = Salida({"/usr/bin/unzip", "-o", "-q", (trabajo / (nombre + ".zip")).string(), "-d", x.string()}, &rc);
        ASSERT_EQ(rc, 0) << salida;
        EXPECT_EQ(Extensiones(x, ".pdf"), (std::set<std::string>{nombre + "_09012026.pdf", nombre + "_16012026.pdf"}));
        EXPECT_EQ(Extensiones(x, ".xml").size(), 2u);
    }
}

// A run that opened the database files itself ends the engine on its way out: its lock
// folder keeps only the engine's "fb_init". A run against a Firebird server never
// starts the engine: the folder stays empty. Both export the period.
TEST_F(PelvaroRun, TheEngineIsEndedWhenUsedAndAServerRunNeverStartsIt) {
    std::unique_ptr<brl::test::FbServer> servidor;
    if (brl::test::FbServer::Available()) {
        servidor = std::make_unique<brl::test::FbServer>();
        const fs::path datos = servidor->DataDir();
        fs::create_directories(datos / "System");
        fs::copy_file(dbs->Company(), datos / "DEMO.fdb");
        fs::copy_file(dbs->Config(), datos / "System" / "Config.fdb");
        fs::copy_file(dbs->Metadatos(), datos / "System" / "Metadatos.fdb");
    }
    struct Caso {
        const char* nombre;
        std::string prefijo, clave;
        std::set<std::string> quedan;
    };
    std::vector<Caso> casos = {{"embedded", dbs->Root().string() + "/", "masterkey", {"fb_init"}}};
    if (servidor)
        casos.push_back({"server", servidor->Location(servidor->DataDir()) + "/", servidor->SysdbaPassword(), {}});
    for (const auto& c : casos) {
        brl::test::TempDir dir(std::string("pelvaro-motor-") + c.nombre);
        fs::create_directories(dir / "lock");
        fs::create_directories(dir / "out");
        const char* raiz = std::getenv("FIREBIRD");
        ASSERT_NE(raiz, nullptr);
        const int rc = brl::test::WaitProgram(brl::test::StartProgram(
            {Pelvaro().string(), c.prefijo, "1", "SYSDBA", c.clave, "Demo", "EnvioCorreo", "1001", "01/01/2026",
             "31/01/2026", (dir / "out" / "PagosNomina.pdf").string()},
            {std::string("FIREBIRD=") + raiz, "FIREBIRD_LOCK=" + (dir / "lock").string(), "PATH=/usr/bin:/bin",
             "HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string()},
            dir / "salida.txt"));
        EXPECT_EQ(rc, 0) << c.nombre << ": " << brl::test::ReadFile(dir / "salida.txt");
        EXPECT_TRUE(fs::exists(dir / "out" / "PagosNomina.zip")) << c.nombre;
        std::set<std::string> quedan;
        for (const auto& e : fs::directory_iterator(dir / "lock")) quedan.insert(e.path().filename().string());
        EXPECT_EQ(quedan, c.quedan) << c.nombre;
    }
}

// A run whose Firebird server is away (stopped) ends with the passing code 75, the metadata
// database's attach as the others', and its line names the database.
TEST_F(PelvaroRun, ARunWhoseServerIsAwayEndsWithThePassingCode) {
    if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    brl::test::FbServer servidor;
    const fs::path datos = servidor.DataDir();
    servidor.Stop();
    brl::test::TempDir dir("pelvaro-sin-servidor");
    const int rc = brl::test::WaitProgram(brl::test::StartProgram(
        {Pelvaro().string(), servidor.Location(datos) + "/", "1", "SYSDBA", servidor.SysdbaPassword(), "Demo",
         "EnvioCorreo", "1001", "01/01/2026", "31/01/2026", (dir / "PagosNomina.pdf").string()},
        {}, dir / "salida.txt"));
    const std::string salida = brl::test::ReadFile(dir / "salida.txt");
    EXPECT_EQ(rc, 75) << salida;
    EXPECT_NE(salida.find("No fue posible conectarse a la base de datos " + servidor.Location(datos)), std::string::npos)
        << salida;
}

TEST_F(PelvaroRun, VacationPeriodsAreCreatedThenUpdatedUnderTheSemaphore) {
    auto periodos = [] {
        brl::TbrlDADatabase d;
        d.SetDatabase(dbs->Company().string());
        d.Params() = {"user_name=SYSDBA", "password=masterkey"};
        d.Open();
        brl::TbrlDATransaction t;
        t.SetDefaultDatabase(&d);
        brl::TbrlDAQuery q;
        q.SetTransaction(&t);
        q.SQL().SetText(
            "SELECT EMPLEADO_ID, FECHA_INICIAL, DIAS, ESTATUS, ANO_ANTIG FROM PERIODOS_VAC "
            "WHERE ANO_CALENDARIO = 2027 ORDER BY EMPLEADO_ID");
        std::vector<std::string> r;
        for (q.Open(); !q.Eof(); q.Next())
            r.push_back(q.FieldByName("EMPLEADO_ID").AsString() + " " + q.FieldByName("FECHA_INICIAL").AsDate().DateText() +
                        " " + q.FieldByName("DIAS").AsString() + " " + q.FieldByName("ESTATUS").AsString() + " " +
                        q.FieldByName("ANO_ANTIG").AsString());
        return r;
    };
    ASSERT_TRUE(periodos().empty());
    EXPECT_EQ(Corre({"vacaciones", "2027"}), 0);
    const std::vector<std::string> esperados = {"1000 15/06/2027 24 A 12", "1001 01/03/2027 22 A 8"};
    EXPECT_EQ(periodos(), esperados);
    EXPECT_EQ(Corre({"vacaciones", "2027"}), 0);
    EXPECT_EQ(periodos(), esperados);  // updated, not duplicated

    // Another process holds the semaphore: the run waits, then gives up with 110.
    brl::TbrlDADatabase d;
    d.SetDatabase(dbs->Company().string());
    d.Params() = {"user_name=SYSDBA", "password=masterkey"};
    d.Open();
    {
        brl::TbrlSemaforo s;
        s.SetDatabase(&d);
        ASSERT_TRUE(s.GetSemaforoNoWait("PROCESO_NO"));
        EXPECT_EQ(Corre({"vacaciones", "2028"}), 110);
        s.RelSemaforos();
    }
    Sql(dbs->Company(), "DELETE FROM PERIODOS_VAC WHERE ANO_CALENDARIO = 2027");
}

}  // namespace
