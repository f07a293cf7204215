#pragma once
// What the suites of the payslip jobs against a machine's faults share: the real olvindra
// and the real pelvaro over demo databases of their own, a plain SMTP sink with the
// notices account, and a database file renamed away for a while.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "appsserver/rest/drive.h"
#include "payrolllib/pagos_demo.h"
#include "platform/os/Encoding.h"
#include "support/FbServer.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/Watchdog.h"

namespace trabajos_fallas {

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;

inline const std::string kJuana = "GOMJ800101AB1";
inline const std::string kTrabajo = "los pagos de nómina de " + kJuana + " de la empresa DEMO del 01/01/2026 al 31/01/2026";

// The longest any wait of Servicio's lasts, against a server that hangs: none that a loaded
// machine reaches (a request that stores a job takes well under a second on two loaded
// cores). Its waits end with the event they wait for (an answer, a row, a stand-in's
// request), or at once when olvindra has ended.
inline constexpr std::chrono::minutes kMientrasCorra{5};

inline bool Espera(const std::function<bool()>& hecho, std::chrono::seconds plazo = std::chrono::seconds(90)) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!hecho()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// How many dated entries the error log's text holds (an entry may span lines).
inline int Entradas(const std::string& log) {
    static const std::regex fecha("(^|\r\n)\\d{2}-\\d{2}-\\d{4}: ");
    return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), fecha), std::sregex_iterator()));
}

inline int Cuenta(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

// A plain SMTP sink with the demo's notices account; with `demora`, each message is
// saved and answered that many seconds later.
inline brl::test::SmtpSinkOptions Buzon(int demora = 0) {
    brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::None);
    if (demora) {
        o.stallAt = "DATA";
        o.stallSeconds = demora;
    }
    return o;
}

// The real olvindra and pelvaro over demo databases of their own, with extra deployment
// settings and a temporary folder (the work folder's "temp" unless given); with a real
// Firebird server, the connection reaches them through it (inet://127.0.0.1:port/...).
class Servicio {
public:
    // `antes`: statements on the configuration database before the start.
    Servicio(const std::string& ajustes, int puertoCorreo, const std::vector<std::string>& antes = {},
             fs::path temp = {}, const brl::test::FbServer* servidor = nullptr)
        : work_("trabajos-fallas"), dbs_(pagos_demo::Bases(work_.path(), puertoCorreo)), servidor_(servidor) {
        for (const auto& sql : antes) Sql(sql);
        if (servidor_)
            drive_.Write({{"Demo", dbs_->Root().string(), "127.0.0.1/" + std::to_string(servidor_->Port()), "SYSDBA",
                           servidor_->SysdbaPassword()}});
        else
            drive_.Write({{"Demo", dbs_->Root().string()}});
        const fs::path conf = drive_.Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(conf, brl::test::ReadFile(conf) + ajustes);
        if (temp.empty()) {
            temp = work_ / "temp";
            fs::create_directories(temp);
        }
        opciones_.systemDrive = drive_.Path();
        opciones_.env["BRL_SMTP_PLAIN_LOOPBACK"] = "1";
        opciones_.env["APP_NOMINA_BRELANTO"] = pagos_demo::Pelvaro().parent_path().string();
        opciones_.env["TEMP"] = temp.string();
        Arranca();
    }
    ~Servicio() { server.reset(); }

    void Arranca() { server = std::make_unique<OlvindraServer>(opciones_); }
    // Stopped (SIGTERM, its end checked) and started again, with the environment as it is
    // now. Never a kill for that: a process killed while inside the embedded engine can
    // leave the database's lock table held for whoever has it open.
    void Reinicia() {
        server.reset();
        Arranca();
    }
    // An environment variable of olvindra from its next start on.
    void Entorno(const std::string& nombre, const std::string& valor) { opciones_.env[nombre] = valor; }
    // Killed with SIGKILL and gone.
    void Mata() {
        server->Signal(SIGKILL);
        ASSERT_TRUE(Espera([&] { return !server->Running(); }));
        server.reset();
    }

    // The route's request: its answer comes once the job is stored, waited for as long as
    // olvindra runs (its end closes the connection, status 0).
    HttpAnswer EnviaPagos() const {
        const std::string puerto = std::to_string(server->Port());
        return brl::test::HttpExchange(
            server->Port(),
            "POST /Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026&FechaFin=31/01/2026 "
            "HTTP/1.1\r\nHost: 127.0.0.1:" +
                puerto + "\r\nConnection: close\r\nAuthorization: Basic " +
                brl::test::Base64(kJuana + ":Demo.2026") + "\r\n\r\n",
            kMientrasCorra);
    }
    // Waits until `hecho`, as long as olvindra runs; false when it has ended first (badly:
    // the test fails with its report).
    bool Espera(const std::function<bool()>& hecho) const {
        server->WaitUntil([&] { return hecho() || !server->Running(); }, kMientrasCorra);
        return hecho();
    }
    std::string ErrorLog() const {
        const fs::path p = drive_.Path() / "ServidorBrelanto" / "LogErrores.txt";
        return fs::exists(p) ? brl::os::AnsiToUtf8(brl::test::ReadFile(p)) : "";
    }
    // A statement on the configuration database (where it is now): the first column of
    // its first row. Its attach and detach, beside olvindra's, are bounded (see Watchdog).
    std::string Sql(const std::string& sql, const fs::path& base = {}) const {
        const fs::path ruta = base.empty() ? dbs_->Config() : base;
        return brl::test::Bounded("The statement " + sql + " on " + ruta.string(), std::chrono::seconds(60), [&] {
            brl::TbrlDADatabase d;
            Abre(d, ruta);
            const std::string v = brl::test::SqlValue(d, sql);
            d.Close();
            return v;
        });
    }
    int Filas(const fs::path& base = {}) const { return std::stoi(Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA", base)); }
    // Waits until the one job's row notes at least n failures for now, the last one's
    // text holding `parte`, or the job has ended (an entry is logged, or its row went: it was
    // mailed); whether the row notes it.
    bool FallaAnotada(int intentos, const std::string& parte = "") const {
        const std::string sql = "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE INTENTOS_CORREO >= " +
                                std::to_string(intentos) + " AND ULTIMO_FALLO CONTAINING '" + parte + "'";
        Espera([&] { return Sql(sql) == "1" || !ErrorLog().empty() || Filas() == 0; });
        return Sql(sql) == "1";
    }
    bool SinTrabajos() const {
        return Espera([&] { return Filas() == 0; });
    }
    // Opens a database as SYSDBA, through the server when there is one.
    void Abre(brl::TbrlDADatabase& d, const fs::path& base) const {
        if (!servidor_) return brl::test::OpenAsSysdba(d, base);
        d.SetDBName(Ubicacion(base));
        d.DBParams() = {"user_name=SYSDBA", "password=" + servidor_->SysdbaPassword()};
        d.Options().Charset = "ISO8859_1";
        d.Open();
    }
    // Where a database is reached: through the server when there is one.
    std::string Ubicacion(const fs::path& base) const {
        return servidor_ ? servidor_->Location(base) : base.string();
    }
    fs::path Config() const { return dbs_->Config(); }
    fs::path Company() const { return dbs_->Company(); }
    fs::path Temp() const { return opciones_.env.at("TEMP"); }
    const fs::path& Work() const { return work_.path(); }

    std::unique_ptr<OlvindraServer> server;

private:
    brl::test::TempDir work_;
    std::unique_ptr<brl::test::FbDatabases> dbs_;
    const brl::test::FbServer* servidor_ = nullptr;
    OlvindraDrive drive_;
    brl::test::OlvindraOptions opciones_;
};

// olvindra stopped (SIGTERM, at most 15 s, then SIGKILL) when the scope ends, before what
// the case opened after this closes (a held payment's attachment): the test's own detach
// never meets olvindra's.
class DetenidoAntes {
public:
    explicit DetenidoAntes(Servicio& s) : s_(s) {}
    ~DetenidoAntes() { s_.server.reset(); }
    DetenidoAntes(const DetenidoAntes&) = delete;
    DetenidoAntes& operator=(const DetenidoAntes&) = delete;

private:
    Servicio& s_;
};

// The file of a database renamed away until destroyed or Vuelve().
class BaseFuera {
public:
    explicit BaseFuera(fs::path base) : base_(std::move(base)), fuera_(base_.string() + ".fuera") {
        fs::rename(base_, fuera_);
    }
    ~BaseFuera() { Vuelve(); }
    void Vuelve() {
        std::error_code ec;
        if (fs::exists(fuera_)) fs::rename(fuera_, base_, ec);
    }
    const fs::path& Ruta() const { return fuera_; }

private:
    fs::path base_, fuera_;
};

}  // namespace trabajos_fallas
