#pragma once
// What the suites of the payslip e-mail through the real pelvaro share: the demo's
// databases with the payroll CFDIs scripts/demo stores, the checks of a payslips mail,
// the pelvaro runs going on, and a payment held as a person's print holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "appsserver/rest/demo_data.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/os/ChildProcess.h"
#include "support/FbFixture.h"
#include "support/SmtpSink.h"
#include "support/Watchdog.h"
#include "support/processes.h"

namespace pagos_demo {

namespace fs = std::filesystem;

inline fs::path Pelvaro() { return brl::test::BinaryDir() / "src" / "payrolllib" / "pelvaro"; }

// Output and exit code of a program.
inline std::string Salida(const std::vector<std::string>& args, int* rc = nullptr) {
    brl::test::TempDir tmp("pelvaro-tool");
    auto out = tmp / "out.txt";
    int code = brl::test::WaitProgram(brl::test::StartProgram(args, {}, out));
    if (rc) *rc = code;
    return fs::exists(out) ? brl::test::ReadFile(out) : "";
}

// The demo's databases in a folder of their own (scripts copied into `work`), the
// notices account on `puertoCorreo` and the stamped CFDIs of both demo payments.
inline std::unique_ptr<brl::test::FbDatabases> Bases(const fs::path& work, int puertoCorreo) {
    auto dbs = std::make_unique<brl::test::FbDatabases>(DemoScripts("company", work), "DEMO");
    for (const auto& f : DemoScripts("config", work)) brl::test::RunIsqlScript(dbs->Config(), f);
    brl::test::WriteFile(work / "puerto.sql",
                         "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(puertoCorreo) + ";\nCOMMIT;\n");
    brl::test::RunIsqlScript(dbs->Config(), work / "puerto.sql");
    const fs::path csd = brl::test::TestDataDir() / "csd";
    for (int pago : {1, 2}) {
        brl::os::ChildOutcome r = brl::os::RunChild(
            (brl::test::BinaryDir() / "tests" / "support" / "cfdi-fill").string(),
            {"--store", dbs->Company().string(), "NO", std::to_string(pago), "4.0", (csd / "EKU9003173C9.cer").string(),
             (csd / "EKU9003173C9.key").string()},
            "12345678a\n");
        if (!r.started || r.code != 0) throw std::runtime_error("cfdi-fill " + std::to_string(pago) + " failed");
    }
    return dbs;
}

// The ZIP of a payslips mail, extracted into a fresh folder.
inline fs::path ZipDe(const brl::test::SmtpSinkMessage& correo, const fs::path& destino) {
    nlohmann::json m = nlohmann::json::parse(brl::test::ParseMailWithPython(correo.eml));
    EXPECT_EQ(m["headers"]["Subject"], "Brelanto | Pagos de nómina");
    EXPECT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"].back()["filename"], "PagosNomina.zip");
    fs::create_directories(destino);
    const fs::path zip = destino / "PagosNomina.zip";
    brl::test::WriteFile(zip, brl::test::FromBase64(m["parts"].back()["data_b64"].get<std::string>()));
    int rc = 0;
    std::string lista = Salida({"/usr/bin/unzip", "-o", "-q", zip.string(), "-d", (destino / "x").string()}, &rc);
    EXPECT_EQ(rc, 0) << lista;
    return destino / "x";
}

// Whether a payslips mail carries both payslips of the demo period, each showing its
// payment (read back with pdftotext), and both CFDIs: "" when it does, else what it lacks.
inline std::string FaltaEnCorreo(const brl::test::SmtpSinkMessage& correo, const fs::path& destino) {
    const std::map<std::string, std::string> netos = {{"PagosNomina_09012026.pdf", "$2,937.65"},
                                                      {"PagosNomina_16012026.pdf", "$2,437.65"}};
    const fs::path x = ZipDe(correo, destino);
    if (x.empty() || !fs::is_directory(x)) return "no ZIP";
    std::string falta;
    for (const auto& [nombre, neto] : netos) {
        if (!fs::exists(x / nombre)) {
            falta += nombre + " missing; ";
            continue;
        }
        const std::string texto = Salida({"/usr/bin/pdftotext", "-layout", (x / nombre).string(), "-"});
        if (texto.find(neto) == std::string::npos || texto.find("Juana Gómez Martínez") == std::string::npos)
            falta += nombre + " does not show its payment; ";
    }
    std::size_t xml = 0, otros = 0;
    for (const auto& e : fs::directory_iterator(x)) (e.path().extension() == ".xml" ? xml : otros) += 1;
    if (xml != 2) falta += std::to_string(xml) + " XML files; ";
    if (otros != netos.size()) falta += std::to_string(otros) + " other files; ";
    return falta;
}

// The pelvaro processes running now with an argument under `carpeta`.
inline std::vector<brl::test::ProcessSeen> PelvaroVistos(const fs::path& carpeta) {
    return brl::test::FindProcesses(Pelvaro().string(), carpeta.string());
}
inline int PelvaroCorriendo(const fs::path& carpeta) { return brl::test::CountProcesses(PelvaroVistos(carpeta)); }

// Waits until `cuantos` pelvaro processes run with an argument under `carpeta`.
inline bool PelvaroEn(const fs::path& carpeta, int cuantos, std::chrono::seconds espera = std::chrono::seconds(120)) {
    auto fin = std::chrono::steady_clock::now() + espera;
    for (;;) {
        if (PelvaroCorriendo(carpeta) == cuantos) return true;
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A payment held as a person's print at a window holds it: its row locked by the no-op
// update of a "nowait" documents transaction until the holder commits or rolls back (or
// its connection is lost).
class PagoRetenido {
public:
    explicit PagoRetenido(const fs::path& base, int pago, const std::string& clave = "masterkey")
        : paso_("The attachment that holds payment " + std::to_string(pago) + " of " + base.string()) {
        brl::test::Watchdog w(paso_, kPlazo);
        d_.SetDatabase(base.string());
        d_.Params() = {"user_name=SYSDBA", "password=" + clave};
        d_.Open();
        t_.SetDefaultDatabase(&d_);
        t_.TRParams() = {"read_committed", "nowait"};
        t_.StartTransaction();
        q_.SetTransaction(&t_);
        q_.SQL().SetText("UPDATE PAGOS_NOMINA SET FORMA_EMITIDA = FORMA_EMITIDA WHERE PAGO_NOMINA_ID = " +
                         std::to_string(pago));
        q_.Execute();
    }
    // Let go and closed, within a bound: a close that another process keeps from ending
    // ends the test program (see Watchdog) rather than hang it.
    ~PagoRetenido() {
        brl::test::Watchdog w(paso_ + " closing", kPlazo);
        try {
            if (t_.Active()) t_.Rollback();
        } catch (...) {
            // A connection lost with its server: the server let the row go.
        }
        try {
            q_.Close();
            d_.Close();
        } catch (...) {
        }
    }
    void Suelta(bool confirma) { confirma ? t_.Commit() : t_.Rollback(); }
    // Waits until `cuantos` other attachments have a statement on PAGOS_NOMINA running
    // (the exports waiting for the row); false when they don't show within the time.
    bool EsperaAOtro(int segundos = 60, int cuantos = 1) {
        brl::test::Watchdog w(paso_ + " waiting for another attachment", std::chrono::seconds(segundos) + kPlazo);
        auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
        while (std::chrono::steady_clock::now() < fin) {
            brl::TbrlDATransaction t;  // each its own snapshot of the monitoring tables
            t.SetDefaultDatabase(&d_);
            t.StartTransaction();
            brl::TbrlDAQuery q;
            q.SetTransaction(&t);
            q.SQL().SetText("SELECT COUNT(DISTINCT MON$ATTACHMENT_ID) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> "
                            "CURRENT_CONNECTION AND MON$STATE = 1 AND MON$SQL_TEXT CONTAINING 'PAGOS_NOMINA'");
            q.Open();
            const bool hay = q.Fields(0).AsInteger() >= cuantos;
            q.Close();
            t.Commit();
            if (hay) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    // Far longer than an attach, a statement or a detach take on a loaded machine.
    static constexpr std::chrono::seconds kPlazo{60};
    std::string paso_;
    brl::TbrlDADatabase d_;
    brl::TbrlDATransaction t_;
    brl::TbrlDAQuery q_;
};

}  // namespace pagos_demo
