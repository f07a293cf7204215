/*
 * Makes one ZIP file from an employee's payments in a period. IniciarProceso checks and stores the
 * arguments, then Generar creates a private folder and runs the PDF export, the XML export and the
 * packing in that order. The steps share FEscritos: the exports add the paths they wrote, the
 * packing reads them, and the cleanup deletes those files and empties the list. When a step fails
 * the cleanup still runs, and a lack of disk space is turned into a passing failure.
 */
#include "payrolllib/EnviadorPagosNoApp.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/DatosEmpresaBrl.h"
#include "common/ExceptionBrl.h"
#include "payrolllib/BrelantoDM.h"
#include "payrolllib/ExpCFDIPagosXMLLib.h"
#include "payrolllib/FileZipperBrl.h"
#include "payrolllib/PagosNoRepFrm.h"
#include "platform/os/OsError.h"

namespace fs = std::filesystem;

namespace brl {

TbrlEmisorPagosNoApp::TbrlEmisorPagosNoApp(TBrlDataModule& ADM, std::unique_ptr<TPagosNoRepForm> AForma,
                                           std::vector<std::string> AArgs)
    : FDM(ADM), FForma(std::move(AForma)), FArgs(std::move(AArgs)) {}

// Defined here, where TPagosNoRepForm is a complete type; the unique_ptr needs that to delete the
// form.
TbrlEmisorPagosNoApp::~TbrlEmisorPagosNoApp() = default;

// Accepts both kinds of slash: "/tmp/pagos.zip" gives "/tmp/", and a bare "pagos.zip" gives an
// empty text.
std::string TbrlEmisorPagosNoApp::CarpetaTrabajo(const std::string& n) {
    std::size_t p = n.find_last_of("/\\");
    return p == std::string::npos ? std::string() : n.substr(0, p + 1);
}

std::string TbrlEmisorPagosNoApp::ArchivoZip(const std::string& n) {
    std::size_t barra = n.find_last_of("/\\");
    std::size_t punto = n.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/pagos" becomes "/a.b/pagos.zip",
    // while "/a.b/pagos.pdf" has its extension replaced and gives the same.
    if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return n + ".zip";
    return n.substr(0, punto) + ".zip";
}

void TbrlEmisorPagosNoApp::IniciarProceso() {
    try {
        if (FArgs.size() < 11) throw std::invalid_argument("faltan parámetros");
        std::size_t fin = 0;
        FEmpleadoId = std::stoi(FArgs[7], &fin);
        // stoi stops at the first character that isn't a digit: "12x" would pass as 12, but fin is
        // 2 and the length 3, so it is refused.
        if (fin != FArgs[7].size()) throw std::invalid_argument(FArgs[7]);
        auto ini = TDateTime::ParseDateTime(FArgs[8]);
        auto fi = TDateTime::ParseDateTime(FArgs[9]);
        if (!ini || !fi || FArgs[10].empty()) throw std::invalid_argument("fecha");
        FFechaIni = *ini;
        FFechaFin = *fi;
        FNombreArchivo = FArgs[10];
    } catch (const std::exception&) {
        // Every parsing error ends in this one message, before anything has been written.
        throw std::runtime_error("Error al leer los parámetros.");
    }
    Generar();
}

void TbrlEmisorPagosNoApp::Generar() {
    fs::path trabajo = CarpetaTrabajo(FNombreArchivo);
    if (trabajo.empty()) trabajo = ".";
    std::error_code ec;
    // The result in ec is not checked: if the folder could not be made, mkdtemp fails next and
    // reports it.
    if (!fs::exists(trabajo)) fs::create_directory(trabajo, ec);
    // No room left in the folder (the disk's or the user's quota) is a failure for now: it
    // may be freed before the job's retry. Its text names that and what failed.
    const auto sinEspacio = [&trabajo] {
        // To be called only inside a catch block: it examines the exception being handled, and a
        // bare throw without one would terminate the process. Errors other than lack of space go
        // on unchanged.
        const int error = os::NoSpaceIn(std::current_exception());
        if (!error) throw;
        std::string que;
        try {
            throw;
        } catch (const std::exception& e) {
            que = e.what();
        }
        throw TbrlException("No hay espacio para los pagos de nómina en la carpeta \"" + trabajo.string() + "\" (" +
                                std::strerror(error) + "): " + que,
                            kCodigoFallaPasajera, "TbrlEmisorPagosNoApp", "Generar", "");
    };
    // The job's own folder: nothing of anybody else is packed or removed.
    std::string plantilla = (trabajo / ".pelvaro_XXXXXX").string();
    // mkdtemp writes the unique name over the X's, so it needs a modifiable buffer, and plantilla
    // holds the real path afterwards.
    if (!mkdtemp(plantilla.data())) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        try {
            // Thrown and caught on the spot so that sinEspacio has a current exception to examine.
            throw os::OsError("No se pudo crear la carpeta de trabajo en \"" + trabajo.string() + "\": " +
                                  std::strerror(error) + ".",
                              error);
        } catch (...) {
            sinEspacio();
        }
    }
    const std::string carpeta = plantilla;
    try {
        ExportarPdf(carpeta);
        ExportarXml(carpeta);
        ComprimirArchivos(carpeta);
    } catch (...) {
        // Runs before the rethrow. If ComprimirArchivos has already cleaned up, the list is empty
        // and this does no harm.
        EliminarArchivosEscritos(carpeta);
        sinEspacio();
    }
}

std::vector<std::string> TbrlEmisorPagosNoApp::ExportarPdf(const std::string& carpeta) {
    TbrlParamsPdfPagos p;
    p.EmpleadoId = FEmpleadoId;
    p.FechaIni = FFechaIni;
    p.FechaFin = FFechaFin;
    // Keeps the output's file name but places it in the private folder.
    p.Archivo = (fs::path(carpeta) / fs::path(FNombreArchivo).filename()).string();
    try {
        auto r = FForma->Imprimir(p);
        FEscritos.insert(FEscritos.end(), r.begin(), r.end());
        return r;
    } catch (...) {
        // A payslip written before the failure is one of ours too.
        for (const auto& e : fs::directory_iterator(carpeta))
            if (e.path().extension() == ".pdf") FEscritos.push_back(e.path().string());
        throw;
    }
}

std::vector<std::string> TbrlEmisorPagosNoApp::ExportarXml(const std::string& carpeta) {
    const std::string rfc = FDM.DatosEmpresa() ? FDM.DatosEmpresa()->Rfc() : std::string();
    TBrlExpCFDIPagosXML exportador(FDM.dtbsBrelanto, FDM.trnsReportes, rfc);
    TbrlParamsXmlPagos p{FEmpleadoId, FFechaIni, FFechaFin, carpeta};
    try {
        auto r = exportador.ExportarXmlPagos(p);
        FEscritos.insert(FEscritos.end(), r.begin(), r.end());
        return r;
    } catch (const TbrlException& e) {
        for (const auto& f : fs::directory_iterator(carpeta))
            if (f.path().extension() == ".xml") FEscritos.push_back(f.path().string());
        // Code 108 doesn't stop the job: the packing goes on with what FEscritos holds, the PDFs
        // alone if no XML was written.
        if (e.CodigoError() == 108) return {};
        throw;
    }
}

void TbrlEmisorPagosNoApp::ComprimirArchivos(const std::string& carpeta) {
    std::string msg;
    bool ok = false;
    int sistema = 0;
    {
        // The zipper reads name=path lines: a plain path holding "=" would be cut at it.
        std::vector<std::string> lineas;
        for (std::size_t i = 0; i < FEscritos.size(); ++i) lineas.push_back(std::to_string(i + 1) + "=" + FEscritos[i]);
        // The inner block ends the zipper's life before the files it read are deleted, so its
        // error number is copied out first.
        TbrlFileZipper zipper;
        ok = zipper.ZipFiles(lineas, ArchivoZip(FNombreArchivo), msg, true);
        sistema = zipper.ErrorSistema();
    }
    // Done before the result is looked at, so success and failure both leave the folder clear.
    EliminarArchivosEscritos(carpeta);
    // Keeps the system's error number, by which sinEspacio can recognise a full disk; a plain
    // runtime_error carries none.
    if (!ok && sistema) throw os::OsError(msg, sistema);
    if (!ok) throw std::runtime_error(msg);
}

// Uses the non-throwing remove, as it also runs while another failure is being handled; a file
// already gone is no error.
void TbrlEmisorPagosNoApp::EliminarArchivosEscritos(const std::string& carpeta) {
    std::error_code ec;
    for (const auto& f : FEscritos) fs::remove(f, ec);
    FEscritos.clear();
    fs::remove(carpeta, ec);  // only when empty: what others put there stays
}

}  // namespace brl
