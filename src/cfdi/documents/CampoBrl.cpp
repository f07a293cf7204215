/*
 * Holds one field in two forms, a text and a typed variant, and converts between them by the type
 * letter. SetTipo has to come first, since SetStringValue and the typed accessors raise without a
 * type. Text enters through SetStringValue, which parses it and flags what does not fit; the typed
 * setters go the other way, storing the value and deriving the text from it. The list of allowed
 * values is matched against the text, not the variant. Assign, Clone and CopyValue also carry the
 * value as text and parse it again in the target.
 */
#include "cfdi/documents/CampoBrl.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

[[noreturn]] void Error(const std::string& mensaje) { throw std::runtime_error("Error en TbrlCampo: " + mensaje); }

bool Real(const std::string& s, double& v) {
    if (s.empty()) return false;
    const char* fin = s.data() + s.size();
    auto r = std::from_chars(s.data(), fin, v);
    // The whole text has to be consumed, so "12x" fails instead of giving 12; isfinite refuses
    // "inf" and "nan", which from_chars accepts.
    return r.ec == std::errc() && r.ptr == fin && std::isfinite(v);
}

bool Entero(const std::string& s, std::int32_t& v) {
    if (s.empty()) return false;
    // from_chars takes no leading "+", so it is skipped here; a lone "+" leaves an empty range and
    // fails.
    const char* inicio = s.data() + (s[0] == '+' ? 1 : 0);
    const char* fin = s.data() + s.size();
    auto r = std::from_chars(inicio, fin, v);
    return r.ec == std::errc() && r.ptr == fin;
}

// hh:nn[:ss[.zzz]]
bool Hora(const std::string& s, TDateTime& v) {
    int partes[3] = {0, 0, 0}, ms = 0, n = 0;
    size_t i = 0;
    while (n < 3) {
        size_t inicio = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // Each group has one or two digits. "10:30:" fails here, because the colon promises a
        // third group that is empty.
        if (i == inicio || i - inicio > 2) return false;
        partes[n++] = std::stoi(s.substr(inicio, i - inicio));
        if (i == s.size() || s[i] != ':') break;
        ++i;
    }
    if (n < 2) return false;
    // A fraction is read only after seconds; in "10:30.5" the point stays unread and the final
    // length check refuses the text.
    if (i < s.size() && s[i] == '.' && n == 3) {
        size_t inicio = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == inicio || i - inicio > 3) return false;
        ms = std::stoi(s.substr(inicio, i - inicio));
    }
    if (i != s.size() || partes[0] > 23 || partes[1] > 59 || partes[2] > 59) return false;
    v = TDateTime::FromTime(partes[0], partes[1], partes[2], ms);
    return true;
}

std::string DosDigitos(int n) {
    n %= 100;
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

std::string TextoMoneda(double v) {
    // The sign goes before the "$": -1234.5 gives "-$1,234.50", which GetNumberStr reduces to
    // "-1234.50", a text Real can read back.
    std::string t = TextoRealFijo(std::fabs(v), 18, 2, true);
    return (v < 0 ? "-$" : "$") + t;
}

// Without "=" find gives npos, and substr then returns the whole line.
std::string Descripcion(const std::string& linea) { return linea.substr(0, linea.find('=')); }
// The value of an entry; false when the line has none.
bool ValorDe(const std::string& linea, std::string& valor) {
    size_t p = linea.find('=');
    // An entry that ends in "=" counts as having no value; callers then let its description stand
    // for the value.
    if (p == std::string::npos || p + 1 == linea.size()) return false;
    valor = linea.substr(p + 1);
    return true;
}

}  // namespace

void TbrlCampo::SetTipo(const std::string& Value) {
    if (Value.empty() || std::string("CDFIMST").find(Value[0]) == std::string::npos)
        Error("tipo de campo desconocido");
    FTipo = Value;
    // Only fields that have been of type F own a parser. SetAsDate and SetFormatoFecha use it
    // without a null check, relying on its creation here. A later call with F keeps the parser and
    // its format.
    if (Value[0] == 'F' && !FDateParser) FDateParser = std::make_unique<TbrlDateParser>();
}

void TbrlCampo::VerificaTipo(const char* Tipos) const {
    // The complete type text is searched for in Tipos, not just its first letter, whereas
    // SetStringValue chooses its conversion by the first letter alone.
    if (FTipo.empty() || std::string(Tipos).find(FTipo) == std::string::npos)
        Error(std::string("el campo no es tipo ") + Tipos);
}

void TbrlCampo::SetStringValue(const std::string& Value) {
    if (FTipo.empty()) Error("tipo de campo no asignado");
    if (Value.empty()) {
        Clear();
        return;
    }
    // Stored before parsing, so a text that fails stays available to show or correct while FValue
    // keeps its earlier content.
    FStringValue = Value;
    bool ok = true;
    switch (FTipo[0]) {
        case 'C':
        case 'D': {
            double v = 0;
            ok = Real(GetNumberStr(FTipo, Value), v);
            // Money is wrapped in its own struct so that the variant can tell it from a plain
            // real. "$1,234.50" arrives as "1234.50" and is stored as 1234.5.
            if (ok) FValue = FTipo[0] == 'C' ? TbrlValorCampo(TbrlMonedaCampo{v}) : TbrlValorCampo(v);
            break;
        }
        case 'I': {
            std::int32_t v = 0;
            ok = Entero(GetNumberStr(FTipo, Value), v);
            if (ok) FValue = v;
            break;
        }
        case 'F': {
            TDateTime d;
            ok = FDateParser && FDateParser->StrToDate(Value, d);
            if (ok) FValue = d;
            break;
        }
        case 'T': {
            TDateTime t;
            ok = Hora(os::Trim(Value), t);
            if (ok) FValue = t;
            break;
        }
        case 'M':
            // Replaces the raw text stored above with the one whose line breaks are separators.
            AsignaTexto(Value);
            break;
        default:
            FValue = Value;
    }
    FValorErroneo = !ok;
}

// Memo fields keep their line breaks as SeparadorLineas.
void TbrlCampo::AsignaTexto(const std::string& Value) {
    std::string t = Value;
    if (!FTipo.empty() && FTipo[0] == 'M') {
        std::string n;
        for (size_t i = 0; i < Value.size(); ++i) {
            if (Value[i] == '\r') {
                // Skips the line feed of a CR LF pair so that it counts as one break: with
                // separator "|", "a\r\nb\nc" becomes "a|b|c".
                if (i + 1 < Value.size() && Value[i + 1] == '\n') ++i;
                n += FSeparadorLineas;
            } else if (Value[i] == '\n') {
                n += FSeparadorLineas;
            } else {
                n += Value[i];
            }
        }
        t = n;
    }
    FStringValue = t;
    FValue = t;
}

std::string TbrlCampo::AsString() const {
    VerificaTipo("SM");
    // A memo comes back with its separators in place; AsMemo is the reader that restores the line
    // breaks.
    return std::holds_alternative<std::string>(FValue) ? std::get<std::string>(FValue) : std::string();
}

void TbrlCampo::SetAsString(const std::string& Value) {
    VerificaTipo("SM");
    AsignaTexto(Value);
    FValorErroneo = false;
}

std::int32_t TbrlCampo::AsInteger() const {
    VerificaTipo("I");
    // An empty field also reads as 0; Asignado tells the two apart. The other typed readers
    // likewise return a default when the variant holds another kind.
    return std::holds_alternative<std::int32_t>(FValue) ? std::get<std::int32_t>(FValue) : 0;
}

void TbrlCampo::SetAsInteger(std::int32_t Value) {
    VerificaTipo("I");
    // Value, text and error flag change together, as in the other typed setters, so an earlier bad
    // text leaves no trace.
    FValue = Value;
    FStringValue = std::to_string(Value);
    FValorErroneo = false;
}

double TbrlCampo::AsFloat() const {
    VerificaTipo("D");
    return std::holds_alternative<double>(FValue) ? std::get<double>(FValue) : 0;
}

void TbrlCampo::SetAsFloat(double Value) {
    VerificaTipo("D");
    FValue = Value;
    FStringValue = TextoReal(Value);
    FValorErroneo = false;
}

double TbrlCampo::AsCurrency() const {
    VerificaTipo("C");
    return std::holds_alternative<TbrlMonedaCampo>(FValue) ? std::get<TbrlMonedaCampo>(FValue).Valor : 0;
}

void TbrlCampo::SetAsCurrency(double Value) {
    VerificaTipo("C");
    FValue = TbrlMonedaCampo{Value};
    FStringValue = TextoMoneda(Value);
    FValorErroneo = false;
}

TDateTime TbrlCampo::AsDate() const {
    VerificaTipo("F");
    return std::holds_alternative<TDateTime>(FValue) ? std::get<TDateTime>(FValue) : TDateTime();
}

void TbrlCampo::SetAsDate(TDateTime Value) {
    VerificaTipo("F");
    FValue = Value;
    FStringValue = FDateParser->DateToStr(Value);
    FValorErroneo = false;
}

TDateTime TbrlCampo::AsTime() const {
    VerificaTipo("T");
    return std::holds_alternative<TDateTime>(FValue) ? std::get<TDateTime>(FValue) : TDateTime();
}

void TbrlCampo::SetAsTime(TDateTime Value) {
    VerificaTipo("T");
    int h, n, s, ms;
    Value.DecodeTime(h, n, s, ms);
    FValue = Value;
    // The milliseconds take three digits, the first two from ms / 10: 45 gives "04" and "5", hence
    // ".045", a form Hora accepts.
    FStringValue = DosDigitos(h) + ":" + DosDigitos(n) + ":" + DosDigitos(s) + "." + DosDigitos(ms / 10) +
                   static_cast<char>('0' + ms % 10);
    FValorErroneo = false;
}

std::string TbrlCampo::AsMemo() const {
    VerificaTipo("M");
    // An empty separator would be found at every position and the loop below would never end.
    if (FSeparadorLineas.empty()) return FStringValue;
    std::string r = FStringValue;
    // The search resumes after the two characters just inserted; otherwise a separator such as
    // "\n" would be found again inside its own replacement, endlessly.
    for (size_t p = r.find(FSeparadorLineas); p != std::string::npos; p = r.find(FSeparadorLineas, p + 2))
        r.replace(p, FSeparadorLineas.size(), "\r\n");
    return r;
}

void TbrlCampo::SetAsMemo(const std::string& Value) {
    VerificaTipo("M");
    AsignaTexto(Value);
    FValorErroneo = false;
}

std::string TbrlCampo::GetNumberStr(const std::string& Tipo, const std::string& StrValue) {
    std::string t = os::Trim(StrValue);
    // A text of blanks alone therefore becomes the number 0, while SetStringValue clears the field
    // for a truly empty one.
    if (t.empty()) return "0";
    if (Tipo != "D" && Tipo != "C") return t;
    std::string r;
    for (char c : t)
        if (c != ' ' && c != '$' && c != ',') r.push_back(c);
    return r;
}

std::string TbrlCampo::FormatoFecha() const { return FDateParser ? FDateParser->FormatoFecha() : std::string(); }

void TbrlCampo::SetFormatoFecha(const std::string& Value) {
    VerificaTipo("F");
    // The format is tried on a separate parser first, so a refused one leaves the field's current
    // format untouched.
    TbrlDateParser prueba(Value);
    if (!prueba.FormatoValido()) Error("formato de fecha incorrecto.");
    FDateParser->SetFormatoFecha(Value);
}

void TbrlCampo::Clear() {
    FValue = std::monostate();
    FStringValue.clear();
}

void TbrlCampo::AgregaValorLista(const std::string& Descripcion, const std::string& Valor) {
    VerificaTipo("S");
    if (!FListaValores) FListaValores = std::make_unique<std::vector<std::string>>();
    // Lines are split at the first "=", so a description must not contain one, while a value may:
    // "A" with "x=1" is read back as "x=1".
    FListaValores->push_back(Descripcion + "=" + Valor);
}

bool TbrlCampo::TieneListaValores() const { return FTipo == "S" && FListaValores && !FListaValores->empty(); }

int TbrlCampo::IndiceEnLista() const {
    if (!FListaValores) return -1;
    for (size_t i = 0; i < FListaValores->size(); ++i) {
        const std::string& linea = (*FListaValores)[i];
        std::string valor;
        // The text is compared with the entry's value, or with its description when it has none;
        // the first match wins. With "Pesos=MXN", the text "MXN" matches and "Pesos" does not.
        if (ValorDe(linea, valor) ? valor == FStringValue : Descripcion(linea) == FStringValue)
            return static_cast<int>(i);
    }
    return -1;
}

bool TbrlCampo::ValorEnLista() const {
    VerificaTipo("S");
    return IndiceEnLista() >= 0;
}

std::string TbrlCampo::DescOfValue() const {
    VerificaTipo("S");
    int i = IndiceEnLista();
    // A text outside the list is returned as it stands.
    return i < 0 ? FStringValue : Descripcion((*FListaValores)[static_cast<size_t>(i)]);
}

void TbrlCampo::AsignarValorFromDesc(const std::string& ADesc) {
    if (!FListaValores) return;
    for (const std::string& linea : *FListaValores)
        if (Descripcion(linea) == ADesc) {
            std::string valor;
            // Stores the value behind the description: "Pesos" sets "MXN" for the entry
            // "Pesos=MXN". Going through SetStringValue keeps text and variant in step.
            SetStringValue(ValorDe(linea, valor) ? valor : ADesc);
            return;
        }
    SetStringValue(ADesc);
}

void TbrlCampo::Assign(const TbrlCampo& Campo) {
    FNombre = Campo.FNombre;
    // The type goes first because SetFormatoFecha and CopyValue both check it.
    if (!Campo.FTipo.empty()) SetTipo(Campo.FTipo);
    FEtiqueta = Campo.FEtiqueta;
    FValorInicial = Campo.FValorInicial;
    if (!Campo.FTipo.empty() && Campo.FTipo[0] == 'F' && !Campo.FormatoFecha().empty())
        SetFormatoFecha(Campo.FormatoFecha());
    FSeparadorLineas = Campo.FSeparadorLineas;
    FMemoAbierto = Campo.FMemoAbierto;
    FLongitud = Campo.FLongitud;
    FObligatorio = Campo.FObligatorio;
    FDefaultVariable = Campo.FDefaultVariable;
    FHint = Campo.FHint;
    if (Campo.FListaValores) FListaValores = std::make_unique<std::vector<std::string>>(*Campo.FListaValores);
    FListaEstricta = Campo.FListaEstricta;
    // The value goes last: its text is parsed with the date format and line separator copied
    // above. The check lets a field without a type be cloned, since SetStringValue would raise for
    // it.
    if (!FTipo.empty()) CopyValue(Campo);
}

std::unique_ptr<TbrlCampo> TbrlCampo::Clone() const {
    // Creates a plain TbrlCampo, so a derived class has to override this to be cloned as itself.
    auto c = std::make_unique<TbrlCampo>();
    c->Assign(*this);
    return c;
}

void TbrlCampo::CopyValue(const TbrlCampo& aCampo) {
    if (FTipo != aCampo.FTipo) throw std::runtime_error("Error en TbrlCampo.CopyValue: Tipos incompatibles.");
    // The target parses the text by its own rules, so a date is read in the target's format, and a
    // text that does not fit sets the target's ValorErroneo.
    SetStringValue(aCampo.FStringValue);
}

}  // namespace brl
