#include "common/print/SQLParserBrl.h"

#include <cctype>

#include "common/ExceptionBrl.h"
#include "common/FechaServidorBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

namespace {

bool TokenChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Prefixed(const std::string& t) {
    if (t.size() <= 2 || t[1] != '_') return false;
    char f = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return f == 'C' || f == 'F' || f == 'N' || f == 'S';
}

char TypeOf(const std::string& t) {
    if (t.size() > 2 && t[1] == '_') {
        char f = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
        if (f == 'F' || f == 'N' || f == 'S') return f;
    }
    return 'C';
}

std::string NameOf(const std::string& t) {
    std::string n = Upper(t);
    return Prefixed(t) ? n.substr(2) : n;
}

// Calls f(start, length) for every parameter token (":" included) of the text.
template <typename F>
void Tokens(const std::string& s, F f) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != ':') continue;
        std::size_t j = i + 1;
        while (j < s.size() && TokenChar(s[j])) ++j;
        if (j > i + 1) f(i, j - i);
        i = j - 1;
    }
}

std::string Label(const std::string& name) {
    std::string l = name;
    for (auto& c : l)
        if (c == '_') c = ' ';
    auto b = l.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    l = l.substr(b, l.find_last_not_of(' ') - b + 1);
    for (std::size_t i = 1; i < l.size(); ++i) l[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(l[i])));
    return l;
}

}  // namespace

TbrlSQLParser::TbrlSQLParser(TbrlFechaServidor* fechaServidor) : FFechaServidor(fechaServidor) {}

void TbrlSQLParser::SetQueryString(const std::string& Value) {
    FQueryString = Value;
    FListaParams.clear();
    FListaPreguntas.clear();
    FPreguntasDislayAux.clear();
    if (Value.find(':') == std::string::npos) return;
    Tokens(Value, [&](std::size_t start, std::size_t len) {
        std::string t = Value.substr(start + 1, len - 1);
        std::string name = NameOf(t);
        char type = TypeOf(t);
        for (const auto& p : FListaParams) {
            auto eq = p.rfind('=');
            if (p.substr(0, eq) != name) continue;
            if (p[eq + 1] == type) return;
            throw TbrlException("El parámetro \"" + name + "\" ya se encuentra definido con diferente tipo.", 0, "");
        }
        std::string label = Label(name);
        if (label.empty()) throw TbrlException("El nombre del parámetro \"" + name + "\" está incorrecto.", 0, "");
        std::string answer;
        switch (type) {
            case 'F': answer = (FFechaServidor ? FFechaServidor->GetFecha() : TDateTime::Today()).Format("dd/mm/yyyy"); break;
            case 'N': answer = "0"; break;
            case 'S': answer = "Sí"; break;
            default: answer = " ";
        }
        FListaParams.push_back(name + "=" + type);
        FListaPreguntas.push_back(label + "=" + answer);
    });
}

std::string TbrlSQLParser::BuildQuery() const {
    if (FQueryString.empty()) throw TbrlException("No existe un QueryString válido.", 0, "");
    if (FListaParams.empty()) return FQueryString;
    std::string out;
    std::size_t copied = 0;
    Tokens(FQueryString, [&](std::size_t start, std::size_t len) {
        out += FQueryString.substr(copied, start - copied);
        copied = start + len;
        std::string name = NameOf(FQueryString.substr(start + 1, len - 1));
        std::size_t idx = 0;
        while (idx < FListaParams.size() && FListaParams[idx].substr(0, FListaParams[idx].rfind('=')) != name) ++idx;
        const std::string& p = FListaParams.at(idx);
        char type = p.back();
        std::string q = idx < FListaPreguntas.size() ? FListaPreguntas[idx] : "";
        std::string answer = q.substr(q.find('=') == std::string::npos ? q.size() : q.find('=') + 1);
        std::string literal;
        switch (type) {
            case 'F': {
                // dd/mm/yyyy written as 'dd.mm.yyyy'
                auto d = TDateTime::ParseDate(answer);
                if (!d) throw TbrlException("La fecha \"" + answer + "\" del parámetro \"" + name + "\" no es válida.", 0, "");
                literal = "'" + d->Format("dd.mm.yyyy") + "'";
                break;
            }
            case 'N': {
                std::string a = answer;
                auto b = a.find_first_not_of(' ');
                a = b == std::string::npos ? "" : a.substr(b, a.find_last_not_of(' ') - b + 1);
                bool ok = !a.empty();
                bool dot = false;
                for (std::size_t i = 0; i < a.size() && ok; ++i) {
                    char c = a[i];
                    if (c == '.' && !dot) dot = true;
                    else if (!(std::isdigit(static_cast<unsigned char>(c)) || (i == 0 && (c == '-' || c == '+')))) ok = false;
                }
                if (!ok) throw TbrlException("El valor \"" + answer + "\" del parámetro \"" + name + "\" no es un número.", 0, "");
                literal = a;
                break;
            }
            case 'S': literal = answer == "Sí" ? "'S'" : "'N'"; break;
            default: {
                literal = "'";
                for (char c : answer) {
                    literal += c;
                    if (c == '\'') literal += '\'';
                }
                literal += "'";
            }
        }
        out += literal;
        if (copied < FQueryString.size()) out += ' ';
    });
    out += FQueryString.substr(copied);
    return out;
}

}  // namespace brl
