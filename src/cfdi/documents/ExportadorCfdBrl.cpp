/*
 * Exports one stored CFDI to an XML file whose name is worked out from the database. GeneraArch is
 * the centre: Carga reads the row, splits the XML into FLineas and builds FNombreArchivo, then
 * Escribe writes those lines under that name. GeneraArchTemp wraps it with a temporary folder of
 * its own. Transaction and company RFC must be set beforehand. One dataset holds the folio row,
 * while the other is reused for every lookup through Busca, so a lookup's fields have to be read
 * before the next one. Failures are raised as exceptions inside and become a message at the public
 * methods.
 */
#include "cfdi/documents/ExportadorCfdBrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"
#include "platform/os/OsError.h"

namespace brl {

namespace {

const char* const kPrefijoError = "Error al generar el archivo en formato XML: ";

// A new hidden file in the folder, opened for writing. Created with mode 0666 so that
// the process's umask decides who may read it, as for any file the program writes.
int CreaTemporal(const std::string& Folder, std::string& Ruta) {
    static const char kDigitos[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device azar;
    // The name is ".cfd-" and 12 characters out of 36. A hundred attempts are far more than chance
    // collisions should need, and they keep the loop finite.
    for (int intento = 0; intento < 100; ++intento) {
        std::string nombre = ".cfd-";
        for (int i = 0; i < 12; ++i) nombre += kDigitos[azar() % 36];
        Ruta = (std::filesystem::path(Folder) / nombre).string();
        // O_EXCL makes the call fail when the name exists, so a file or link already there is
        // never opened. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        int fd = ::open(Ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        // Another name helps only against a collision; a missing folder or a lack of rights would
        // fail the same way each time.
        if (errno != EEXIST) break;
    }
    // Saved at once, because building the message may change errno.
    const int error = errno;
    throw os::OsError("No se pudo crear el archivo en " + Folder + ": " + std::strerror(error), error);
}

// Drops hyphens and spaces and nothing else: "ABC-010203 XY9" becomes "ABC010203XY9". Tabs and
// letter case are left alone.
std::string SinGuionesNiBlancos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '-' && c != ' ') r += c;
    return r;
}

// An unknown letter gives an empty text, and the file name then simply lacks that word.
std::string NombreTipoConstancia(const std::string& t) {
    if (t == "A") return "Arrendamiento";
    if (t == "S") return "Honorarios";
    if (t == "D") return "Dividendos";
    if (t == "E") return "Enajenación de bienes inmuebles";
    if (t == "Q") return "Adquisición de bienes";
    if (t == "R") return "Remanente distribuible";
    if (t == "P") return "Pagos a extranjeros";
    return std::string();
}

}  // namespace

std::string ParteNombreArchivoSegura(const std::string& Parte) {
    std::string r;
    for (char c : Parte) {
        // The unsigned copy matters: where char is signed, the bytes of accented UTF-8 letters are
        // negative and would count as below 0x20. With it "Devolución" passes unchanged.
        unsigned char u = static_cast<unsigned char>(c);
        r += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // Runs after the separators are replaced. "a/../b" is first "a_.._b" and then "a____b"; "..."
    // ends as "__.". Single dots stay, and the loop ends because the replacement contains no dot.
    size_t p;
    while ((p = r.find("..")) != std::string::npos) r.replace(p, 2, "__");
    return r;
}

TbrlExportadorCfd::TbrlExportadorCfd()
    : FdtstFolios(std::make_unique<TbrlDADataset>()), FdtstTipoDocto(std::make_unique<TbrlDADataset>()) {
    // This query stays the same for the object's life and just its parameter changes; the other
    // dataset gets its text in Busca. The inner join means that a use without its folio series row
    // counts as not found.
    FdtstFolios->SelectSQL() << "SELECT A.FOLIO, A.FECHA, A.SISTEMA, A.DOCTO_ID, A.XML, B.SERIE"
                             << "FROM USOS_FOLIOS_FISCALES A"
                             << "JOIN FOLIOS_FISCALES B"
                             << "ON A.FOLIOS_FISCALES_ID = B.FOLIOS_FISCALES_ID"
                             << "WHERE A.USO_FOLIO_ID = :USO_FOLIO_ID";
}

TbrlExportadorCfd::~TbrlExportadorCfd() {
    FTransaction = nullptr;
    for (db::Query* q : {static_cast<db::Query*>(FdtstFolios.get()), static_cast<db::Query*>(FdtstTipoDocto.get())}) {
        // An exception leaving a destructor would end the program, so a failed close is swallowed
        // and the second dataset still gets its turn.
        try {
            q->Close();
        } catch (...) {
        }
    }
}

void TbrlExportadorCfd::SetTransaction(TbrlDATransaction* Value) {
    // Both datasets are closed before they change transaction, so no cursor stays open across the
    // switch.
    for (TbrlDADataset* d : {FdtstFolios.get(), FdtstTipoDocto.get()}) {
        d->Close();
        d->SetTransaction(Value);
    }
    FTransaction = Value;
    // Null is accepted and detaches the datasets; there is then no database to take over.
    if (!Value) return;
    if (!Value->DefaultDatabase())
        throw std::runtime_error("Error en TbrlExportadorCfd: La base de datos no se ha asignado a la transacción.");
    for (TbrlDADataset* d : {FdtstFolios.get(), FdtstTipoDocto.get()}) d->SetDatabase(Value->DefaultDatabase());
}

void TbrlExportadorCfd::SetRfcEmpresa(const std::string& Value) { FRfcEmpresa = SinGuionesNiBlancos(Value); }

// Runs a one-parameter query on the shared lookup dataset and tells whether it found a row. The
// dataset stays open on the first row, which is where the caller reads its fields; the next call
// closes it and replaces the text.
bool TbrlExportadorCfd::Busca(const std::vector<std::string>& Sql, const std::string& Param, int Valor) {
    TbrlDADataset& d = *FdtstTipoDocto;
    d.Close();
    d.SelectSQL().Clear();
    for (const std::string& l : Sql) d.SelectSQL() << l;
    // The parameter can be looked up only after the new text is in place, since its name comes
    // from there.
    d.ParamByName(Param).SetAsInteger(Valor);
    d.Open();
    return !d.Eof();
}

void TbrlExportadorCfd::Carga(int UsoFolioId) {
    if (FRfcEmpresa.empty()) throw std::runtime_error("Error en TbrlExportadorCfd: No se ha asignado el RFC de la empresa.");
    // Cleared before anything is read, so that a failed load does not leave the previous
    // document's name and lines behind.
    FNombreArchivo.clear();
    FLineas.clear();
    TbrlDADataset& f = *FdtstFolios;
    // Declared before the query is opened, so its scope covers all the returns and throws below.
    TbrlCierraAlSalir cf{f};
    f.Close();
    f.ParamByName("USO_FOLIO_ID").SetAsInteger(UsoFolioId);
    f.Open();
    if (f.Eof()) throw std::runtime_error("Error en TbrlExportadorCfd: No existe el UsoFolioId.");
    const int doctoId = f.FieldByName("DOCTO_ID").AsInteger();
    const TDateTime fecha = f.FieldByName("FECHA").AsDateTime();
    const std::string sistema = os::Trim(f.FieldByName("SISTEMA").AsString());
    std::string xml = LeeCampoUtf8(f.FieldByName("XML"));
    // Escribe puts its own byte-order mark in front; a stored one left here would appear twice.
    if (xml.rfind("\xEF\xBB\xBF", 0) == 0) xml.erase(0, 3);
    size_t inicio = 0;
    // Splits at LF and drops one CR before it. "a\r\nb\n" gives "a" and "b": the last round starts
    // at 5, the size of the text, finds nothing and stops without adding an empty line. Blank
    // lines in the middle are kept, and so is a last line without LF.
    while (inicio <= xml.size()) {
        size_t fin = xml.find('\n', inicio);
        std::string linea = xml.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        if (fin == std::string::npos) {
            if (!linea.empty()) FLineas.push_back(linea);
            break;
        }
        FLineas.push_back(linea);
        inicio = fin + 1;
    }
    std::string serie = f.FieldByName("SERIE").AsString();
    // The series "@" stands for no series, so the folio appears in the name without a prefix.
    if (serie == "@") serie.clear();
    const std::string folio = serie + DesjustificaFolio(f.FieldByName("FOLIO").AsString());
    const std::string dia = fecha.Format("yyyymmdd");

    TbrlDADataset& d = *FdtstTipoDocto;
    TbrlCierraAlSalir cd{d};
    std::string tipo;
    // Reads from whichever row the latest Busca found, so it is valid only after a call that
    // returned true.
    auto campo = [&](const char* c) { return d.FieldByName(c).AsString(); };
    if (sistema == "VE" || sistema == "PV") {
        const bool ve = sistema == "VE";
        if (!Busca({"SELECT TIPO_DOCTO", ve ? "FROM DOCTOS_VE" : "FROM DOCTOS_PV",
                    ve ? "WHERE DOCTO_VE_ID = :DOCTO_ID" : "WHERE DOCTO_PV_ID = :DOCTO_ID"},
                   "DOCTO_ID", doctoId)) {
            // A document whose row is gone can still be exported, under the neutral word "Docto".
            tipo = "Docto";
        } else {
            std::string t = campo("TIPO_DOCTO");
            // The letter is read together with the system: "D" is a return in VE but falls to
            // "Error" in PV, where a return is "C". The comparison is case-sensitive, and "p"
            // counts just in PV. "Error" here is a word in the file name and stops nothing.
            if (t == "F")
                tipo = "Factura";
            else if ((sistema == "VE" && t == "D") || (sistema == "PV" && t == "C"))
                tipo = "Devolución de ventas";
            else if (sistema == "PV" && t == "p")
                tipo = "Recibo de pago";
            else
                tipo = "Error";
        }
    } else if (sistema == "CC") {
        if (!Busca({"SELECT B.NOMBRE_ABREV", "FROM DOCTOS_CC A", "JOIN CONCEPTOS_CC B",
                    "ON A.CONCEPTO_CC_ID = B.CONCEPTO_CC_ID", "WHERE A.DOCTO_CC_ID = :DOCTO_ID"},
                   "DOCTO_ID", doctoId)) {
            tipo = "Docto";
        } else {
            tipo = campo("NOMBRE_ABREV");
            // Blanks inside the concept's short name become underscores, so "Nota cargo" gives
            // "Nota_cargo".
            for (char& c : tipo)
                if (c == ' ') c = '_';
        }
    } else if (sistema == "NO") {
        tipo = "Pago de nómina";
        std::string rfc, tipoNom, cancelacion;
        bool cancelado = false;
        const std::vector<std::string> pagos = {"SELECT B.RFC, A.TIPO_NOM", "FROM PAGOS_NOMINA A", "JOIN EMPLEADOS B",
                                                "ON A.EMPLEADO_ID = B.EMPLEADO_ID"};
        const std::vector<std::string> cancelados = {"SELECT B.RFC, A.TIPO_NOM, A.PAGO_NOMINA_CANCELADO_ID",
                                                     "FROM PAGOS_NOMINA_CANCELADOS A", "JOIN EMPLEADOS B",
                                                     "ON A.EMPLEADO_ID = B.EMPLEADO_ID"};
        // Takes the list by value, so adding the WHERE line leaves the shared SELECT as it was for
        // the second search.
        auto con = [](std::vector<std::string> v, const std::string& w) {
            v.push_back(w);
            return v;
        };
        // The same id is tried as a payment, a severance document, their cancelled counterparts
        // and at last a travel expense. The first hit wins, so changing the order could change the
        // name of a document whose id occurs in more than one table.
        if (Busca(con(pagos, "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID"), "PAGO_NOMINA_ID", doctoId)) {
            rfc = campo("RFC");
            tipoNom = campo("TIPO_NOM");
        } else if (Busca(con(pagos, "WHERE A.DOCTO_INDEM_ID = :DOCTO_INDEM_ID"), "DOCTO_INDEM_ID", doctoId)) {
            rfc = campo("RFC");
            // Found through the severance document, the row's own TIPO_NOM is ignored in favour of
            // a fixed "I".
            tipoNom = "I";
        } else if (Busca(con(cancelados, "WHERE A.PAGO_NOMINA_CANCELADO_ID = :PAGO_NOMINA_CANCELADO_ID"),
                         "PAGO_NOMINA_CANCELADO_ID", doctoId)) {
            rfc = campo("RFC");
            tipoNom = campo("TIPO_NOM");
            cancelado = true;
            cancelacion = campo("PAGO_NOMINA_CANCELADO_ID");
        } else if (Busca(con(cancelados, "WHERE A.DOCTO_INDEM_ID = :DOCTO_INDEM_ID"), "DOCTO_INDEM_ID", doctoId)) {
            rfc = campo("RFC");
            tipoNom = "I";
            cancelado = true;
            cancelacion = campo("PAGO_NOMINA_CANCELADO_ID");
        } else if (Busca({"SELECT B.RFC, CASE WHEN A.VIATICO_NO_ID = :VIATICO_NO_ID THEN 'Entregas' ELSE "
                          "'Comprobaciones' END AS TIPO_NOM ",
                          "FROM VIATICOS_NO A ", "JOIN EMPLEADOS B ", "ON A.EMPLEADO_ID = B.EMPLEADO_ID ",
                          "WHERE A.VIATICO_NO_ID = :VIATICO_NO_ID ", "OR A.DOCTO_COMPROBACIONES_ID = :VIATICO_NO_ID"},
                         "VIATICO_NO_ID", doctoId)) {
            tipo = "Viático";
            rfc = campo("RFC");
            // The two literals of the CASE differ in length, and a database may pad the shorter
            // one with blanks that do not belong in a file name.
            tipoNom = os::Trim(campo("TIPO_NOM"));
        } else {
            // With no match anywhere the document is named as cancelled, without type, employee or
            // cancellation id.
            cancelado = true;
        }
        rfc = SinGuionesNiBlancos(rfc);
        FNombreArchivo = FRfcEmpresa + "_" + tipo + "_" + dia;
        // Optional parts bring their own underscore, so a missing one leaves no gap. Type "I",
        // employee RFC "X" and cancellation 57 add "_I_X_cancelado_57" after the date.
        if (!tipoNom.empty()) FNombreArchivo += "_" + tipoNom;
        if (!rfc.empty()) FNombreArchivo += "_" + rfc;
        if (cancelado) {
            FNombreArchivo += "_cancelado";
            if (!cancelacion.empty()) FNombreArchivo += "_" + cancelacion;
        }
        FNombreArchivo = ParteNombreArchivoSegura(FNombreArchivo) + ".xml";
        return;
    } else if (sistema == "CP") {
        std::string periodo, rfc;
        // Holds when the certificate row is missing. Period and RFC are then empty but their
        // underscores remain, so a company "ABC" gives "ABC_Docto__.xml".
        tipo = "Docto";
        if (Busca({"SELECT A.TIPO_CONSTANCIA, A.FECHA_INICIAL, A.FECHA_FINAL, B.RFC_CURP", "FROM CONSTANCIAS_RET A",
                   "JOIN PROVEEDORES B", "ON A.PROVEEDOR_ID = B.PROVEEDOR_ID", "WHERE A.CONSTANCIA_RET_ID = :DOCTO_ID"},
                  "DOCTO_ID", doctoId)) {
            tipo = "Constancia retenciones_" + NombreTipoConstancia(campo("TIPO_CONSTANCIA"));
            rfc = campo("RFC_CURP");
            periodo = DescPeriodoMeses(d.FieldByName("FECHA_INICIAL").AsDateTime(), d.FieldByName("FECHA_FINAL").AsDateTime());
        }
        FNombreArchivo = ParteNombreArchivoSegura(FRfcEmpresa + "_" + tipo + "_" + periodo + "_" + rfc) + ".xml";
        return;
    } else if (sistema == "TR") {
        tipo = "Traslado";
    } else if (sistema == "RP") {
        tipo = "Recibo de pago";
    } else {
        throw std::runtime_error("Error en TbrlExportadorCfd: El Cfd es de un sistema desconocido.");
    }
    // Shared by the systems that did not return above. Company "ABC", an invoice and folio "A12"
    // give "ABC_Factura_A12_", then the date and ".xml". The cleaning covers the whole name,
    // because series, folio and concept come from the data.
    FNombreArchivo = ParteNombreArchivoSegura(FRfcEmpresa + "_" + tipo + "_" + folio + "_" + dia) + ".xml";
}

void TbrlExportadorCfd::Escribe(const std::string& Folder, const std::string& Ruta) {
    std::string plantilla;
    // Written under a temporary name in the target folder, so the rename below stays on one file
    // system and nobody sees a half-written file under the final name.
    int fd = CreaTemporal(Folder, plantilla);
    std::string datos = "\xEF\xBB\xBF";
    for (const std::string& l : FLineas) datos += l + "\r\n";
    const char* p = datos.data();
    size_t resto = datos.size();
    int error = 0;
    // write may take fewer bytes than asked, so pointer and remainder move on by what it accepted.
    // An interrupted call is repeated, and any other error ends the loop.
    while (resto > 0) {
        ssize_t n = ::write(fd, p, resto);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        p += n;
        resto -= static_cast<size_t>(n);
    }
    // Closed in every case, but an earlier write error keeps precedence. A failure that shows up
    // only at close also counts and prevents the rename.
    if (::close(fd) != 0 && !error) error = errno;
    // On success this replaces a file that already has the same name.
    if (!error && std::rename(plantilla.c_str(), Ruta.c_str()) != 0) error = errno;
    if (error) {
        // Reached after a failed write, close or rename; the temporary file must not stay behind.
        // The code was saved in error, as this call may change errno.
        std::remove(plantilla.c_str());
        throw os::OsError("No se pudo escribir el archivo " + Ruta + ": " + std::strerror(error), error);
    }
}

std::string TbrlExportadorCfd::GeneraArch(int UsoFolioId, const std::string& Folder, std::string& MsgError) {
    MsgError.clear();
    FUltimaFalla = nullptr;
    try {
        Carga(UsoFolioId);
        std::string carpeta = Folder;
        // Adds the separator where it is missing, since the path is put together as plain text.
        if (carpeta.empty() || carpeta.back() != '/') carpeta += '/';
        std::string ruta = carpeta + FNombreArchivo;
        Escribe(carpeta, ruta);
        return ruta;
    } catch (const std::exception& e) {
        MsgError = std::string(kPrefijoError) + e.what();
        // Keeps the exception with its original type, so a caller can rethrow it and tell an
        // os::OsError from other failures, which the message alone does not allow.
        FUltimaFalla = std::current_exception();
        return std::string();
    }
}

std::string TbrlExportadorCfd::GeneraArchTemp(int UsoFolioId, std::string& MsgError) {
    std::string plantilla;
    try {
        // mkdtemp overwrites the six X in place, which is why it gets the string's own buffer and
        // why plantilla names the real folder afterwards.
        plantilla = (std::filesystem::temp_directory_path() / "cfd-XXXXXX").string();
    } catch (const std::exception& e) {
        MsgError = std::string(kPrefijoError) + e.what();
        return std::string();
    }
    if (!mkdtemp(plantilla.data())) {
        // Copied before the message is assembled, which could disturb errno.
        const std::string causa = std::strerror(errno);
        MsgError = kPrefijoError;
        MsgError += "No se pudo crear la carpeta temporal: " + causa;
        return std::string();
    }
    std::string ruta = GeneraArch(UsoFolioId, plantilla, MsgError);
    // rmdir removes just an empty folder, which it is once Escribe has deleted its temporary file.
    // After a success, folder and file remain for the caller to delete.
    if (ruta.empty()) rmdir(plantilla.c_str());
    return ruta;
}

}  // namespace brl
