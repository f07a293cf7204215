// pelvaro_export: one run of the payroll library program exporting 12 payments (PDF
// payslips, stamped XML, ZIP) beside its parts measured in the same process: the
// payslips rendered to PDF, the XML export and the zipping, each alone, and the
// program's own start-up (databases opened, Qt offscreen, no payment to export).
// The databases are the demo's (db/ and db/demo/) with ten more payments (none at the
// small sizes: two payments), built in a temporary folder; the CFDIs are stored by
// cfdi-fill as scripts/demo does.
// Two sets: pelvaro opening the database files with the embedded engine, and pelvaro
// connected to copies of them served by a Firebird server on 127.0.0.1, as deployed,
// first with no other attachment (the server opens the databases for each run), then
// with the databases held open by attachments of this process (as the apps server's).
//   pelvaro_export [rounds]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "payrolllib/ExpCFDIPagosXMLLib.h"
#include "payrolllib/FileZipperBrl.h"
#include "platform/os/ChildProcess.h"
#include "platform/report/Devices.h"
#include "platform/report/Render.h"
#include "platform/report/Repository.h"
#include "reports/FuncionesRBBrl.h"
#include "support/FbServer.h"
#include "UsoBench.h"

namespace fs = std::filesystem;
using namespace brl;

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Page faults and CPU seconds (user, system) of the children reaped since the last call.
struct Consumo {
    long faltas = 0;
    double usuario = 0, sistema = 0;
};
Consumo ConsumoHijos() {
    static rusage antes{};
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto segundos = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    Consumo c{u.ru_minflt + u.ru_majflt - antes.ru_minflt - antes.ru_majflt,
              segundos(u.ru_utime) - segundos(antes.ru_utime), segundos(u.ru_stime) - segundos(antes.ru_stime)};
    antes = u;
    return c;
}

std::string Lee(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One database from the scripts of db/<kind> and db/demo/<kind>, as scripts/demo does: the
// scripts run with forced writes off (a commit of each waiting for the disk takes long on a
// busy one), then they are on, as on the demo's databases.
void CreaBase(const std::string& kind, const fs::path& destino, const fs::path& tmp) {
    std::vector<fs::path> scripts;
    std::error_code ignorado;  // a kind without demo scripts
    for (const fs::path& d : {fs::path(BRL_SOURCE_DIR) / "db" / kind, fs::path(BRL_SOURCE_DIR) / "db" / "demo" / kind})
        for (const auto& e : fs::directory_iterator(d, fs::directory_options::skip_permission_denied, ignorado))
            if (e.path().extension() == ".sql") scripts.push_back(e.path());
    std::sort(scripts.begin(), scripts.end());
    const std::string crea = "SET SQL DIALECT 3;\nCREATE DATABASE '" + destino.string() +
                             "' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\nCOMMIT;\n";
    std::string todo = "SET SQL DIALECT 3;\nCONNECT '" + destino.string() + "' USER 'SYSDBA';\n";
    for (const auto& f : scripts) {
        std::string s = Lee(f);
        for (const std::string m : {"@HASH_DEMO@", "@PASSWORD_CORREO_DEMO@"})
            for (std::size_t p; (p = s.find(m)) != std::string::npos;) s.replace(p, m.size(), "x");
        fs::path copia = tmp / (kind + "-" + f.filename().string());
        std::ofstream(copia) << s;
        todo += "INPUT '" + copia.string() + "';\nCOMMIT;\n";
    }
    const fs::path sqlCrea = tmp / (kind + "-crea.sql"), sql = tmp / (kind + ".sql");
    std::ofstream(sqlCrea) << crea;
    std::ofstream(sql) << todo;
    auto corre = [](const std::string& programa, const std::vector<std::string>& args) {
        auto r = os::RunChild(programa, args);
        return r.started && r.code == 0;
    };
    const std::string base = destino.string();
    if (!corre("/usr/bin/isql-fb", {"-q", "-b", "-ch", "UTF8", "-i", sqlCrea.string()}) ||
        !corre("/usr/bin/gfix", {"-write", "async", "-user", "SYSDBA", base}) ||
        !corre("/usr/bin/isql-fb", {"-q", "-b", "-ch", "UTF8", "-i", sql.string()}) ||
        !corre("/usr/bin/gfix", {"-write", "sync", "-user", "SYSDBA", base}))
        throw std::runtime_error("no se pudo crear " + base);
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: pelvaro_export [rondas]\n"
                            "  una exportación de 12 pagos por pelvaro junto a sus partes y su arranque\n"))
        return 0;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : brl::bench::Talla(3, 1);
    // The demo's two payments of employee 1001 and copies of the first (none at the small sizes).
    const int pagos = brl::bench::Talla(12, 2);
    setenv("FIREBIRD", BRL_FIREBIRD_ROOT, 0);
    fs::path dir = fs::temp_directory_path() / ("pelvaro_export-" + std::to_string(getpid()));
    fs::create_directories(dir / "System");
    setenv("FIREBIRD_LOCK", (dir / "lock").c_str(), 1);  // not the shared root's lock folder
    report::EnsureGuiApplication();
    reports::RegistraFuncionesRB(report::FunctionRegistry::Global());
    int rc = 0;
    try {
        CreaBase("company", dir / "DEMO.fdb", dir);
        CreaBase("config", dir / "System" / "Config.fdb", dir);
        CreaBase("metadatos", dir / "System" / "Metadatos.fdb", dir);
        TbrlDADatabase company, config;
        for (auto* d : {&company, &config}) {
            d->Params() = {"user_name=SYSDBA"};
            d->Options().Charset = "ISO8859_1";
        }
        company.SetDatabase((dir / "DEMO.fdb").string());
        config.SetDatabase((dir / "System" / "Config.fdb").string());
        company.Open();
        config.Open();
        // Weekly payments of employee 1001 past the demo's two, copies of the first one.
        for (int i = 3; i <= pagos; ++i) {
            const std::string id = std::to_string(i);
            company.ExecSQL("INSERT INTO PAGOS_NOMINA (PAGO_NOMINA_ID, NOMINA_ID, EMPLEADO_ID, FECHA, APLICADO, DIAS_TRAB, "
                            "TOTAL_PERCEP, TOTAL_RETEN, TIPO_NOM, FORMA_PAGO, CFDI_CERTIFICADO) SELECT " + id +
                            ", NOMINA_ID, EMPLEADO_ID, DATEADD(" + std::to_string(7 * (i - 1)) +
                            " DAY TO FECHA), APLICADO, DIAS_TRAB, TOTAL_PERCEP, TOTAL_RETEN, TIPO_NOM, FORMA_PAGO, "
                            "CFDI_CERTIFICADO FROM PAGOS_NOMINA WHERE PAGO_NOMINA_ID = 1");
            company.ExecSQL("INSERT INTO PAGOS_NOMINA_DET (PAGO_NOMINA_DET_ID, PAGO_NOMINA_ID, EMPLEADO_ID, "
                            "CONCEPTO_NO_ID, FECHA, UNIDADES, IMPORTE, APLICADO) SELECT PAGO_NOMINA_DET_ID + " +
                            std::to_string(10 * i) + ", " + id + ", EMPLEADO_ID, CONCEPTO_NO_ID, FECHA, UNIDADES, "
                            "IMPORTE, APLICADO FROM PAGOS_NOMINA_DET WHERE PAGO_NOMINA_ID = 1");
        }
        company.Close();
        const fs::path csd = fs::path(BRL_SOURCE_DIR) / "tests" / "data" / "csd";
        // cfdi-fill prints each stamped XML: not on the bench's output.
        std::fflush(stdout);
        const int salida = dup(STDOUT_FILENO);
        const int nulo = open("/dev/null", O_WRONLY);
        dup2(nulo, STDOUT_FILENO);
        close(nulo);
        for (int i = 1; i <= pagos; ++i) {
            auto r = os::RunChild(std::string(BRL_BINARY_DIR) + "/tests/support/cfdi-fill",
                                  {"--store", (dir / "DEMO.fdb").string(), "NO", std::to_string(i), "4.0",
                                   (csd / "EKU9003173C9.cer").string(), (csd / "EKU9003173C9.key").string()},
                                  "12345678a\n");
            if (!r.started || r.code != 0) {
                dup2(salida, STDOUT_FILENO);
                throw std::runtime_error("cfdi-fill falló para el pago " + std::to_string(i));
            }
        }
        dup2(salida, STDOUT_FILENO);
        close(salida);
        // The server set: copies of the three databases, served by a server of its own.
        std::unique_ptr<test::FbServer> servidor;
        std::string prefijoServidor;
        if (test::FbServer::Available()) {
            servidor = std::make_unique<test::FbServer>();
            const fs::path datos = servidor->DataDir();
            fs::create_directories(datos / "System");
            for (const char* f : {"DEMO.fdb", "System/Config.fdb", "System/Metadatos.fdb"}) fs::copy_file(dir / f, datos / f);
            prefijoServidor = servidor->Location(datos) + "/";
        }
        company.Open();

        const std::string programa = std::string(BRL_BINARY_DIR) + "/src/payrolllib/pelvaro";
        auto correEn = [&](const std::string& prefijo, const std::string& clave, const std::string& fin,
                           const fs::path& salida) {
            auto r = os::RunChild(programa, {prefijo, "1", "SYSDBA", "-", "Bench", "EnvioCorreo", "1001",
                                             "01/01/2026", fin, salida.string()},
                                  clave + "\n");
            return r.started ? r.code : -1;
        };
        auto corre = [&](const std::string& fin, const fs::path& salida) {
            return correEn(dir.string() + "/", "masterkey", fin, salida);
        };
        double total = 1e9, inicio = 1e9, render = 1e9, xml = 1e9, zip = 1e9;
        Consumo consumoTotal, consumoInicio;
        double totalServidor = 1e9, inicioServidor = 1e9, totalAbiertas = 1e9, inicioAbiertas = 1e9;
        TbrlDATransaction tc;
        tc.SetDefaultDatabase(&config);
        auto layout = report::LoadStoredLayout(tc, "Recibo de nómina", report::FindFolder(tc, "Nómina/Formas"));
        tc.Commit();
        for (int round = 0; round < rounds; ++round) {
            fs::path out = dir / ("r" + std::to_string(round));
            fs::create_directories(out);
            ConsumoHijos();
            auto a = std::chrono::steady_clock::now();
            if (int c = corre("31/12/2026", out / "PagosNomina.pdf"); c != 0)
                throw std::runtime_error("pelvaro terminó con " + std::to_string(c));
            total = std::min(total, Seconds(a));
            const Consumo ct = ConsumoHijos();
            a = std::chrono::steady_clock::now();
            corre("01/01/2026", out / "Vacio.pdf");  // no payment: start-up, databases, one query
            inicio = std::min(inicio, Seconds(a));
            const Consumo ci = ConsumoHijos();
            // Those of the run with the least CPU.
            if (round == 0 || ct.usuario + ct.sistema < consumoTotal.usuario + consumoTotal.sistema)
                consumoTotal = ct;
            if (round == 0 || ci.usuario + ci.sistema < consumoInicio.usuario + consumoInicio.sistema) consumoInicio = ci;
            if (servidor) {
                a = std::chrono::steady_clock::now();
                if (int c = correEn(prefijoServidor, servidor->SysdbaPassword(), "31/12/2026", out / "ServidorPagos.pdf");
                    c != 0)
                    throw std::runtime_error("pelvaro (servidor) terminó con " + std::to_string(c));
                totalServidor = std::min(totalServidor, Seconds(a));
                a = std::chrono::steady_clock::now();
                correEn(prefijoServidor, servidor->SysdbaPassword(), "01/01/2026", out / "ServidorVacio.pdf");
                inicioServidor = std::min(inicioServidor, Seconds(a));

                std::vector<std::unique_ptr<TbrlDADatabase>> abiertas;
                for (const char* f : {"DEMO.fdb", "System/Config.fdb", "System/Metadatos.fdb"}) {
                    abiertas.push_back(std::make_unique<TbrlDADatabase>());
                    abiertas.back()->Params() = {"user_name=SYSDBA", "password=" + servidor->SysdbaPassword()};
                    abiertas.back()->Options().Charset = "ISO8859_1";
                    abiertas.back()->SetDatabase(servidor->Location(servidor->DataDir() / f));
                    abiertas.back()->Open();
                }
                a = std::chrono::steady_clock::now();
                if (int c = correEn(prefijoServidor, servidor->SysdbaPassword(), "31/12/2026", out / "AbiertasPagos.pdf");
                    c != 0)
                    throw std::runtime_error("pelvaro (servidor) terminó con " + std::to_string(c));
                totalAbiertas = std::min(totalAbiertas, Seconds(a));
                a = std::chrono::steady_clock::now();
                correEn(prefijoServidor, servidor->SysdbaPassword(), "01/01/2026", out / "AbiertasVacio.pdf");
                inicioAbiertas = std::min(inicioAbiertas, Seconds(a));
                for (auto& d : abiertas) d->Close();
            }

            // The parts, in this process.
            fs::path partes = dir / ("p" + std::to_string(round));
            fs::create_directories(partes);
            std::vector<std::string> archivos;
            a = std::chrono::steady_clock::now();
            TbrlDATransaction t;
            t.SetDefaultDatabase(&company);
            for (int i = 1; i <= pagos; ++i) {
                company.ExecSQL("INSERT INTO BOOKMARKS_REPORTES (REPORTE_ID, OBJETO_ID) VALUES (?, ?)",
                                {db::Value(1000 + i), db::Value(i)});
                report::RenderOptions o;
                o.searchValues["PagosNomina.Reporte_id"] = db::Value(1000 + i);
                report::Document d = report::Render(*layout, t, o);
                if (t.Active()) t.Commit();
                archivos.push_back((partes / ("p" + std::to_string(i) + ".pdf")).string());
                report::WritePdf(d, archivos.back());
                company.ExecSQL("DELETE FROM BOOKMARKS_REPORTES WHERE REPORTE_ID = ?", {db::Value(1000 + i)});
            }
            render = std::min(render, Seconds(a));
            a = std::chrono::steady_clock::now();
            {
                TbrlDATransaction reportes;
                reportes.SetDefaultDatabase(&company);
                TBrlExpCFDIPagosXML x(company, reportes, "EKU9003173C9");
                auto xs = x.ExportarXmlPagos({1001, TDateTime::FromDate(2026, 1, 1), TDateTime::FromDate(2026, 12, 31),
                                              partes.string()});
                archivos.insert(archivos.end(), xs.begin(), xs.end());
                if (reportes.Active()) reportes.Commit();
            }
            xml = std::min(xml, Seconds(a));
            a = std::chrono::steady_clock::now();
            std::string msg;
            if (!TbrlFileZipper().ZipFiles(archivos, (partes / "PagosNomina.zip").string(), msg, true))
                throw std::runtime_error(msg);
            zip = std::min(zip, Seconds(a));
        }
        const double suma = render + xml + zip;
        std::printf("payments: %d, rounds: %d (best of each)\n", pagos, rounds);
        std::printf("embedded engine (database files opened by pelvaro)\n");
        std::printf("pelvaro, one export (wall):        %7.3f s\n", total);
        std::printf("  rendering alone (%2d PDF):        %7.3f s\n", pagos, render);
        std::printf("  XML export alone (%2d files):     %7.3f s\n", pagos, xml);
        std::printf("  zipping alone:                   %7.3f s\n", zip);
        std::printf("  sum of the parts:                %7.3f s\n", suma);
        std::printf("pelvaro start-up (no payment):     %7.3f s = %.0f%% of the export (target under 25%%)\n", inicio,
                    100 * inicio / total);
        // The process's own accounting: on a virtual machine a page fault can cost many
        // microseconds, which weighs on the start-up more than its CPU work does.
        std::printf("  page faults, user and system CPU: export %ld, %.3f s, %.3f s; start-up %ld, %.3f s, %.3f s\n",
                    consumoTotal.faltas, consumoTotal.usuario, consumoTotal.sistema, consumoInicio.faltas,
                    consumoInicio.usuario, consumoInicio.sistema);
        // Exit 2 when a start-up passes its target; not judged at the small sizes.
        if (inicio >= total / 4 && !brl::bench::Breve()) rc = 2;
        if (servidor) {
            std::printf("Firebird server on 127.0.0.1 (the same databases, copies)\n");
            std::printf("pelvaro, one export (wall):        %7.3f s\n", totalServidor);
            std::printf("pelvaro start-up (no payment):     %7.3f s = %.0f%% of the export (target under 25%%)\n",
                        inicioServidor, 100 * inicioServidor / totalServidor);
            std::printf("  the databases held open by other attachments:\n");
            std::printf("pelvaro, one export (wall):        %7.3f s\n", totalAbiertas);
            std::printf("pelvaro start-up (no payment):     %7.3f s = %.0f%% of the export (target under 25%%)\n",
                        inicioAbiertas, 100 * inicioAbiertas / totalAbiertas);
            if ((inicioServidor >= totalServidor / 4 || inicioAbiertas >= totalAbiertas / 4) && !brl::bench::Breve())
                rc = 2;
        } else {
            std::printf("Firebird server: not installed, set skipped\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelvaro_export: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
