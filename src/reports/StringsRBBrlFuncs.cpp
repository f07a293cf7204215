/*
 * Supplies the text and number functions that report layouts call, chiefly the writing of amounts
 * in words. CantidadEnLetras rounds and checks the amount, passes the whole part as a digit string
 * to NumeroEnLetras and adds the cents as "NN/100". Catalogue lookups read a text file on each
 * call and fall back to the code that was asked for. AgregaFuncionesStrings puts these routines in
 * the function map, unpacking arguments by position and writing output parameters back into the
 * same vector. The user name and catalogue folder are file-level state filled by their setters.
 */
#include "reports/StringsRBBrlFuncs.h"

#include <unistd.h>

#include <QString>
#include <array>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "common/UtilBrl.h"
#include "common/ValidadorRfcBrl.h"
#include "common/print/DesglMonBrl.h"
#include "platform/report/Layout.h"
#include "reports/ImplFuncionesRBBrl.h"

namespace brl::reports {

namespace {

// Word tables of one language. Unidades, Decenas and Centenas are indexed by the digit itself,
// Diez by the units digit of 10 to 19, and Singular and Plural by the three-digit group, 0 being
// the lowest.
struct Palabras {
    std::array<const char*, 10> Unidades, Decenas, Centenas, Diez;
    std::array<const char*, 5> Singular, Plural;
};

// "veint" is only a stem that NumeroEnLetras completes. Group 3 is again "mil" because Spanish
// counts thousands of millions, so 10^12 is the first "billón".
const Palabras kEspanol = {
    {"cero", "un", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"},
    {"", "", "veint", "treinta", "cuarenta", "cincuenta", "sesenta", "setenta", "ochenta", "noventa"},
    {"", "cien", "doscientos", "trescientos", "cuatrocientos", "quinientos", "seiscientos", "setecientos",
     "ochocientos", "novecientos"},
    {"diez", "once", "doce", "trece", "catorce", "quince", "dieciséis", "diecisiete", "dieciocho", "diecinueve"},
    {"", "mil", "millón", "mil", "billón"},
    {"", "mil", "millones", "mil", "billones"},
};

const Palabras kIngles = {
    {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"},
    {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"},
    {"", "one hundred", "two hundred", "three hundred", "four hundred", "five hundred", "six hundred",
     "seven hundred", "eight hundred", "nine hundred"},
    {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"},
    {"", "thousand", "million", "billion", "trillion"},
    {"", "thousand", "million", "billion", "trillion"},
};

std::string Minusculas(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

std::string Trim(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. de must not be empty, since an empty text is found at every position.
void ReemplazaTodo(std::string& s, const std::string& de, const std::string& a) {
    for (auto p = s.find(de); p != std::string::npos; p = s.find(de, p + a.size())) s.replace(p, de.size(), a);
}

std::string UsuarioBrelanto;
std::string DirCatalogos;

std::string DirPrograma() {
    if (!DirCatalogos.empty()) return DirCatalogos;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // On failure the empty folder makes catalogue names relative to the working directory.
    // readlink writes no terminating zero, which is why the string below is built from n.
    if (n <= 0) return "";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}

}  // namespace

// Digitos must hold decimal digits only, as each character is turned into a table index unchecked.
// For "1525" in Spanish, group 1 gives "un mil" and group 0 "quinientos veinticinco", followed by
// the currency legend in lower case.
std::string NumeroEnLetras(const std::string& Digitos, int Idioma, const std::string& LeyendaMoneda) {
    const Palabras& w = Idioma == 1 ? kIngles : kEspanol;
    const bool es = Idioma != 1;
    std::string palabras;
    if (Digitos == "0") {
        palabras = w.Unidades[0];
    } else {
        std::string d = Digitos;
        if (d.size() > 15) throw std::invalid_argument("Importe fuera de rango: " + Digitos);
        // Padding to 15 digits gives exactly five groups of three, so digito can compute positions
        // without looking at the length: group 1, position 0 is index 9.
        d.insert(0, 15 - d.size(), '0');
        auto digito = [&](int grupo, int pos) { return d[static_cast<size_t>((4 - grupo) * 3 + pos)] - '0'; };
        std::vector<std::string> textos;
        for (int g = 4; g >= 0; --g) {
            int h = digito(g, 0), t = digito(g, 1), u = digito(g, 2);
            std::string s;
            if (h != 0) {
                s += w.Centenas[h];
                // "cien" stands alone only for exactly 100; 101 to 199 need "ciento".
                if (es && h == 1 && (t != 0 || u != 0)) s += "to";
                s += " ";
            }
            // 10 to 19 are single words that already include the units digit, so the units step
            // below skips them.
            if (t == 1) {
                s += std::string(w.Diez[u]) + " ";
            } else if (t == 2) {
                s += w.Decenas[2];
                // In Spanish the stem "veint" becomes "veinte" for 20 and "veinti" joined to the
                // unit otherwise, as in "veinticinco". English just takes a space.
                s += es ? (u == 0 ? "e " : "i") : " ";
            } else if (t >= 3) {
                s += std::string(w.Decenas[t]) + " ";
                if (es && u != 0) s += "y ";
            }
            if (t != 1 && u != 0) s += std::string(w.Unidades[u]) + " ";
            if (g >= 1 && (h || t || u)) {
                // The singular applies only when the whole group is 1: 1,000,000 gives "un
                // millón", while 21,000,000 takes "millones".
                s += (h == 0 && t == 0 && u == 1) ? w.Singular[g] : w.Plural[g];
                // With an empty millions group, "mil" alone would lose the scale: 2,000,000,000
                // must read "dos mil millones". When that group is not empty, it brings its own
                // "millones", as in "dos mil cinco millones".
                if (es && g == 3 && digito(2, 0) == 0 && digito(2, 1) == 0 && digito(2, 2) == 0) s += " millones";
            }
            if (!s.empty()) textos.push_back(s);
        }
        for (size_t i = 0; i < textos.size(); ++i) palabras += (i ? " " : "") + textos[i];
    }
    std::string r = Trim(palabras) + " " + Minusculas(LeyendaMoneda);
    // Spanish puts "de" between a round million and the currency: "dos millones de pesos". An
    // amount such as 1,500,000 ends in "mil" and is left alone. The legend must already be in
    // lower case for the match.
    ReemplazaTodo(r, "llones pesos", "llones de pesos");
    ReemplazaTodo(r, "llón pesos", "llón de pesos");
    return r;
}

std::string CantidadEnLetras(long double Cantidad, int Idioma, bool EnMayusculas, const std::string& LeyendaMoneda,
                             const std::string& LeyendaAlFinal) {
    if (!std::isfinite(static_cast<double>(Cantidad)) || Cantidad < 0)
        throw std::invalid_argument("Importe no válido para escribirlo con letra");
    // Rounding precedes the split so that the whole part and the cents come from the same rounded
    // amount, and so that the limit below also catches an amount rounded up to 10^15.
    long double r = Redondea(Cantidad, 0.01L);
    long double entero = std::trunc(r);
    if (entero >= 1e15L) throw std::invalid_argument("Importe fuera de rango para escribirlo con letra");
    // The fraction is rounded, not truncated, because a value such as 0.29 may be held as slightly
    // less and would lose a cent.
    int centavos = static_cast<int>(std::lround(static_cast<double>((r - entero) * 100)));
    if (centavos > 99) centavos = 99;
    if (centavos < 0) centavos = 0;
    char cts[12];
    std::snprintf(cts, sizeof cts, "%02d", centavos);
    char ent[32];
    std::snprintf(ent, sizeof ent, "%.0Lf", entero);
    // With the legend "Pesos" in Spanish, 1525.5 becomes "Un mil quinientos veinticinco pesos
    // 50/100" once the first letter is raised below.
    std::string texto = NumeroEnLetras(ent, Idioma, LeyendaMoneda) + " " + cts + "/100";
    if (!LeyendaAlFinal.empty()) texto += " " + Minusculas(LeyendaAlFinal);
    QString q = QString::fromStdString(texto);
    if (!q.isEmpty()) q[0] = q[0].toUpper();
    if (EnMayusculas) q = q.toUpper();
    return q.toStdString();
}

void SetUsuarioBrelanto(const std::string& Usuario) { UsuarioBrelanto = Usuario; }
// File names are appended directly to the folder, so it must end in a slash. An empty Dir brings
// back the program's own folder.
void SetDirCatalogosExt(const std::string& Dir) {
    DirCatalogos = Dir.empty() || Dir.back() == '/' ? Dir : Dir + "/";
}

std::string BuscaCatalogoExt(const std::string& Archivo, const std::string& Clave) {
    try {
        std::ifstream in(DirPrograma() + Archivo, std::ios::binary);
        if (!in) return Clave;
        std::stringstream ss;
        ss << in.rdbuf();
        std::string todo = ss.str(), registro;
        std::istringstream lineas(todo);
        // Records end with a carriage return; a line feed after it is not part of a key.
        std::size_t p = 0;
        while (p < todo.size()) {
            // Either character ends a record, so a CR LF pair produces an empty record in between,
            // which the missing bar then skips.
            auto fin = todo.find_first_of("\r\n", p);
            registro = todo.substr(p, fin == std::string::npos ? std::string::npos : fin - p);
            p = fin == std::string::npos ? todo.size() : fin + 1;
            auto bar = registro.find('|');
            if (bar == std::string::npos) continue;
            // The key must match exactly, spaces and leading zeros included, and the first match
            // wins. From "03|Transferencia|x" the key "03" gives "Transferencia"; without a second
            // bar the rest of the record is taken.
            if (registro.substr(0, bar) == Clave) {
                std::string nombre = registro.substr(bar + 1);
                return nombre.substr(0, nombre.find('|'));
            }
        }
    } catch (...) {
    }
    return Clave;
}

void AgregaFuncionesStrings(MapaFuncionesRB& m) {
    using V = db::Value;
    using A = std::vector<db::Value>;
    m["FolioSinJustificar"] = [](A& a) -> V { return V(DesjustificaFolio(a[0].ToString())); };
    m["GetCantidadStr"] = [](A& a) -> V {
        return V(CantidadEnLetras(a[0].ToDouble(), a[1].ToBoolean() ? 1 : 0, a[2].ToBoolean(), a[3].ToString(),
                                  a[4].ToString()));
    };
    m["DesglTextoImpteLetra"] = [](A& a) -> V {
        std::string t = a[0].ToString();
        if (Trim(t).empty()) {
            a[1] = V(std::string());
            a[2] = V(std::string());
        } else {
            // Splits at the first slash only: "pesos 50/100" gives "pesos 50" and "100". Without a
            // slash the whole text goes to a[1] and a[2] is emptied.
            auto p = t.find('/');
            a[1] = V(t.substr(0, p));
            a[2] = V(p == std::string::npos ? std::string() : t.substr(p + 1));
        }
        return V();
    };
    m["NumStr"] = [](A& a) -> V {
        // The layout passes the number second, but FormateaNumero takes it fourth, so the
        // arguments are reordered here.
        return V(FormateaNumero(a[0].ToBoolean(), a[2].ToInt32(), a[3].ToInt32(), a[1].ToDouble(), a[4].ToInt32(),
                                a[5].ToString()));
    };
    m["FormatDateTime"] = [](A& a) -> V { return V(a[1].ToDateTime().Format(a[0].ToString())); };
    m["ProtegeNumTarjeta"] = [](A& a) -> V {
        std::string numero = a[0].ToString();
        try {
            QString c = QString::fromStdString(a[1].ToString());
            if (c.isEmpty()) return V(numero);
            return V(EnmascaraTarjeta(numero, c[0].unicode(), a[2].ToInt32()));
        } catch (...) {
            return V(numero);
        }
    };
    m["RoundMin"] = [](A& a) -> V {
        double minimo = a[1].ToDouble();
        if (minimo == 0) throw report::ReportError("RoundMin: el múltiplo no puede ser cero.");
        return V(static_cast<double>(Redondea(a[0].ToDouble(), minimo)));
    };
    m["RfcEstandarizado"] = [](A& a) -> V {
        TbrlValidadorRfc v;
        // A homoclave is required here, and the setting is made before the RFC is handed over. An
        // invalid RFC gives an empty text.
        v.SetHomoClaveOpcional(false);
        v.SetRfc(a[0].ToString());
        return V(v.RfcValido() ? v.RfcEstandarizado() : std::string());
    };
    m["BreakParts"] = [](A& a) -> V {
        std::vector<std::string> partes;
        std::string texto = a[0].ToString();
        // An empty text skips the split and gives an empty list.
        if (!texto.empty()) Separa(texto, a[1].ToString(), partes);
        a[2] = report::StringListValue(partes);
        return V();
    };
    m["GetUsuarioBrelanto"] = [](A&) -> V { return V(UsuarioBrelanto); };
    m["Traversalmove"] = [](A& a) -> V {
        report::RunningReport* r = report::CallReport();
        try {
            if (!r) throw report::ReportError("no es el reporte en curso");
            const std::string op = a[1].ToString();
            r->MoveMain(op);
            return V(true);
        } catch (...) {
            // With a running report a failed move is only a warning and the layout gets false.
            // Without one there is nowhere to warn, so the error is raised; the throw inside the
            // try above also ends up here.
            if (r) r->Warn("No es posible realizar está operción.");
            else throw report::ReportError("No es posible realizar está operción.");
            return V(false);
        }
    };
    m["DesgloseMoneda"] = [](A& a) -> V {
        TbrlDesglMon* d = DesglMonReportes();
        if (!d) return V(std::string());
        // The breakdown is computed first and then listed from the same shared object. Each line
        // ends in CR LF, the last one included.
        d->Desglosa(a[0].ToDouble(), 0);
        std::vector<std::string> lineas;
        d->GetListaDesgl(0, a[1].ToInt32(), lineas);
        std::string r;
        for (const auto& l : lineas) r += l + "\r\n";
        return V(r);
    };
    m["GetBancoDestinoSAT"] = [](A& a) -> V { return V(BuscaCatalogoExt("SAT Catalogo Bancos.txt", a[0].ToString())); };
    m["GetMetodoPagoSAT"] = [](A& a) -> V { return V(BuscaCatalogoExt("SAT Metodos de Pago.txt", a[0].ToString())); };
}

}  // namespace brl::reports
