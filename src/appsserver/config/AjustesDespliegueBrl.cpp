/*
 * Reads a file of named settings once, at construction, and answers lookups from memory
 * afterwards. Lee fills two lists: FValores, which the lookups search, and FLineas, which
 * remembers how each kept line was understood. Entero replaces a missing or unusable number by its
 * default without a word, while Observaciones goes through FLineas with the same table and the
 * same LeeEntero to tell what was not taken as written. An edit of the file counts only for an
 * object built later.
 */
#include "appsserver/config/AjustesDespliegueBrl.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/http/DireccionesIp.h"
#include "platform/os/Encoding.h"
#include "platform/os/Folders.h"

namespace brl {

namespace {

enum class TLectura { Valido, NoEsNumero, FueraDeIntervalo };

// An optional sign and decimal digits, within [AMinimo, AMaximo].
TLectura LeeEntero(const std::string& ATexto, int AMinimo, int AMaximo, int& AValor) {
    // AValor is written only for Valido, so a caller may keep its default in it. "+5" gives 5,
    // "-0" gives 0, and "12x" or a lone sign is NoEsNumero.
    std::size_t i = 0;
    const bool negativo = !ATexto.empty() && ATexto[0] == '-';
    if (!ATexto.empty() && (ATexto[0] == '-' || ATexto[0] == '+')) ++i;
    if (i == ATexto.size()) return TLectura::NoEsNumero;
    long long n = 0;
    for (; i < ATexto.size(); ++i) {
        if (ATexto[i] < '0' || ATexto[i] > '9') return TLectura::NoEsNumero;
        // Digits stop being added once n reaches 10000000000, so a text of any length cannot
        // overflow it. Such an n is already beyond a 32-bit int and fails the range test: fourteen
        // nines stop at 99999999999. The loop still goes on, because a later letter must give
        // NoEsNumero.
        if (n < 10000000000LL) n = n * 10 + (ATexto[i] - '0');
    }
    if (negativo) n = -n;
    if (n < AMinimo || n > AMaximo) return TLectura::FueraDeIntervalo;
    AValor = static_cast<int>(n);
    return TLectura::Valido;
}

int Procesadores() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown. The result stays within 1 to
    // 1024, the range of ExportacionesSimultaneas, so that default is itself a permitted value.
    return n == 0 ? 1 : static_cast<int>(std::min(n, 1024u));
}

// A value as the log may show it: control characters replaced.
std::string Visible(std::string ATexto) {
    // Without the cast, the bytes of an accented UTF-8 letter would be negative where char is
    // signed, and would be replaced too.
    for (char& c : ATexto)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return ATexto;
}

}  // namespace

const std::vector<TbrlAjustesDespliegue::TAjusteEntero>& TbrlAjustesDespliegue::AjustesEnteros() {
    // Each row is name, default, minimum and maximum. The table is built at the first call and
    // lives until the program ends, so references and pointers to its rows stay valid.
    static const std::vector<TAjusteEntero> tabla = {
        {PlazoCabeceras, 5, 1, 3600},
        {PlazoInactividad, 5, 1, 3600},
        {PlazoDetencion, 10, 1, 3600},
        {ExportacionesSimultaneas, Procesadores(), 1, 1024},
        {ColaExportaciones, 100, 0, 100000},
        {EsperaExportacionesDetencion, 5, 0, 3600},
        {EsperaBloqueoPagos, 60, 1, 3600},
        {VigenciaTomaTrabajos, 60, 5, 3600},
        {PlazoExportacionPagos, 900, 1, 86400},
        {ReintentosCorreoPagos, 5, 0, 100},
        {PausaReintentoCorreo, 30, 1, 86400},
        {PlazoTrabajosSinAtender, 86400, 10, 604800},
        {IntentosContrasenaFallidos, 10, 1, 1000},
        {PausaIntentosContrasena, 900, 1, 86400},
        {EsperasLectorSimultaneas, 8, 1, 32},
        {DispositivosPendientesEmpresa, 100, 1, 100000},
        {DispositivosNuevosPorDireccion, 3, 1, 100000},
        {SincronizacionesLectorSimultaneas, 2, 1, 32},
        {LectorSinDispositivo, 0, 0, 1},
        {DispositivoSinClave, 0, 0, 1},
        {FactorIntentosTodas, 10, 1, 1000},
        {CodigosVerificacionPorPausa, 5, 1, 1000},
        {CodigosVerificacionPorHora, 5, 1, 1000},
        {CodigosFallidosCuenta, 30, 1, 1000},
        {DiasDireccionesConocidas, 30, 1, 365},
    };
    return tabla;
}

const TbrlAjustesDespliegue::TAjusteEntero& TbrlAjustesDespliegue::AjusteEntero(const std::string& ANombre) {
    for (const auto& a : AjustesEnteros())
        if (os::EqualsNoCaseAscii(a.Nombre, ANombre)) return a;
    throw std::logic_error("Error en TbrlAjustesDespliegue: ajuste no numérico " + ANombre + ".");
}

TbrlAjustesDespliegue::TbrlAjustesDespliegue() : FRuta(RutaArchivo()) { Lee(); }

TbrlAjustesDespliegue::TbrlAjustesDespliegue(const std::string& ARutaArchivo) : FRuta(ARutaArchivo) { Lee(); }

std::string TbrlAjustesDespliegue::RutaArchivo() {
    // A variable that is set but empty counts as not set.
    if (const char* p = std::getenv("BRL_AJUSTES_DESPLIEGUE"); p && *p) return p;
    return os::CommonAppDataFolder() + "/Brelanto/" + NombreArchivo;
}

void TbrlAjustesDespliegue::Lee() {
    std::ifstream in(FRuta, std::ios::binary);
    if (!in) return;
    std::string line;
    int numero = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the numbers reported match those an editor
        // shows. A byte-order mark would otherwise become part of the first name.
        if (++numero == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = os::Trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto eq = t.find('=');
        // The text is trimmed, so an "=" at position 0 means there is no name. Only the first "="
        // divides: "A=b=c" gives the name A and the value "b=c".
        if (eq == std::string::npos || eq == 0) {
            FLineas.push_back({numero, "", "", 0, true});
            continue;
        }
        TLinea l{numero, os::Trim(t.substr(0, eq)), os::Trim(t.substr(eq + 1)), 0, false};
        for (const auto& previa : FLineas)
            if (!previa.SinIgual && previa.Primera == 0 && os::EqualsNoCaseAscii(previa.Nombre, l.Nombre))
                l.Primera = previa.Numero;
        // Must come before the move below, which takes the texts out of l. Repetitions stay out of
        // FValores.
        if (l.Primera == 0) FValores.emplace_back(l.Nombre, l.Valor);
        FLineas.push_back(std::move(l));
    }
}

std::optional<std::string> TbrlAjustesDespliegue::Valor(const std::string& ANombre) const {
    for (const auto& [k, v] : FValores)
        if (os::EqualsNoCaseAscii(k, ANombre)) return v;
    return std::nullopt;
}

int TbrlAjustesDespliegue::Entero(const std::string& ANombre) const {
    const TAjusteEntero& a = AjusteEntero(ANombre);
    return Entero(a.Nombre, a.Defecto, a.Minimo, a.Maximo);
}

int TbrlAjustesDespliegue::Entero(const std::string& ANombre, int ADefecto, int AMinimo, int AMaximo) const {
    auto v = Valor(ANombre);
    int n = ADefecto;
    if (!v || LeeEntero(*v, AMinimo, AMaximo, n) != TLectura::Valido) return ADefecto;
    return n;
}

std::string TbrlAjustesDespliegue::ValorRequerido(const std::string& ANombre) const {
    auto v = Valor(ANombre);
    // Valor gives an empty string, not nullopt, for a name with nothing after its "=", so that
    // case is tested apart.
    if (!v || v->empty())
        throw std::runtime_error("Falta el ajuste de despliegue " + ANombre + " en " + NombreArchivo + ".");
    return *v;
}

int TbrlAjustesDespliegue::EsperaExportacionesDetencionUsada() const {
    // With a reserve of 3, a wait of 5 under a deadline of 10 stays 5, a wait of 20 comes down to
    // 7, and a deadline of 2 gives -1, raised to 0.
    return std::max(0, std::min(Entero(EsperaExportacionesDetencion), Entero(PlazoDetencion) - ReservaDetencion));
}

std::vector<std::string> TbrlAjustesDespliegue::Observaciones() const {
    const std::string en = " de " + FRuta;
    std::vector<std::string> r;
    for (const auto& l : FLineas) {
        const std::string linea = "línea " + std::to_string(l.Numero) + en;
        if (l.SinIgual) {
            r.push_back("La " + linea + " no es Nombre=Valor: se ignora.");
            continue;
        }
        if (l.Primera != 0) {
            r.push_back("Ajuste de despliegue " + l.Nombre + " repetido en la " + linea + ": se usa el de la línea " +
                        std::to_string(l.Primera) + ".");
            continue;
        }
        const TAjusteEntero* entero = nullptr;
        for (const auto& a : AjustesEnteros())
            if (os::EqualsNoCaseAscii(a.Nombre, l.Nombre)) entero = &a;
        // Names outside the table are text settings: the fronts are checked entry by entry, the
        // others by name only.
        if (!entero) {
            if (os::EqualsNoCaseAscii(FrentesConfiables, l.Nombre)) {
                const http::TRedesIp frentes(l.Valor);
                for (const std::string& e : frentes.Invalidas())
                    r.push_back("Ajuste de despliegue " + l.Nombre + " en la " + linea + ": " + Visible(e) +
                                " no es una dirección IP ni un intervalo CIDR; se ignora.");
                continue;
            }
            bool conocido = false;
            for (const char* n : {ClaveConfig1, ClaveConfig2, HostNotificacionesPush, LlaveServidorPush})
                conocido = conocido || os::EqualsNoCaseAscii(n, l.Nombre);
            // The value is not shown: it may be a key setting's, misspelt.
            if (!conocido) r.push_back("Ajuste de despliegue desconocido " + l.Nombre + " en la " + linea + ": se ignora.");
            continue;
        }
        int n = 0;
        const TLectura lectura = LeeEntero(l.Valor, entero->Minimo, entero->Maximo, n);
        if (lectura == TLectura::Valido) {
            // Repetitions were skipped above, so n is what Entero returns for this name, and it
            // differs from the wait used only when the deadline shortened it.
            if (os::EqualsNoCaseAscii(entero->Nombre, EsperaExportacionesDetencion) &&
                n != EsperaExportacionesDetencionUsada())
                r.push_back("Ajuste de despliegue " + l.Nombre + "=" + Visible(l.Valor) + " en la " + linea +
                            ": pasa de " + PlazoDetencion + " menos " + std::to_string(ReservaDetencion) + "; se usa " +
                            std::to_string(EsperaExportacionesDetencionUsada()) + ".");
            continue;
        }
        const std::string causa = lectura == TLectura::NoEsNumero
                                      ? "no es un número entero"
                                      : "está fuera del intervalo de " + std::to_string(entero->Minimo) + " a " +
                                            std::to_string(entero->Maximo);
        r.push_back("Ajuste de despliegue " + l.Nombre + "=" + Visible(l.Valor) + " en la " + linea + ": " + causa +
                    "; se usa " + std::to_string(entero->Defecto) + ".");
    }
    return r;
}

}  // namespace brl
