// report-render: renders a layout (a file, or a name stored in a configuration
// database) with its pipelines on a company database to a PDF, HTML or XLSX file.
// Layout code has the system's report functions.
//
//   report-render (--layout FILE | --config CONFIG.fdb --name NAME [--folder A/B])
//                 --company COMPANY.fdb --out FILE [--device DEVICE]
//                 [--param NAME=VALUE]... [--search NAME=VALUE]...
//
// DEVICE: "PDF Archivo", "HTML Archivo", "XLSX Reporte Archivo", "XLSX Datos Archivo"
// or pdf, html, xlsx, xlsx-datos; by default the output's extension decides. Values:
// whole numbers, decimals, dd/mm/yyyy dates, otherwise text. Exit code 0 when
// written, 1 on an error (message on stderr), 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/report/Devices.h"
#include "platform/report/Render.h"
#include "platform/report/Repository.h"
#include "reports/FuncionesRBBrl.h"

using namespace brl;

namespace {

int Usage(const char* msg) {
    std::fprintf(stderr, "report-render: %s\n", msg);
    std::fprintf(stderr,
                 "use: report-render (--layout FILE | --config DB --name NAME [--folder A/B]) --company DB --out FILE "
                 "[--device D] [--param N=V]... [--search N=V]...\n");
    return 2;
}

db::Value ParseValue(const std::string& s) {
    if (!s.empty() && s.find_first_not_of("-0123456789") == std::string::npos && s != "-") {
        try {
            return db::Value(static_cast<long long>(std::stoll(s)));
        } catch (...) {
        }
    }
    if (auto d = db::Decimal::Parse(s)) return db::Value(*d);
    if (auto d = TDateTime::ParseDate(s)) return db::Value::Date(*d);
    return db::Value(s);
}

std::string DeviceFor(const std::string& device, const std::string& out) {
    if (device == "pdf") return report::kDevicePdf;
    if (device == "html") return report::kDeviceHtml;
    if (device == "xlsx") return report::kDeviceXlsxReport;
    if (device == "xlsx-datos") return report::kDeviceXlsxData;
    if (!device.empty()) return device;
    auto dot = out.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : out.substr(dot);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".html" || ext == ".htm") return report::kDeviceHtml;
    if (ext == ".xlsx") return report::kDeviceXlsxReport;
    return report::kDevicePdf;
}

}  // namespace

int main(int argc, char** argv) {
    std::string layoutFile, configDb, name, folder, companyDb, out, device;
    report::RenderOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return Usage(("falta el valor de " + a).c_str());
        std::string v = argv[++i];
        if (a == "--layout") layoutFile = v;
        else if (a == "--config") configDb = v;
        else if (a == "--name") name = v;
        else if (a == "--folder") folder = v;
        else if (a == "--company") companyDb = v;
        else if (a == "--out") out = v;
        else if (a == "--device") device = v;
        else if (a == "--param" || a == "--search") {
            auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) return Usage(("valor sin nombre: " + v).c_str());
            auto& map = a == "--param" ? options.params : options.searchValues;
            map[v.substr(0, eq)] = ParseValue(v.substr(eq + 1));
        } else {
            return Usage(("opción desconocida: " + a).c_str());
        }
    }
    if (layoutFile.empty() == (configDb.empty() || name.empty())) return Usage("indique --layout o --config y --name");
    if (companyDb.empty() || out.empty()) return Usage("faltan --company o --out");
    try {
        report::EnsureGuiApplication();
        // The system's report functions, as the programs that print have them.
        reports::RegistraFuncionesRB(report::FunctionRegistry::Global());
        std::unique_ptr<report::Layout> layout;
        db::Connection config;
        db::Transaction configTr;
        if (!layoutFile.empty()) {
            layout = report::LoadLayoutFile(layoutFile);
        } else {
            config.SetDatabase(configDb);
            config.Params() = {"user_name=SYSDBA"};
            config.Open();
            configTr.SetDefaultConnection(&config);
            int folderId = -1;
            if (!folder.empty()) {
                folderId = report::FindFolder(configTr, folder);
                if (folderId < 0) throw report::ReportError("La carpeta \"" + folder + "\" no existe.");
            }
            layout = report::LoadStoredLayout(configTr, name, folderId);
            configTr.Rollback();
        }
        db::Connection company;
        company.SetDatabase(companyDb);
        company.Params() = {"user_name=SYSDBA"};
        company.Open();
        db::Transaction tr;
        tr.SetDefaultConnection(&company);
        tr.Params() = {"read", "read_committed", "rec_version", "nowait"};
        tr.SetIsolationLevel(db::IsolationLevel::Custom);
        report::Document doc = report::Render(*layout, tr, options);
        if (tr.Active()) tr.Rollback();
        report::WriteToFileDevice(DeviceFor(device, out), doc, out);
        for (const auto& w : doc.warnings) std::fprintf(stderr, "aviso: %s\n", w.c_str());
        std::printf("%zu\n", doc.pages.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
