/*
 * Answers questions of electronic invoicing from fixed tables and date limits: which version goes
 * with a complement, a date or an invoicing mode, and what each mode requires. The functions keep
 * no state, so they can be called in any order. Text is escaped and unescaped by running the same
 * entity table forwards or backwards through one replace routine, and a separate filter works on
 * UTF-16 units to drop or substitute characters.
 */
#include "cfdi/documents/FactElectFuncsBrl.h"

#include <iterator>
#include <utility>

#include "platform/os/Encoding.h"

namespace brl {

namespace {

struct TVersionComplemento {
    const char* Nombre;
    const char* Version;
};

// Names are compared whole, prefix and case included. The prefix is what tells two versions of one
// complement apart: "pago10:Pagos" gives "1.0" and "pago20:Pagos" gives "2.0".
const TVersionComplemento kVersiones[] = {
    {"implocal:ImpuestosLocales", "1.0"},
    {"donat:Donatarias", "1.1"},
    {"iedu:instEducativas", "1.0"},
    {"nomina12:Nomina", "1.2"},
    {"notariospublicos:NotariosPublicos", "1.0"},
    {"servicioparcial:parcialesconstruccion", "1.0"},
    {"dividendos:Dividendos", "1.0"},
    {"aieps:acreditamientoIEPS", "1.0"},
    {"ine:INE", "1.1"},
    {"cce11:ComercioExterior", "1.1"},
    {"pagosaextranjeros:Pagosaextranjeros", "1.0"},
    {"pago10:Pagos", "1.0"},
    {"pago20:Pagos", "2.0"},
    {"leyendasFisc:LeyendasFiscales", "1.0"},
    {"cartaporte:CartaPorte", "1.0"},
    {"cartaporte20:CartaPorte", "2.0"},
};

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. In "a&b" the "&" at 1 becomes "&amp;" and the search goes on from 6;
// resuming at 1 would never end. "de" must not be empty.
void Reemplaza(std::string& s, const std::string& de, const std::string& a) {
    for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + a.size())) s.replace(p, de.size(), a);
}

}  // namespace

std::string TbrlFactElectFuncs::GetVersionComplemento(const std::string& NombreComplemento, TDateTime,
                                                      const std::string&) {
    for (const TVersionComplemento& v : kVersiones)
        if (NombreComplemento == v.Nombre) return v.Version;
    return std::string();
}

bool TbrlFactElectFuncs::EsquemaVigente(const std::string& VersionEsquema, TDateTime Fecha) {
    // The periods overlap: on 15 March 2012 "2.0", "3.0", "2.2" and "3.2" are all accepted, while
    // on 1 July 2012 the first two no longer are. The later versions have a first day but no last
    // one.
    if (VersionEsquema == "2.0" || VersionEsquema == "3.0")
        return Fecha.Serial() < TDateTime::FromDate(2012, 7, 1).Serial();
    if (VersionEsquema == "2.2" || VersionEsquema == "3.2") return Fecha.Year() >= 2012;
    if (VersionEsquema == "3.3") return Fecha.Serial() >= TDateTime::FromDate(2017, 7, 1).Serial();
    if (VersionEsquema == "4.0") return Fecha.Serial() >= TDateTime::FromDate(2022, 1, 1).Serial();
    return false;
}

std::string TbrlFactElectFuncs::GetVersionEsquema(const std::string& aModalidadFacturacion, TDateTime Fecha) {
    bool antes2012 = Fecha.Year() < 2012;
    if (aModalidadFacturacion == "CFDI") return antes2012 ? "3.0" : "3.2";
    if (aModalidadFacturacion == "CFD") return antes2012 ? "2.0" : "2.2";
    return std::string();
}

bool TbrlFactElectFuncs::EsquemaVigenteConstSat(const std::string& VersionEsquema, TDateTime) {
    return VersionEsquema == "1.0";
}

std::string TbrlFactElectFuncs::GetVersionEsquemaConstRet(TDateTime) { return "2.0"; }

// Taken together, "IMPCBB" needs an authorised folio but gives no XML, "CFD" needs both, and
// "CFDI" gives XML and needs the certificate's serial number. Any other mode gets false from all
// four functions.
bool TbrlFactElectFuncs::GeneraXml(const std::string& m) { return m == "CFD" || m == "CFDI"; }
bool TbrlFactElectFuncs::ReqFolioAutSAT(const std::string& m) { return m == "IMPCBB" || m == "CFD"; }
bool TbrlFactElectFuncs::ReqManejoFiscal(const std::string& m) { return ReqFolioAutSAT(m) || GeneraXml(m); }
bool TbrlFactElectFuncs::ReqSerCeriticado(const std::string& m) { return m == "CFDI"; }

// Escaped in this order ("&" first), unescaped in the reverse one ("&amp;" last).
const std::pair<const char*, const char*> kEntidades[] = {
    {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};

std::string TbrlFactElectFuncs::StrXmlEncode(const std::string& ASource) {
    std::string s = ASource;
    // With "&" done first, "<" ends as "&lt;". Done last, it would also hit the new entity and
    // give "&amp;lt;".
    for (const auto& [c, e] : kEntidades) Reemplaza(s, c, e);
    return s;
}

std::string TbrlFactElectFuncs::StrXmlDecode(const std::string& ASource) {
    std::string s = ASource;
    // Going backwards turns "&amp;lt;" into "&lt;", the text that was encoded. With "&amp;" first
    // it would be decoded twice, into "<".
    for (auto i = std::rbegin(kEntidades); i != std::rend(kEntidades); ++i) Reemplaza(s, i->second, i->first);
    return s;
}

std::string FiltraCaracteres(const std::string& Texto, bool Digitos, bool Mayusculas, bool Minusculas,
                             const std::u16string& Permitidos, char16_t Reemplazo) {
    if (Texto.empty()) return std::string();
    std::u16string t = os::Utf8ToUtf16(Texto), r;
    r.reserve(t.size());
    // A character outside the basic plane is two units, both above U+00FF, so it yields two
    // Reemplazo. "Ñ" is outside A to Z and stays only when Permitidos lists it.
    for (char16_t c : t) {
        bool conserva = (Mayusculas && c >= u'A' && c <= u'Z') || (Minusculas && c >= u'a' && c <= u'z') ||
                        (Digitos && c >= u'0' && c <= u'9') ||
                        (c <= 0xFF && Permitidos.find(c) != std::u16string::npos);
        if (conserva)
            r.push_back(c);
        else if (Reemplazo != 0)
            r.push_back(Reemplazo);
    }
    return os::Utf16ToUtf8(r);
}

}  // namespace brl
