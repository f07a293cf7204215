#pragma once
// Writes the stamped payroll CFDI of one employee and one period (payments and their
// indemnity documents, from USOS_FOLIOS_FISCALES) as XML files into a folder.
#include <memory>
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDADataset;
class TbrlExportadorCfd;

struct TbrlParamsXmlPagos {
    int EmpleadoId = 0;
    TDateTime FechaIni, FechaFin;
    std::string Carpeta;
};

class TBrlExpCFDIPagosXML {
public:
    // company: the company database; reportes: the transaction of the selection;
    // rfcEmpresa: the company's RFC (names the files).
    TBrlExpCFDIPagosXML(TbrlDADatabase& company, TbrlDATransaction& reportes, const std::string& rfcEmpresa);
    ~TBrlExpCFDIPagosXML();

    // Raises TbrlException 108 when nothing matches, 100 when a file cannot be written.
    // Answers the paths written.
    std::vector<std::string> ExportarXmlPagos(const TbrlParamsXmlPagos& AParams);

private:
    void ArmaConsultaPagos();

    std::unique_ptr<TbrlDATransaction> FtrnsBrelanto;
    std::unique_ptr<TbrlExportadorCfd> FExportadorCfd;
    std::unique_ptr<TbrlDADataset> FdtstPagos;
};

}  // namespace brl
