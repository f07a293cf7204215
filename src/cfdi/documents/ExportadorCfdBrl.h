#pragma once
// Writes the stamped XML of one stored CFDI (a row of USOS_FOLIOS_FISCALES) to a file
// whose name tells the issuer, the kind of document, its folio or period, its date and,
// for payroll, the employee. The stored text is written unchanged, line by line, as
// UTF-8 with a byte-order mark and CR LF line ends.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/DADatasetBrl.h"

namespace brl {

class TbrlDATransaction;

class TbrlExportadorCfd {
public:
    TbrlExportadorCfd();
    ~TbrlExportadorCfd();
    TbrlExportadorCfd(const TbrlExportadorCfd&) = delete;
    TbrlExportadorCfd& operator=(const TbrlExportadorCfd&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    // A transaction without default database raises "Error en TbrlExportadorCfd: La base
    // de datos no se ha asignado a la transacción.".
    void SetTransaction(TbrlDATransaction* Value);
    const std::string& RfcEmpresa() const { return FRfcEmpresa; }
    // Stored without hyphens and blanks.
    void SetRfcEmpresa(const std::string& Value);

    // The full path of the file written into Folder; on any failure an empty path and
    // MsgError "Error al generar el archivo en formato XML: " + the reason. Never raises.
    // Name parts taken from the data cannot leave Folder.
    std::string GeneraArch(int UsoFolioId, const std::string& Folder, std::string& MsgError);
    // The same into a new private folder under the system's temporary folder.
    std::string GeneraArchTemp(int UsoFolioId, std::string& MsgError);

    // The export folder remembered for the current company (machine-wide XML settings),
    // empty when none; SalvaCarpetaDefault remembers one.
    std::string GetCarpetaDefault();
    void SalvaCarpetaDefault(const std::string& Carpeta);
    // Asks for the folder (proposing the remembered one); a chosen folder is remembered.
    bool PreguntaCarpeta(std::string& Carpeta);
    // Asks for a folder, writes the document into it and says how it went.
    void ExportaCfd(int UsoFolioId);

    // The name the last load built.
    const std::string& NombreArchivo() const { return FNombreArchivo; }
    // The failure of the last GeneraArch that failed, as it was raised (null when it did
    // not fail): a file the system could not write carries its errno (os::OsError).
    std::exception_ptr UltimaFalla() const { return FUltimaFalla; }

private:
    void Carga(int UsoFolioId);
    bool Busca(const std::vector<std::string>& Sql, const std::string& Param, int Valor);
    void Escribe(const std::string& Folder, const std::string& Ruta);

    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDADataset> FdtstFolios;
    std::unique_ptr<TbrlDADataset> FdtstTipoDocto;
    std::string FRfcEmpresa;
    std::vector<std::string> FLineas;
    std::string FNombreArchivo;
    std::exception_ptr FUltimaFalla;
};

// A file-name part from data with path separators, "..", NUL and control characters
// replaced by "_".
std::string ParteNombreArchivoSegura(const std::string& Parte);

}  // namespace brl
