/*
 * Exports the stamped payroll CFDIs of one employee and date range as XML files. The selection
 * runs on the caller's reportes transaction, the exporter on one owned here. The constructor
 * builds the query text once; ExportarXmlPagos binds its parameters and walks the rows. Each row's
 * document is generated in a temporary folder, then moved to its final name, and a failure ends
 * the export by exception.
 */
#include "payrolllib/ExpCFDIPagosXMLLib.h"

#include "cfdi/documents/ExportadorCfdBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/OsError.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace brl {

TBrlExpCFDIPagosXML::TBrlExpCFDIPagosXML(TbrlDADatabase& company, TbrlDATransaction& reportes,
                                         const std::string& rfcEmpresa)
    : FtrnsBrelanto(std::make_unique<TbrlDATransaction>()),
      FExportadorCfd(std::make_unique<TbrlExportadorCfd>()),
      FdtstPagos(std::make_unique<TbrlDADataset>()) {
    FtrnsBrelanto->SetDefaultDatabase(&company);
    // With nowait a lock conflict fails at once instead of blocking; rec_version reads the latest
    // committed row even while another transaction is changing it.
    FtrnsBrelanto->TRParams() = {"read_committed", "rec_version", "nowait"};
    FExportadorCfd->SetTransaction(FtrnsBrelanto.get());
    FExportadorCfd->SetRfcEmpresa(rfcEmpresa);
    FdtstPagos->SetDatabase(&company);
    FdtstPagos->SetTransaction(&reportes);
    ArmaConsultaPagos();
}

// An export that threw leaves the transaction active, so it is rolled back here. An exception
// leaving a destructor would end the program, hence the empty catch.
TBrlExpCFDIPagosXML::~TBrlExpCFDIPagosXML() {
    try {
        FdtstPagos->Close();
        if (FtrnsBrelanto->Active()) FtrnsBrelanto->Rollback();
    } catch (...) {
    }
}

// Both halves of the UNION are the same select with a different join: PAGO_NOMINA_ID for the
// payment, DOCTO_INDEM_ID for its indemnity document. The filter sits outside the parentheses, so
// each parameter appears once; it finds EMPLEADO_ID through D.*.
void TBrlExpCFDIPagosXML::ArmaConsultaPagos() {
    const std::vector<std::string> uso = {"  SELECT A.USO_FOLIO_ID, A.SISTEMA, A.DOCTO_ID, A.UUID,",
                                          "    A.XML, A.FOLIO, B.SERIE, C.FECHA, D.*",
                                          "  FROM USOS_FOLIOS_FISCALES A",
                                          "  JOIN FOLIOS_FISCALES B",
                                          "  ON A.FOLIOS_FISCALES_ID = B.FOLIOS_FISCALES_ID",
                                          "  JOIN PAGOS_NOMINA C"};
    const std::vector<std::string> emp = {"  JOIN EMPLEADOS D", "  ON C.EMPLEADO_ID = D.EMPLEADO_ID"};
    std::vector<std::string> l = {"SELECT *", "FROM ("};
    l.insert(l.end(), uso.begin(), uso.end());
    l.push_back("  ON A.DOCTO_ID = C.PAGO_NOMINA_ID");
    l.insert(l.end(), emp.begin(), emp.end());
    l.push_back("UNION");
    l.insert(l.end(), uso.begin(), uso.end());
    l.push_back("  ON A.DOCTO_ID = C.DOCTO_INDEM_ID");
    l.insert(l.end(), emp.begin(), emp.end());
    l.insert(l.end(), {"     )", " WHERE EMPLEADO_ID = :EMPLEADO_ID AND", " FECHA BETWEEN :FECHA_INI AND :FECHA_FIN AND ",
                       " SISTEMA = 'NO' "});
    std::string texto;
    for (const auto& s : l) texto += s + "\n";
    FdtstPagos->SelectSQL().SetText(texto);
}

std::vector<std::string> TBrlExpCFDIPagosXML::ExportarXmlPagos(const TbrlParamsXmlPagos& p) {
    if (!FtrnsBrelanto->Active()) FtrnsBrelanto->StartTransaction();
    FdtstPagos->Close();
    FdtstPagos->ParamByName("FECHA_INI").SetValue(db::Value(p.FechaIni));
    FdtstPagos->ParamByName("FECHA_FIN").SetValue(db::Value(p.FechaFin));
    FdtstPagos->ParamByName("EMPLEADO_ID").SetValue(db::Value(p.EmpleadoId));
    FdtstPagos->Open();
    if (FdtstPagos->Eof())
        throw TbrlException("No existen comprobantes fiscales digitales con las características seleccionadas.", 108,
                            "TBrlExpCFDIPagosXML", "ValidaHayComprobantes", "");
    std::vector<std::string> escritos;
    // The failure, with what caused it nested (a file the system could not write keeps its
    // errno: no room left is a failure for now to the job).
    auto falla = [](std::exception_ptr causa = nullptr) {
        // Every path throws: a plain TbrlException 100 without a cause, otherwise the same one
        // with the cause nested. The cause is rethrown first because throw_with_nested captures
        // the exception being handled.
        const TbrlException e("Error al exportar XML de los pagos de nómina.", 100, "TBrlExpCFDIPagosXML",
                              "ExportarXmlPagos", "");
        if (!causa) throw e;
        try {
            std::rethrow_exception(causa);
        } catch (...) {
            std::throw_with_nested(e);
        }
    };
    for (; !FdtstPagos->Eof(); FdtstPagos->Next()) {
        // Two CFDIs stamped the same day get the same name: each is written apart first,
        // and a name already used gets "_2", "_3"... so no file replaces another.
        std::string aparte = (fs::path(p.Carpeta) / ".xml_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so aparte then holds the real path.
        // Inside Carpeta, the later rename stays on one file system.
        if (!mkdtemp(aparte.data())) {
            const int error = errno;
            falla(std::make_exception_ptr(os::OsError(
                "No se pudo crear una carpeta en " + p.Carpeta + ": " + std::strerror(error), error)));
        }
        std::string msg;
        std::string ruta = FExportadorCfd->GeneraArch(FdtstPagos->FieldByName("USO_FOLIO_ID").AsInteger(), aparte, msg);
        std::error_code ec;
        if (msg.find_first_not_of(" \t\r\n") != std::string::npos) {
            fs::remove_all(aparte, ec);
            falla(FExportadorCfd->UltimaFalla());
        }
        const fs::path escrito(ruta);
        fs::path destino = fs::path(p.Carpeta) / escrito.filename();
        // With A.xml and A_2.xml already there the file becomes A_3.xml. Files left by earlier
        // exports count too.
        for (int n = 2; fs::exists(destino); ++n)
            destino = fs::path(p.Carpeta) / (escrito.stem().string() + "_" + std::to_string(n) + escrito.extension().string());
        fs::rename(escrito, destino, ec);
        ec.clear();
        fs::remove_all(aparte, ec);
        // destino did not exist before the rename, so finding it now proves the move; ec by then
        // tells only about removing the temporary folder.
        if (!fs::exists(destino)) falla();
        if (ec) falla();
        escritos.push_back(destino.string());
    }
    FdtstPagos->Close();
    // Ends the exporter's transaction without keeping changes made through it.
    FtrnsBrelanto->Rollback();
    return escritos;
}

}  // namespace brl
