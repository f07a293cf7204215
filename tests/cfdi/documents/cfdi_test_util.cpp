/*
 * Supports the CFDI tests with paths to sample data, a way to run a program and catch its output,
 * and a text dump of a parsed document. Describe walks the model in a fixed order and hands each
 * part to Volcado, which gathers the lines in one stream. EmpresaCfdiTest opens a company
 * database, loads its certificate and starts a transaction; Cambia works inside that transaction
 * and TearDown rolls it back. AbreEmpresa therefore has to run before Cambia.
 */
#include "cfdi_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/DADatasetBrl.h"
#include "support/test_env.h"

// POSIX leaves it to the program to declare environ. Ejecuta passes it on so that the child gets
// the same environment.
extern char** environ;

namespace brl::cfditest {

namespace fs = std::filesystem;

fs::path Datos(const std::string& nombre) { return test::SourceDir() / "tests" / "cfdi" / "documents" / "data" / nombre; }
fs::path Muestra(const std::string& ruta) { return test::TestDataDir() / "cfdi" / ruta; }
fs::path Csd(const std::string& nombre) { return test::TestDataDir() / "csd" / nombre; }
fs::path SitioSat(const std::string& ruta) { return test::SatDir() / "www.sat.gob.mx" / "sitio_internet" / ruta; }

// Turns a version into the path of its stylesheet: "3.3" gives
// cfd/3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt. Versions starting with 2 share the folder 2_0
// but keep their own file name, so "2.2" gives cadenaoriginal_2_0/cadenaoriginal_2_2.xslt. The
// version needs at least two characters, as the second is overwritten.
fs::path HojaCadena(const std::string& version) {
    std::string v = version;
    v[1] = '_';
    std::string carpeta = version[0] == '2' ? "2_0" : v;
    return SitioSat("cfd/" + version.substr(0, 1) + "/cadenaoriginal_" + carpeta + "/cadenaoriginal_" + v + ".xslt");
}

// Reads in binary so that line ends and DER bytes arrive unchanged. A file that does not open
// throws, while an empty one gives an empty string.
std::string Lee(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs args[0] with the rest as its arguments and waits for it to end; args must not be empty.
// Output goes to files and not pipes, so a child that writes a lot cannot block on a full pipe
// while the parent waits.
Resultado Ejecuta(const std::vector<std::string>& args) {
    test::TempDir dir("cfdiproc");
    fs::path out = dir / "out", err = dir / "err";
    std::vector<char*> argv;
    // posix_spawnp wants char* pointers. They point into args, which has to stay unchanged until
    // the call, and the list must end in a null pointer.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The p variant searches PATH when the name has no slash. Errors come back as the return
    // value, not in errno.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Resultado r;
    // The exit status is only valid after a normal exit; a child ended by a signal is reported as
    // 128.
    r.Codigo = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    r.Salida = Lee(out);
    r.Errores = Lee(err);
    return r;
}

std::string CfdiProbe() { return BRL_CFDI_PROBE; }

namespace {

// Collects the dump as plain text, one labelled line per value, so that two documents can be
// compared as strings.
struct Volcado {
    std::ostringstream s;
    void operator()(const char* n, const std::string& v) { s << n << '=' << v << '\n'; }
    void Domicilio(const char* n, const TbrlDomicilioCompSat& d) {
        s << n << ':';
        // Brackets keep empty parts visible, so a value that moves from one part of the address to
        // another changes the text. The list holds pointers to avoid copying the strings.
        for (const std::string* v : {&d.Calle(), &d.NoExterior(), &d.NoInterior(), &d.Colonia(), &d.Localidad(),
                                     &d.Referencia(), &d.Municipio(), &d.Estado(), &d.Pais(), &d.CodigoPostal()})
            s << '[' << *v << ']';
        s << '\n';
    }
    void Impuestos(const char* n, const TbrlImpuestosCompSat& i) {
        s << n << ": ret=" << i.TotalImpuestosRetenidos() << " tras=" << i.TotalImpuestosTrasladados() << '\n';
        // Retentions are written first and transfers after them, both in the same layout.
        for (const auto* lista : {&i.Retenciones(), &i.Traslados()})
            for (const TbrlImpuestoCompSat& t : *lista)
                s << "  " << t.Base() << '|' << t.Impuesto() << '|' << t.TipoFactor() << '|' << t.Tasa() << '|'
                  << t.Importe() << '\n';
    }
    void Pedimentos(const TbrlPedimentosCompSat& p) {
        for (const TbrlPedimentoCompSat& x : p) s << "  ped " << x.Numero() << '|' << x.Fecha() << '|' << x.Aduana() << '\n';
    }
    void Complementos(const char* n, const TbrlComplementoCompSat& h) {
        // An entry may have no XML node; it is then listed by name with empty text. Unsupported
        // complements get lines of their own so they do not vanish from the dump.
        for (const auto& e : h.Nodos()) s << n << ' ' << e.first << ' ' << (e.second->Nodo() ? e.second->Nodo()->XML() : "") << '\n';
        for (const std::string& x : h.NoSoportados()) s << n << " no soportado " << x << '\n';
    }
};

}  // namespace

std::string Describe(const TbrlCompSat& m) {
    Volcado v;
    // The pairs hold addresses of the strings inside m, so nothing is copied, and m has to outlive
    // the loop. A new accessor only fits here if it returns a reference.
    for (auto [n, t] : std::initializer_list<std::pair<const char*, const std::string*>>{
             {"Version", &m.Version()}, {"Serie", &m.Serie()}, {"Folio", &m.Folio()}, {"Fecha", &m.Fecha()},
             {"Sello", &m.Sello()}, {"NoAprobacion", &m.NoAprobacion()}, {"AnoAprobacion", &m.AnoAprobacion()},
             {"FormaDePago", &m.FormaDePago()}, {"NoCertificado", &m.NoCertificado()},
             {"Certificado", &m.Certificado()}, {"CondicionesDePago", &m.CondicionesDePago()},
             {"SubTotal", &m.SubTotal()}, {"Descuento", &m.Descuento()}, {"MotivoDescuento", &m.MotivoDescuento()},
             {"TipoCambio", &m.TipoCambio()}, {"Moneda", &m.Moneda()}, {"Total", &m.Total()},
             {"MetodoDePago", &m.MetodoDePago()}, {"Exportacion", &m.Exportacion()},
             {"LugarExpedicion", &m.LugarExpedicion()}, {"Confirmacion", &m.Confirmacion()},
             {"NumCtaPago", &m.NumCtaPago()}, {"FolioFiscalOrig", &m.FolioFiscalOrig()},
             {"SerieFolioFiscalOrig", &m.SerieFolioFiscalOrig()}, {"FechaFolioFiscalOrig", &m.FechaFolioFiscalOrig()},
             {"MontoFolioFiscalOrig", &m.MontoFolioFiscalOrig()}, {"TipoDeComprobante", &m.TipoDeComprobante()},
             {"CadenaOriginal", &m.CadenaOriginal()}})
        v(n, *t);
    const TbrlInformacionGlobal& ig = m.InformacionGlobal();
    // Joined values keep their bars when empty, so three empty ones show as "||" and each position
    // keeps its meaning.
    v("InformacionGlobal", ig.Periodicidad() + "|" + ig.Meses() + "|" + ig.Ano());
    for (const TbrlCfdiRelacionadosCompSat& r : m.CfdiRelacionados()) {
        v("TipoRelacion", r.TipoRelacion());
        for (const TbrlCfdiRelacionadoCompSat& u : r) v("  UUID", u.UUID());
    }
    const TbrlEmisorCompSat& e = m.Emisor();
    v("Emisor", e.Rfc() + "|" + e.Nombre() + "|" + e.FacAtrAdquirente());
    v.Domicilio("DomicilioFiscal", e.DomicilioFiscal());
    v.Domicilio("ExpedidoEn", e.ExpedidoEn());
    for (const std::string& r : e.RegimenFiscal()) v("Regimen", r);
    const TbrlReceptorCompSat& r = m.Receptor();
    v("Receptor", r.Rfc() + "|" + r.Nombre() + "|" + r.ResidenciaFiscal() + "|" + r.DomicilioFiscal() + "|" +
                      r.NumRegIdTrib() + "|" + r.UsoCFDI() + "|" + r.RegimenFiscal());
    v.Domicilio("Domicilio", r.Domicilio());
    for (const TbrlConceptoCompSat& c : m.Conceptos()) {
        v("Concepto", c.ClaveProdServ() + "|" + c.NoIdentificacion() + "|" + c.Cantidad() + "|" + c.ClaveUnidad() + "|" +
                          c.Unidad() + "|" + c.Descripcion() + "|" + c.ValorUnitario() + "|" + c.Importe() + "|" +
                          c.Descuento() + "|" + c.ObjetoImp());
        v.Impuestos("  Impuestos", c.Impuestos());
        const TbrlACuentaTercerosCompSat& a = c.ACuentaTerceros();
        v("  Terceros", a.RfcACuentaTerceros() + "|" + a.NombreACuentaTerceros() + "|" +
                            a.RegimenFiscalACuentaTerceros() + "|" + a.DomicilioFiscalACuentaTerceros());
        v.Pedimentos(c.InformacionAduanera());
        for (const TbrlCuentaPredialCompSat& cp : c.CuentasPredial()) v("  Predial", cp.Numero());
        v.Complementos("  ComplementoConcepto", c.ComplementoConcepto());
        for (const TbrlParteCompSat& p : c.Parte()) {
            v("  Parte", p.ClaveProdServ() + "|" + p.NoIdentificacion() + "|" + p.Cantidad() + "|" + p.Unidad() + "|" +
                             p.Descripcion() + "|" + p.ValorUnitario() + "|" + p.Importe());
            v.Pedimentos(p.InformacionAduanera());
        }
    }
    v.Impuestos("Impuestos", m.Impuestos());
    v.Complementos("Complemento", m.Complemento());
    const TbrlTimbreFiscalDigitalCompSat& t = m.Complemento().TimbreFiscalDigital();
    v("Timbre", t.Version() + "|" + t.Uuid() + "|" + t.FechaTimbrado() + "|" + t.RfcProvCertif() + "|" + t.Leyenda() +
                    "|" + t.SelloCfd() + "|" + t.NoCertificadoSat() + "|" + t.SelloSat());
    // A document with no addenda still gets its line, with nothing after the equals sign.
    v("Addenda", m.NodoAddenda() ? m.NodoAddenda()->XML() : std::string());
    return v.s.str();
}

// Opens the database at base and prepares the company for a test. The order matters: AAjusta runs
// after LeeDatos, so its changes are not overwritten by the stored data, and before the
// certificate is tied to the company. A failed ASSERT returns early, before the transaction
// starts.
void EmpresaCfdiTest::AbreEmpresa(const fs::path& base, const std::function<void(TbrlDatosEmpresa&)>& AAjusta) {
    FDb.SetDatabase(base.string());
    FDb.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    FDb.Open();
    // With nowait a lock conflict fails at once instead of hanging the test; read_committed lets
    // it see what other transactions have committed.
    FTr.TRParams() = {"read_committed", "rec_version", "nowait"};
    FTr.SetDefaultDatabase(&FDb);
    FRegistry.SetDataBase(&FDb);
    FEmpresa.SetRegistry(&FRegistry);
    FEmpresa.LeeDatos();
    if (AAjusta) AAjusta(FEmpresa);
    FCert.SetDatosEmpresa(&FEmpresa);
    std::string msg;
    ASSERT_TRUE(FCert.ImportCert(Csd("EKU9003173C9.cer").string()));
    ASSERT_TRUE(FCert.ImportPrivateKey(Csd("EKU9003173C9.key").string(), "12345678a", msg)) << msg;
    ASSERT_TRUE(FCert.AceptaLlavesImportadas(msg)) << msg;
    FTr.StartTransaction();
}

// Gets an attribute of the n-th element of that name, counting from 0, by plain text search. It
// gives "-" when there is no such element and an empty string when the element lacks the
// attribute.
std::string AtributoXml(const std::string& xml, const std::string& elemento, const std::string& atributo, int n) {
    size_t p = 0;
    for (int i = 0; i <= n; ++i) {
        // The name must be followed by a blank or a carriage return, so Concepto does not match
        // Conceptos. A failed find gives npos, the largest value, so min picks whichever search
        // succeeded.
        size_t a = xml.find("<" + elemento + " ", p), b = xml.find("<" + elemento + "\r", p);
        p = std::min(a, b);
        if (p == std::string::npos) return "-";
        // Steps past this match so the next search finds a later one. The last match is left alone
        // so the tag is cut from its own start.
        if (i < n) ++p;
    }
    std::string tag = xml.substr(p, xml.find('>', p) - p);
    // The leading blank keeps Total from matching inside SubTotal.
    size_t a = tag.find(" " + atributo + "=\"");
    if (a == std::string::npos) return "";
    // Skips the blank, the name, the equals sign and the quote: for Total that is 5 + 3 = 8
    // characters.
    a += atributo.size() + 3;
    return tag.substr(a, tag.find('"', a) - a);
}

// Runs inside FTr, so the change is visible to the code that uses this transaction and goes away
// with the rollback in TearDown.
void EmpresaCfdiTest::Cambia(const std::string& sql) {
    TbrlDAQuery q;
    q.SetDatabase(&FDb);
    q.SetTransaction(&FTr);
    q.SQL() << sql;
    q.ExecQuery();
}

void EmpresaCfdiTest::TearDown() {
    // There may be no open transaction, for instance when AbreEmpresa stopped early, so this is
    // checked first.
    if (FTr.InTransaction()) FTr.Rollback();
}

}  // namespace brl::cfditest
