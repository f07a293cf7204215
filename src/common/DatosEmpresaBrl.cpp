/*
 * Moves the company's data between the fields of one object and the values of a registry key. A
 * table pairs most text values with their fields, and LeeDatos and EscribeDatos both walk it; the
 * date, the lists, the certificate and a few other texts have lines of their own in the two
 * methods, which must stay matched. EscribeDatos notes the names it writes under the key and then
 * deletes the rest, so a value known to the reader alone would be lost at the next save.
 * SetRegistry has to come before either.
 */
#include "common/DatosEmpresaBrl.h"

#include <algorithm>
#include <set>

#include "common/CodificaTextoBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr const char* kClase = "TbrlDatosEmpresa";
constexpr const char* kLlaveDatos = "\\DatosEmpresa";
constexpr const char* kLlavePrefer = "\\PreferenciasEmpresa";
constexpr const char* kProvCert = "PROV_CERT_CFDI";
constexpr const char* kFechaOficio = "FechaOficioDonat";
constexpr const char* kLeyenda = "LeyendaFiscalDonat";
constexpr const char* kAdscripcion = "Adscripcion";
constexpr const char* kCertificado = "CertificadoSellos";
constexpr const char* kCalle = "Calle";

// Runs parallel to NivelesEducativos(): index 3 ties "Profesional técnico" there to
// "RvoeProfesionalTec" here. Reordering one list alone would store texts under the wrong level.
const char* const kValoresRvoe[] = {"RvoePreescolar", "RvoePrimaria", "RvoeSecundaria", "RvoeProfesionalTec",
                                    "RvoeBachillerato"};

// The lines of a list as one text, each ending in CR LF.
std::string UneLineas(const std::vector<std::string>& lineas) {
    // {"a", "b"} becomes "a\r\nb\r\n", which SeparaLineas turns back into the same two lines. A
    // line that itself holds a break comes back as several.
    std::string t;
    for (const auto& l : lineas) t += l + "\r\n";
    return t;
}

// A text split at CR LF, LF or CR; a final line break makes no empty line.
std::vector<std::string> SeparaLineas(const std::string& t) {
    // Blank lines in the middle survive: "a\n\nb" gives "a", "" and "b". An empty text gives an
    // empty list.
    std::vector<std::string> r;
    std::string actual;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' || t[i] == '\n') {
            r.push_back(actual);
            actual.clear();
            // Steps over the LF of a CR LF pair; otherwise "a\r\nb" would gain an empty line
            // between its two.
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        } else {
            actual.push_back(t[i]);
        }
    }
    if (!actual.empty()) r.push_back(actual);
    return r;
}

}  // namespace

// How a table value travels: Memo is read through LeeMemo, Bytes sets the last flag of ReadString
// and WriteString, and Rfc is read through SetRfc so that the validator sees it. On writing, Rfc
// is treated as Texto.
enum class TipoTexto { Texto, Memo, Bytes, Rfc };

// Campo is a pointer to member, so one static table serves every object; this->*t.Campo reaches
// the field of the object at hand.
struct TbrlDatosEmpresa::Texto {
    const char* Nombre;
    std::string TbrlDatosEmpresa::*Campo;
    TipoTexto Tipo;
};

// A row added here is read and written without further code. The name is the stored one: changing
// it makes the next save delete the value kept under the old name.
const std::vector<TbrlDatosEmpresa::Texto>& TbrlDatosEmpresa::Textos() {
    using T = TbrlDatosEmpresa;
    static const std::vector<Texto> textos = {
        {"Nombre", &T::FNombre, TipoTexto::Texto},
        {"Calle", &T::FCalle, TipoTexto::Memo},
        {"Ciudad", &T::FCiudad, TipoTexto::Texto},
        {"Estado", &T::FEstado, TipoTexto::Texto},
        {"CodigoPostal", &T::FCodigoPostal, TipoTexto::Texto},
        {"Pais", &T::FPais, TipoTexto::Texto},
        {"Telefono1", &T::FTelefono1, TipoTexto::Texto},
        {"Telefono2", &T::FTelefono2, TipoTexto::Texto},
        {"Fax", &T::FFax, TipoTexto::Texto},
        {"Email", &T::FEmail, TipoTexto::Texto},
        {"Rfc", &T::FRfc, TipoTexto::Rfc},
        {"CurpEmpresa", &T::FCurpEmpresa, TipoTexto::Texto},
        {"RegInfonavit", &T::FRegInfonavit, TipoTexto::Texto},
        {"Gln", &T::FGln, TipoTexto::Texto},
        {"OtroReg1", &T::FOtroReg1, TipoTexto::Texto},
        {"OtroReg2", &T::FOtroReg2, TipoTexto::Texto},
        {"NombreCalle", &T::FNombreCalle, TipoTexto::Texto},
        {"NumExterior", &T::FNumExterior, TipoTexto::Texto},
        {"NumInterior", &T::FNumInterior, TipoTexto::Texto},
        {"Colonia", &T::FColonia, TipoTexto::Texto},
        {"Poblacion", &T::FPoblacion, TipoTexto::Texto},
        {"Referencia", &T::FReferencia, TipoTexto::Texto},
        {"DiasReordenCert", &T::FDiasReordenCert, TipoTexto::Texto},
        {"TipoPersona", &T::FTipoPersona, TipoTexto::Texto},
        {"RegimenFiscal", &T::FRegimenFiscal, TipoTexto::Texto},
        {"ClaveRegimenFiscal", &T::FClaveRegimenFiscal, TipoTexto::Texto},
        {"Complemento", &T::FComplemento, TipoTexto::Texto},
        {"GuardarPasswordSAT", &T::FGuardarPasswordSAT, TipoTexto::Texto},
        {"PasswordSAT", &T::FPasswordSAT, TipoTexto::Bytes},
        {"ZonaHoraria", &T::FZonaHoraria, TipoTexto::Texto},
        {"NumAutDonat", &T::FNumAutDonat, TipoTexto::Texto},
        {"Curp", &T::FCurp, TipoTexto::Texto},
        {"NumNotaria", &T::FNumNotaria, TipoTexto::Texto},
        {"EntidadFederativa", &T::FEntidadFederativa, TipoTexto::Texto},
    };
    return textos;
}

const std::vector<std::string>& TbrlDatosEmpresa::NivelesEducativos() {
    static const std::vector<std::string> niveles = {"Preescolar", "Primaria", "Secundaria", "Profesional técnico",
                                                     "Bachillerato o su equivalente"};
    return niveles;
}

TDateTime TbrlDatosEmpresa::SinFecha() { return TDateTime::FromDate(1000, 1, 1); }

// Enters the levels with empty texts, because GetRvoe and SetRvoe only look up existing entries
// and raise for a level that is not in the list.
TbrlDatosEmpresa::TbrlDatosEmpresa() : FFechaOficioDonat(SinFecha()) {
    for (const auto& n : NivelesEducativos()) FRvoeList.emplace_back(n, "");
}

// FRegistryStr must follow the same registry, since it handles Adscripcion and the fallback for
// memo values.
void TbrlDatosEmpresa::SetRegistry(TbrlRegistry* Value) {
    FRegistry = Value;
    FRegistryStr.SetRegistry(Value);
}

void TbrlDatosEmpresa::SetRfc(const std::string& Value) {
    FRfc = Value;
    FValidadorRfc.SetRfc(Value);
}

// Despite the names, CodificaTexto is what undoes the stored form here and DecodificaTexto is what
// makes it in SetPasswordSAT; the two calls must stay a matching pair.
std::string TbrlDatosEmpresa::GetPasswordSAT() const {
    try {
        return CodificaTexto(FPasswordSAT);
    } catch (const std::exception&) {
        return std::string();
    }
}

void TbrlDatosEmpresa::SetPasswordSAT(const std::string& Value) {
    std::u16string guardado = DecodificaTexto(std::u16string(os::Utf8ToUtf16(Value)));
    // Checked before the assignment below, so a refused password leaves the earlier one in place.
    // A shifted character of 0xFF still passes; 0x100 does not.
    for (char16_t c : guardado)
        if (c > 0xFF)
            throw TbrlException("La contraseña de la llave privada contiene caracteres que no se pueden guardar.", 0,
                                kClase, "SetPasswordSAT", "");
    FPasswordSAT = os::Utf16ToUtf8(guardado);
}

// Levels are compared by their exact text, accents included: "Profesional tecnico" is not found
// and raises.
std::string TbrlDatosEmpresa::GetRvoe(const std::string& ANivel) const {
    for (const auto& [nivel, valor] : FRvoeList)
        if (nivel == ANivel) return valor;
    throw TbrlException("Error en TbrlDatosEmpresa.GetRvoe: No existe nivel educativo.", 0, kClase, "GetRvoe",
                        ANivel);
}

void TbrlDatosEmpresa::SetRvoe(const std::string& ANivel, const std::string& AValor) {
    for (auto& [nivel, valor] : FRvoeList)
        if (nivel == ANivel) {
            // LeeDatos goes through here too, so a level read as empty is held, and later saved,
            // as " ".
            valor = AValor.empty() ? " " : AValor;
            return;
        }
    throw TbrlException("Error en TbrlDatosEmpresa.SetRvoe: No existe nivel educativo.", 0, kClase, "SetRvoe",
                        ANivel);
}

void TbrlDatosEmpresa::ValidaRegistry() const {
    if (FRegistry == nullptr)
        throw TbrlException("Error en TbrlDatosEmpresa, No esta asignado el TbrlRegistry", 0, kClase, "Registry",
                            "");
}

// A memo value; registries whose table has no VALOR_MEMO keep it as a blob value.
std::string TbrlDatosEmpresa::LeeMemo(const std::string& ANombre) {
    // The missing column is recognized by its name in the error text. Any other error goes on
    // unchanged, so a real read failure is not mistaken for an older table layout.
    try {
        return FRegistry->ReadString(ANombre, true, false);
    } catch (const std::exception& e) {
        if (std::string(e.what()).find("VALOR_MEMO") == std::string::npos) throw;
        return FRegistryStr.ReadString(ANombre);
    }
}

// Fields are filled one by one, so an exception half way leaves the object with a mix of new and
// earlier data.
void TbrlDatosEmpresa::LeeDatos() {
    ValidaRegistry();
    TbrlRegistry& r = *FRegistry;
    r.SetUsarCommitAutomatico(false);
    // Its destructor turns automatic commit back on at every exit, exceptions included.
    struct Restaura {
        TbrlRegistry& r;
        ~Restaura() { r.SetUsarCommitAutomatico(true); }
    } restaura{r};

    // Without the preferences key FProvCertCFDI keeps its value and reading goes on. This key is
    // opened first because the bare names read further down belong to the data key, which must be
    // the last one opened.
    if (r.OpenKey(kLlavePrefer, false)) FProvCertCFDI = r.ReadString(kProvCert);
    if (!r.OpenKey(kLlaveDatos, false))
        throw TbrlException("Error en LeeDatos de TbrlDatosEmpresa", 0, kClase, "LeeDatos", kLlaveDatos);

    for (const Texto& t : Textos()) {
        switch (t.Tipo) {
            case TipoTexto::Texto: this->*t.Campo = r.ReadString(t.Nombre); break;
            case TipoTexto::Memo: this->*t.Campo = LeeMemo(t.Nombre); break;
            case TipoTexto::Bytes: this->*t.Campo = r.ReadString(t.Nombre, false, true); break;
            case TipoTexto::Rfc: SetRfc(r.ReadString(t.Nombre)); break;
        }
    }

    std::string fecha = r.ReadString(kFechaOficio);
    // EscribeDatos stores no value for "no date", so an empty text is read back as SinFecha().
    if (fecha.empty())
        FFechaOficioDonat = SinFecha();
    else
        FDateParser.StrToDate(fecha, FFechaOficioDonat);

    FLeyendaFiscalDonat = SeparaLineas(LeeMemo(kLeyenda));
    FAdscripcion = SeparaLineas(FRegistryStr.ReadString(kAdscripcion));
    for (size_t i = 0; i < NivelesEducativos().size(); ++i)
        SetRvoe(NivelesEducativos()[i], r.ReadString(kValoresRvoe[i]));

    FNumExportadorConfiable = r.ReadString("NumExportadorConfiable");
    FColoniaClaveFiscal = r.ReadString("ColoniaClaveFiscal");
    FPoblacionClaveFiscal = r.ReadString("PoblacionClaveFiscal");
    FCiudadClaveFiscal = r.ReadString("CiudadClaveFiscal");
    FEstadoClaveFiscal = r.ReadString("EstadoClaveFiscal");
    FInhabilitarLeyendaBrlCorreo = r.ReadString("InhabilitarLeyendaBrlCorreo");
    r.ReadStream(kCertificado, FCertificadoSellos);
    r.CommitTrn();
}

void TbrlDatosEmpresa::EscribeDatos() {
    ValidaRegistry();
    TbrlRegistry& r = *FRegistry;
    // Earlier pending work is the caller's: commit it before this unit starts.
    r.CommitTrn();
    // Names written under the data key; the clean-up at the end deletes whatever is not in here. A
    // write that does not go through the lambda below must add its name itself.
    std::set<std::string> escritos;
    auto texto = [&](const std::string& nombre, const std::string& valor, bool memo = false, bool bytes = false) {
        r.WriteString(nombre, valor, false, memo, bytes);
        escritos.insert(nombre);
    };
    try {
        if (r.OpenKey(kLlavePrefer, true)) r.WriteString(kProvCert, FProvCertCFDI, false);
        if (!r.OpenKey(kLlaveDatos, true))
            throw TbrlException("Error en EscribeDatos de TbrlDatosEmpresa", 0, kClase, "EscribeDatos", kLlaveDatos);

        for (const Texto& t : Textos())
            texto(t.Nombre, this->*t.Campo, t.Tipo == TipoTexto::Memo, t.Tipo == TipoTexto::Bytes);
        // When there is no date the name stays out of escritos, and the clean-up removes a date
        // stored earlier.
        if (FFechaOficioDonat != SinFecha()) texto(kFechaOficio, FDateParser.DateToStr(FFechaOficioDonat));
        texto(kLeyenda, UneLineas(FLeyendaFiscalDonat), true);
        FRegistryStr.WriteString(kAdscripcion, UneLineas(FAdscripcion), false);
        // Written through FRegistryStr and not the lambda, so it is noted by hand; without this
        // line the clean-up would delete the value just stored.
        escritos.insert(kAdscripcion);
        for (size_t i = 0; i < NivelesEducativos().size(); ++i)
            texto(kValoresRvoe[i], GetRvoe(NivelesEducativos()[i]));
        texto("NumExportadorConfiable", FNumExportadorConfiable);
        texto("ColoniaClaveFiscal", FColoniaClaveFiscal);
        texto("PoblacionClaveFiscal", FPoblacionClaveFiscal);
        texto("CiudadClaveFiscal", FCiudadClaveFiscal);
        texto("EstadoClaveFiscal", FEstadoClaveFiscal);
        texto("InhabilitarLeyendaBrlCorreo", FInhabilitarLeyendaBrlCorreo);
        r.WriteStream(kCertificado, FCertificadoSellos, true);
        escritos.insert(kCertificado);
    } catch (...) {
        // Undoes the writes made so far, then passes on the same exception. The deletions come
        // after this block, so a failed write never reaches them.
        r.RollbackTrn();
        throw;
    }

    // Everything else under the key goes, as when the key is made anew.
    std::vector<std::string> nombres;
    r.GetValueNames(nombres);
    for (const auto& n : nombres)
        if (!escritos.count(n) && !r.DeleteValue(n))
            throw TbrlException("Error en EscribeDatos de TbrlDatosEmpresa", 0, kClase, "EscribeDatos", n);
    r.GetKeyNames(nombres);
    // The company data has no subkeys of its own, so each one found is removed.
    for (const auto& n : nombres)
        if (!r.DeleteKey(n))
            throw TbrlException("Error en EscribeDatos de TbrlDatosEmpresa", 0, kClase, "EscribeDatos", n);
}

}  // namespace brl
