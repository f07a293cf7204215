#pragma once
// The payroll-payment export job: for one employee and one period, one PDF payslip per
// payment and the stamped CFDI XML of those payments, packed into one ZIP file beside
// the output path. The files are written in a private folder the job creates inside
// the output's folder and removes afterwards, so only the ZIP file stays.
#include <memory>
#include <string>
#include <vector>

#include "payrolllib/ProcesoLibreriaBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TBrlDataModule;
class TPagosNoRepForm;

class TbrlEmisorPagosNoApp : public IbrlProcesoLibreria {
public:
    // The job owns the form. AArgs: the command line (position 0 the program).
    TbrlEmisorPagosNoApp(TBrlDataModule& ADM, std::unique_ptr<TPagosNoRepForm> AForma, std::vector<std::string> AArgs);
    ~TbrlEmisorPagosNoApp() override;

    // Arguments 7 to 10; any of them missing or malformed: "Error al leer los parámetros.".
    void IniciarProceso() override;
    void Generar();

    // Work folder (with its last delimiter) and ZIP file of an output path.
    static std::string CarpetaTrabajo(const std::string& ANombreArchivo);
    static std::string ArchivoZip(const std::string& ANombreArchivo);

private:
    std::vector<std::string> ExportarPdf(const std::string& carpeta);
    std::vector<std::string> ExportarXml(const std::string& carpeta);
    void ComprimirArchivos(const std::string& carpeta);
    void EliminarArchivosEscritos(const std::string& carpeta);

    TBrlDataModule& FDM;
    std::unique_ptr<TPagosNoRepForm> FForma;
    std::vector<std::string> FArgs;
    TDateTime FFechaIni, FFechaFin;
    int FEmpleadoId = 0;
    std::string FNombreArchivo;
    std::vector<std::string> FEscritos;
};

}  // namespace brl
