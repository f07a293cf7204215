// cfdi-fill: generates the sealed CFDI of one document of a company database and prints
// its XML, for the tests and the demo.
//   cfdi-fill [options] DATABASE SYSTEM DOCTO_ID VERSION CER_FILE KEY_FILE
// The key's password is read from standard input (first line), or from the file of
// --password-file FILE; it is never an argument.
//   --demo-stamp  adds a stamp marked as a demo stamp, sealed with the same key (a real
//                 stamp is a certified provider's job)
//   --store       also stores the stamped XML in USOS_FOLIOS_FISCALES (implies --demo-stamp)
// Exit codes: 0 done, 1 a failure (message on standard error), 2 wrong usage.
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "platform/os/DateTime.h"

namespace {

using namespace brl;

// Returns the wrong-usage exit code, so that main can print the help and end in one statement.
int Uso() {
    std::cerr << "uso: cfdi-fill [--password-file ARCHIVO] [--demo-stamp] [--store] BASE SISTEMA DOCTO_ID VERSION "
                 "CERTIFICADO LLAVE\n";
    return 2;
}

// A random version 4 UUID in upper case, built one hexadecimal digit at a time from the low four
// bits of each draw.
std::string Uuid() {
    std::random_device rd;
    std::mt19937_64 g(rd());
    const char* hex = "0123456789ABCDEF";
    std::string u;
    for (int i = 0; i < 32; ++i) {
        int v = static_cast<int>(g() & 15);
        // Digit 12 (counted from 0) is the version, fixed at 4. Digit 16 holds the variant: its
        // top two bits are forced to 10, so it ends up as 8, 9, A or B. A draw of 13, for example,
        // gives 8 | (13 & 3) = 9.
        if (i == 12) v = 4;
        if (i == 16) v = 8 | (v & 3);
        u += hex[v];
        // Hyphens follow the 8th, 12th, 16th and 20th digits, which gives the groups 8-4-4-4-12
        // and 36 characters in all.
        if (i == 7 || i == 11 || i == 15 || i == 19) u += '-';
    }
    return u;
}

// The stamp element, sealed with the issuer's own key: a demo stamp.
std::string TimbreDemo(const TbrlCompSat& comp, TbrlCertificado& cert, std::string& uuid) {
    TbrlTimbreFiscalDigitalCompSat t;
    uuid = Uuid();
    t.SetVersion("1.1");
    t.SetUuid(uuid);
    t.SetFechaTimbrado(TDateTime::Now().Format("yyyy-mm-dd'T'hh:nn:ss"));
    t.SetRfcProvCertif(comp.Emisor().Rfc());
    t.SetLeyenda("Timbre de demostracion sin validez fiscal");
    t.SetSelloCfd(comp.Sello());
    t.SetNoCertificadoSat(cert.SerialNumber());
    cert.SetMetodoDigestion("SHA256");
    // The seal is computed over the stamp's original string, so the fields above have to be set
    // before this call; one set later would not be covered by it.
    t.SetSelloSat(cert.GeneraSello(t.GetCadenaOriginal()));
    // The element declares the tfd prefix itself but not xsi, so it depends on the document around
    // it for that declaration.
    return "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
           "xsi:schemaLocation=\"http://www.sat.gob.mx/TimbreFiscalDigital "
           "http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd\" Version=\"1.1\" "
           "UUID=\"" + t.Uuid() + "\" FechaTimbrado=\"" + t.FechaTimbrado() + "\" RfcProvCertif=\"" +
           t.RfcProvCertif() + "\" Leyenda=\"" + t.Leyenda() + "\" SelloCFD=\"" + t.SelloCfd() +
           "\" NoCertificadoSAT=\"" + t.NoCertificadoSat() + "\" SelloSAT=\"" + t.SelloSat() + "\"/>";
}

// `a` holds the six positional arguments, whose number main has already checked. Failures leave as
// exceptions, which main turns into exit code 1; the XML is printed only at the very end, so a
// failed run prints none of it.
int Ejecuta(const std::vector<std::string>& a, const std::string& password, bool timbre, bool guarda) {
    const std::string& base = a[0];
    const std::string& sistema = a[1];
    // Text that does not start with a number raises here, before the database is opened, and ends
    // with code 1 rather than the usage code.
    const int doctoId = std::stoi(a[2]);
    const std::string& version = a[3];
    TbrlDADatabase db;
    db.SetDatabase(base);
    db.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    db.Open();
    TbrlDATransaction tr;
    // With nowait, a row locked by another connection makes the statement fail at once instead of
    // leaving the program waiting.
    tr.TRParams() = {"read_committed", "rec_version", "nowait"};
    tr.SetDefaultDatabase(&db);
    TbrlRegistry registry;
    registry.SetDataBase(&db);
    TbrlDatosEmpresa empresa;
    empresa.SetRegistry(&registry);
    empresa.LeeDatos();
    TbrlCertificado cert;
    cert.SetDatosEmpresa(&empresa);
    std::string msg;
    if (!cert.ImportCert(a[4])) throw std::runtime_error("No se pudo leer el certificado " + a[4] + ".");
    // The second call runs only when the import succeeded, and `msg` carries the reason of
    // whichever one refused.
    if (!cert.ImportPrivateKey(a[5], password, msg) || !cert.AceptaLlavesImportadas(msg)) throw std::runtime_error(msg);
    tr.StartTransaction();
    TbrlCFD cfd;
    cfd.SetCertificado(&cert);
    cfd.SetVersionEsquema(version);
    cfd.SetFillerSis(sistema, &tr, version);
    cfd.FillFromDoc(doctoId, 0, 0);
    cfd.FillFromDoc(doctoId, 1, 1);
    std::string xml = cfd.GetXMLAsString();
    // Storing needs the stamp's UUID and the stamped text, which is why --store alone also enters
    // here.
    if (timbre || guarda) {
        std::string uuid;
        std::string tfd = TimbreDemo(*cfd.CompSat(), cert, uuid);
        const std::string cierre = "</cfdi:Complemento>";
        size_t p = xml.find(cierre);
        if (p == std::string::npos) throw std::runtime_error("El comprobante no tiene complementos.");
        size_t inicioLinea = xml.rfind('\n', p) + 1;
        std::string sangria = xml.substr(inicioLinea, p - inicioLinea);
        // The insertion point is just before the closing tag, after its indentation. With a
        // closing tag indented by two spaces, the stamp gets those two plus two more, and the copy
        // of `sangria` after the line break puts the closing tag back at two.
        xml.insert(p, "  " + tfd + "\r\n" + sangria);
        if (guarda) {
            // A document without a series is filed under "@", and the same value serves the search
            // and the insert below.
            const std::string serie = cfd.CompSat()->Serie().empty() ? std::string("@") : cfd.CompSat()->Serie();
            TbrlDAQuery q;
            q.SetDatabase(&db);
            q.SetTransaction(&tr);
            q.SQL() << "SELECT FOLIOS_FISCALES_ID FROM FOLIOS_FISCALES WHERE SERIE = :SERIE";
            q.ParamByName("SERIE").SetAsString(serie);
            q.Open();
            int folios = q.Eof() ? 0 : q.FieldByName("FOLIOS_FISCALES_ID").AsInteger();
            q.Close();
            // No row for this series yet: one is created in the same transaction, and RETURNING
            // gives the id it was stored with, which the usage row then refers to.
            if (folios == 0) {
                TbrlDAQuery ins;
                ins.SetDatabase(&db);
                ins.SetTransaction(&tr);
                ins.SQL() << "INSERT INTO FOLIOS_FISCALES (FOLIOS_FISCALES_ID, SERIE) VALUES (-1, :SERIE)"
                          << "RETURNING FOLIOS_FISCALES_ID";
                ins.ParamByName("SERIE").SetAsString(serie);
                ins.Open();
                folios = ins.FieldByName("FOLIOS_FISCALES_ID").AsInteger();
                ins.Close();
            }
            TbrlDAQuery uso;
            uso.SetDatabase(&db);
            uso.SetTransaction(&tr);
            uso.SQL() << "INSERT INTO USOS_FOLIOS_FISCALES (USO_FOLIO_ID, FOLIOS_FISCALES_ID, FOLIO, FECHA, SISTEMA,"
                      << "  DOCTO_ID, UUID, XML)"
                      << "VALUES (-1, :FOLIOS_FISCALES_ID, :FOLIO, :FECHA, :SISTEMA, :DOCTO_ID, :UUID, :XML)";
            uso.ParamByName("FOLIOS_FISCALES_ID").SetAsInteger(folios);
            // A folio that does not start with a number raises here, and Commit is not reached.
            uso.ParamByName("FOLIO").SetAsInteger(std::stoi(cfd.CompSat()->Folio()));
            uso.ParamByName("FECHA").SetAsDateTime(*TDateTime::ParseIso(cfd.CompSat()->Fecha()));
            // The payroll-like code "NOV" is stored as "NO"; other codes are stored as given.
            uso.ParamByName("SISTEMA").SetAsString(sistema == "NOV" ? std::string("NO") : sistema);
            uso.ParamByName("DOCTO_ID").SetAsInteger(doctoId);
            uso.ParamByName("UUID").SetAsString(uuid);
            uso.ParamByName("XML").SetAsBlob(std::string_view(xml));
            uso.ExecQuery();
        }
    }
    // The commit comes before the output, so a caller that receives the XML can already find the
    // row that --store added.
    tr.Commit();
    std::cout << xml;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> pos;
    std::string archivoPassword;
    bool timbre = false, guarda = false;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        // As the last argument, with no file name after it, this option falls through to the '-'
        // test below and ends in the usage message.
        if (s == "--password-file" && i + 1 < argc)
            archivoPassword = argv[++i];
        else if (s == "--demo-stamp")
            timbre = true;
        else if (s == "--store")
            guarda = true;
        else if (!s.empty() && s[0] == '-')
            return Uso();
        else
            pos.push_back(s);
    }
    if (pos.size() != 6) return Uso();
    std::string password;
    if (!archivoPassword.empty()) {
        std::ifstream f(archivoPassword);
        if (!f) {
            std::cerr << "cfdi-fill: no se pudo leer " << archivoPassword << "\n";
            return 1;
        }
        std::getline(f, password);
    } else {
        std::getline(std::cin, password);
    }
    // getline removes only the line feed; a password line ending in CR LF would otherwise keep the
    // CR as its last character.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    try {
        return Ejecuta(pos, password, timbre, guarda);
    } catch (const std::exception& e) {
        std::cerr << "cfdi-fill: " << e.what() << "\n";
        return 1;
    }
}
