/*
 * Splits an isql script into the statements to run one by one, each with the line where it starts.
 * A single pass steps over comments, takes quoted texts whole and cuts at the current terminator.
 * The lambdas share the state of the statement in progress: codigoDe gathers its code, and termina
 * classifies it, clears the state and keeps it, drops it, applies it as SET TERM or throws.
 */
#include "appsserver/esquema/ScriptIsqlBrl.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace brl {

namespace {

// The cast matters because isspace is undefined for negative char values, which bytes above 127
// can be.
bool Blanco(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Mayusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> Palabras(const std::string& ACodigo) {
    std::vector<std::string> r;
    std::istringstream in(ACodigo);
    for (std::string p; in >> p;) r.push_back(Mayusculas(p));
    return r;
}

[[noreturn]] void Falla(int ALinea, const std::string& AMotivo) {
    throw std::runtime_error("línea " + std::to_string(ALinea) + ": " + AMotivo);
}

}  // namespace

std::vector<TSentenciaScript> LeeScriptIsql(std::string_view s) {
    std::vector<TSentenciaScript> r;
    std::string terminador = ";";
    std::string codigo;  // the statement without its comments
    std::size_t desde = std::string_view::npos;  // its first character that is no comment or blank
    int linea = 1, lineaDesde = 1;
    // Marks where the statement starts at its first character that is not blank. The copy in
    // codigo serves only to recognise the command; the text to run is cut from s, so comments
    // inside it remain.
    auto codigoDe = [&](std::size_t i, std::size_t n) {
        if (desde == std::string_view::npos && !Blanco(s[i])) {
            desde = i;
            lineaDesde = linea;
        }
        codigo.append(s.substr(i, n));
    };
    auto cuentaLineas = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = a; k < b; ++k)
            if (s[k] == '\n') ++linea;
    };
    auto termina = [&](std::size_t fin) {
        const std::vector<std::string> p = Palabras(codigo);
        std::string texto = desde == std::string_view::npos ? std::string() : std::string(s.substr(desde, fin - desde));
        while (!texto.empty() && Blanco(texto.back())) texto.pop_back();
        codigo.clear();
        desde = std::string_view::npos;
        if (p.empty()) return;
        if (p[0] == "SET" && p.size() > 1 && p[1] == "TERM") {
            // With ";" in force, "SET TERM ^ ;" arrives as three words and makes "^" the
            // terminator; "SET TERM ; ^" later restores it.
            if (p.size() != 3) Falla(lineaDesde, "SET TERM lleva un terminador");
            // The new terminator as written, not upper-cased.
            std::istringstream in(texto);
            std::string set, term;
            in >> set >> term >> terminador;
            return;
        }
        // Dropped because Ejecuta commits each statement by itself.
        if (p[0] == "COMMIT" && (p.size() == 1 || (p.size() == 2 && p[1] == "WORK"))) return;
        // SET GENERATOR and SET STATISTICS are SQL for the engine and pass; other SET commands, or
        // SET alone, are refused.
        const bool otroSet = p[0] == "SET" && (p.size() < 2 || (p[1] != "GENERATOR" && p[1] != "STATISTICS"));
        const bool base = (p[0] == "CREATE" || p[0] == "DROP") && p.size() > 1 && (p[1] == "DATABASE" || p[1] == "SCHEMA");
        for (const char* orden : {"CONNECT", "INPUT", "OUTPUT", "SHOW", "QUIT", "EXIT", "ROLLBACK", "RECONNECT"})
            if (p[0] == orden) Falla(lineaDesde, "no se ejecuta " + p[0] + " de isql");
        if (otroSet || base) Falla(lineaDesde, "no se ejecuta " + p[0] + (p.size() > 1 ? " " + p[1] : "") + " de isql");
        r.push_back({std::move(texto), lineaDesde});
    };

    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "--") == 0) {
            const std::size_t fin = s.find('\n', i);
            // Stops at the line break, not after it, so that the last branch counts the line.
            i = fin == std::string_view::npos ? s.size() : fin;
            codigo += ' ';
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t fin = s.find("*/", i + 2);
            if (fin == std::string_view::npos) Falla(linea, "comentario sin cerrar");
            cuentaLineas(i, fin);
            i = fin + 2;
            codigo += ' ';
        } else if (s[i] == '\'' || s[i] == '"') {
            // A quoted text or name; its quote doubled stands for itself.
            std::size_t fin = i + 1;
            // In 'a''b' the second quote is followed by another, so the search resumes after the
            // pair and ends at the last one. A terminator inside the quotes does not cut the
            // statement.
            for (;; fin += 2) {
                fin = s.find(s[i], fin);
                if (fin == std::string_view::npos) Falla(linea, "texto entre comillas sin cerrar");
                if (fin + 1 >= s.size() || s[fin + 1] != s[i]) break;
            }
            codigoDe(i, fin + 1 - i);
            cuentaLineas(i, fin);
            i = fin + 1;
        } else if (s.compare(i, terminador.size(), terminador) == 0) {
            const std::size_t fin = i + terminador.size();  // SET TERM changes it
            termina(i);
            i = fin;
        } else {
            if (s[i] == '\n') ++linea;
            codigoDe(i, 1);
            ++i;
        }
    }
    // Blanks and comments may follow the last terminator, but leftover code is an error rather
    // than a statement silently lost.
    if (!Palabras(codigo).empty()) Falla(lineaDesde, "la última sentencia no termina con " + terminador);
    return r;
}

}  // namespace brl
