#include "appsserver/login/IntentosContrasenaBrl.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/ExceptionBrl.h"

namespace brl {

namespace {

enum TResultado { kSinResultado, kAcierto, kFallo };

using TLista = std::list<const std::string*>;  // keys of the map, by last failure

struct TCuenta {
    int Fallidos = 0;
    int EnCurso = 0;
    TbrlIntentosContrasena::TReloj::time_point UltimoFallo{};
    TLista* Lista = nullptr;  // the list it is in (only while Fallidos > 0)
    TLista::iterator Pos;
};

using TMapa = std::unordered_map<std::string, TCuenta>;

// The counts of one kind of key (accounts, or accounts and addresses) and their bound.
struct TTabla {
    explicit TTabla(int AMaximo) : Maximo(AMaximo) {}
    const int Maximo;
    TMapa Cuentas;
    // Entries with failures, oldest last failure first: counting, and paused.
    TLista Contando, Pausadas;

    void Saca(TCuenta& c) {
        if (!c.Lista) return;
        c.Lista->erase(c.Pos);
        c.Lista = nullptr;
    }
    void Pon(const std::string& AClave, TCuenta& c) {
        TLista& lista = c.Fallidos >= Maximo ? Pausadas : Contando;
        Saca(c);
        c.Pos = lista.insert(lista.end(), &AClave);
        c.Lista = &lista;
    }
    void Olvida(TMapa::iterator it) {
        Saca(it->second);
        Cuentas.erase(it);
    }
    // An entry with nothing to remember goes.
    void Suelta(const std::string& AClave) {
        auto it = Cuentas.find(AClave);
        if (it != Cuentas.end() && it->second.Fallidos == 0 && it->second.EnCurso == 0) Olvida(it);
    }
    // The entries whose last failure is APausa old lose their count; those with no
    // check in flight go.
    void Purga(TbrlIntentosContrasena::TReloj::time_point AAhora, std::chrono::seconds APausa) {
        for (TLista* l : {&Pausadas, &Contando})
            while (!l->empty()) {
                auto it = Cuentas.find(*l->front());
                if (AAhora - it->second.UltimoFallo < APausa) break;
                it->second.Fallidos = 0;
                if (it->second.EnCurso == 0)
                    Olvida(it);
                else
                    Saca(it->second);
            }
    }
    // The entry of the key, made when missing. A place for a new one: the counting one
    // whose last failure is oldest goes, else the paused one whose pause ends first.
    // Entries with a check in flight stay (as many as the checks running at once).
    TCuenta& Busca(const std::string& AClave, std::size_t ACapacidad) {
        auto it = Cuentas.find(AClave);
        if (it != Cuentas.end()) return it->second;
        if (Cuentas.size() >= ACapacidad) HazLugar();
        return Cuentas.emplace(AClave, TCuenta{}).first->second;
    }
    void HazLugar() {
        for (TLista* l : {&Contando, &Pausadas})
            for (const std::string* clave : *l) {
                auto it = Cuentas.find(*clave);
                if (it->second.EnCurso == 0) return Olvida(it);
            }
    }
};

std::string ClaveCliente(const std::string& ACuenta, const std::string& ACliente) {
    return ACuenta + '\n' + ACliente;
}

}  // namespace

struct TbrlIntentosContrasena::TEstado {
    TEstado(int AMaximo, int AMaximoTodas) : Clientes(AMaximo), Todas(AMaximoTodas) {}
    mutable std::mutex Mutex;
    std::condition_variable Termino;  // a check ended
    int Esperando = 0;
    TTabla Clientes;  // per account and address
    TTabla Todas;     // per account, over all addresses

    void Purga(TReloj::time_point AAhora, std::chrono::seconds APausa) {
        Clientes.Purga(AAhora, APausa);
        Todas.Purga(AAhora, APausa);
    }
};

TbrlIntentosContrasena::TTextos TbrlIntentosContrasena::TextosContrasena() {
    return {MensajeExcedido, "intentos fallidos", "comprobaciones"};
}

TbrlIntentosContrasena::TTextos TbrlIntentosContrasena::TextosCodigos() {
    return {MensajeCodigosExcedidos, "códigos de verificación solicitados", "solicitudes"};
}

TbrlIntentosContrasena::TbrlIntentosContrasena(int AMaximo, int AMaximoTodas, std::chrono::seconds APausa,
                                               std::size_t ACapacidad, TAviso AAviso,
                                               std::function<TReloj::time_point()> AReloj, TTextos ATextos)
    : FMaximo(std::max(1, AMaximo)),
      FMaximoTodas(std::max(FMaximo, AMaximoTodas)),
      FPausa(std::max(APausa, std::chrono::seconds(1))),
      FCapacidad(std::max<std::size_t>(1, ACapacidad)),
      FAviso(AAviso ? std::move(AAviso) : [](const std::string& l) { TbrlLogOlvindra::RegistrarEnLog(l); }),
      FReloj(AReloj ? std::move(AReloj) : [] { return TReloj::now(); }),
      FTextos(std::move(ATextos)),
      FEstado(std::make_unique<TEstado>(FMaximo, FMaximoTodas)) {}

TbrlIntentosContrasena::~TbrlIntentosContrasena() = default;

TbrlIntentosContrasena::TComprobacion TbrlIntentosContrasena::Comprueba(const std::string& ACuenta,
                                                                        const std::string& ACliente,
                                                                        std::string ANombre, bool AConocida) {
    const auto excedido = [this] {
        return TbrlException(FTextos.Mensaje, 400, "TbrlIntentosContrasena", "Comprueba", "");
    };
    const auto limite = std::chrono::steady_clock::now() + EsperaMaxima;
    const std::string clave = ClaveCliente(ACuenta, ACliente);
    std::unique_lock<std::mutex> l(FEstado->Mutex);
    TEstado& e = *FEstado;
    // What this call made and does not take goes again: a refused key leaves nothing.
    const auto suelta = [&] {
        e.Clientes.Suelta(clave);
        e.Todas.Suelta(ACuenta);
    };
    // Paused for this key: refused before any entry is made, so it takes no one's place.
    const auto pausada = [](const TTabla& t, const std::string& k, int maximo) {
        auto it = t.Cuentas.find(k);
        return it != t.Cuentas.end() && it->second.Fallidos >= maximo;
    };
    for (bool vencida = false;;) {
        e.Purga(FReloj(), FPausa);
        // An address the account signed in from is bound by its own count alone.
        const int maximoTodas = AConocida ? std::numeric_limits<int>::max() : FMaximoTodas;
        if (pausada(e.Todas, ACuenta, maximoTodas) || pausada(e.Clientes, clave, FMaximo)) throw excedido();
        TCuenta& cliente = e.Clientes.Busca(clave, FCapacidad);
        TCuenta& todas = e.Todas.Busca(ACuenta, FCapacidad);
        if (cliente.Fallidos >= FMaximo || todas.Fallidos >= maximoTodas) {
            suelta();
            throw excedido();
        }
        if (cliente.Fallidos + cliente.EnCurso < FMaximo &&
            (AConocida || todas.Fallidos + todas.EnCurso < FMaximoTodas)) {
            ++cliente.EnCurso;
            ++todas.EnCurso;
            return TComprobacion(this, ACuenta, ACliente, std::move(ANombre));
        }
        suelta();
        if (vencida) throw excedido();
        // The checks in flight could still reach a bound: this one waits for them.
        ++e.Esperando;
        vencida = e.Termino.wait_until(l, limite) == std::cv_status::timeout;
        --e.Esperando;
    }
}

void TbrlIntentosContrasena::Termina(const std::string& ACuenta, const std::string& ACliente, int AResultado,
                                     const std::string& ANombre) {
    bool pausaCliente = false, pausaTodas = false;
    {
        std::lock_guard<std::mutex> l(FEstado->Mutex);
        TEstado& e = *FEstado;
        const TReloj::time_point ahora = FReloj();
        e.Purga(ahora, FPausa);
        auto cliente = e.Clientes.Cuentas.find(ClaveCliente(ACuenta, ACliente));
        auto todas = e.Todas.Cuentas.find(ACuenta);
        // Never missing: a check in flight keeps its entries.
        if (cliente == e.Clientes.Cuentas.end() || todas == e.Todas.Cuentas.end()) return;
        TCuenta& c = cliente->second;
        TCuenta& t = todas->second;
        --c.EnCurso;
        --t.EnCurso;
        if (AResultado == kFallo) {
            for (TCuenta* x : {&c, &t}) {
                ++x->Fallidos;
                x->UltimoFallo = ahora;
            }
            // The checks in flight and the failures never pass a bound together: this
            // failure reaches it once per pause.
            pausaCliente = c.Fallidos == FMaximo;
            pausaTodas = t.Fallidos == FMaximoTodas;
            e.Clientes.Pon(cliente->first, c);
            e.Todas.Pon(todas->first, t);
        } else {
            if (AResultado == kAcierto) {
                // The address's failures were the user's own: they leave the count over
                // all addresses too (as far as it still holds them).
                t.Fallidos = std::max(0, t.Fallidos - c.Fallidos);
                c.Fallidos = 0;
                if (t.Fallidos == 0) e.Todas.Saca(t);
                e.Clientes.Saca(c);
            }
            if (c.Fallidos == 0 && c.EnCurso == 0) e.Clientes.Olvida(cliente);
            if (t.Fallidos == 0 && t.EnCurso == 0) e.Todas.Olvida(todas);
        }
        if (e.Esperando > 0) e.Termino.notify_all();
    }
    const std::string desde = TbrlLogOlvindra::ValorEnLinea(ACliente);
    const std::string durante = " durante " + std::to_string(FPausa.count()) + " segundos.";
    // One line per pause: the one over all addresses says it all when both start at once.
    if (pausaTodas)
        FAviso("Se excedieron los " + std::to_string(FMaximoTodas) + " " + FTextos.Contados + " " + ANombre +
               " desde todas las direcciones (el último desde " + desde + "): sus " + FTextos.Rechazados +
               " se rechazan desde cualquier dirección" + durante);
    else if (pausaCliente)
        FAviso("Se excedieron los " + std::to_string(FMaximo) + " " + FTextos.Contados + " " + ANombre + " desde " +
               desde + ": sus " + FTextos.Rechazados + " desde esa dirección se rechazan" + durante);
}

bool TbrlIntentosContrasena::EnPausa(const std::string& ACuenta, const std::string& ACliente, bool AConocida) const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    TEstado& e = *FEstado;
    e.Purga(FReloj(), FPausa);
    const auto fallidos = [](const TTabla& t, const std::string& k) {
        auto it = t.Cuentas.find(k);
        return it == t.Cuentas.end() ? 0 : it->second.Fallidos;
    };
    return fallidos(e.Clientes, ClaveCliente(ACuenta, ACliente)) >= FMaximo ||
           (!AConocida && fallidos(e.Todas, ACuenta) >= FMaximoTodas);
}

std::size_t TbrlIntentosContrasena::Cuentas() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    return FEstado->Todas.Cuentas.size();
}

std::size_t TbrlIntentosContrasena::Clientes() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    return FEstado->Clientes.Cuentas.size();
}

int TbrlIntentosContrasena::Esperas() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    return FEstado->Esperando;
}

TbrlIntentosContrasena::TComprobacion::TComprobacion(TComprobacion&& AOtra) noexcept
    : FIntentos(AOtra.FIntentos),
      FCuenta(std::move(AOtra.FCuenta)),
      FCliente(std::move(AOtra.FCliente)),
      FNombre(std::move(AOtra.FNombre)) {
    AOtra.FIntentos = nullptr;
}

TbrlIntentosContrasena::TComprobacion::~TComprobacion() {
    try {
        Termina(kSinResultado);
    } catch (...) {
    }
}

void TbrlIntentosContrasena::TComprobacion::Acierto() { Termina(kAcierto); }
void TbrlIntentosContrasena::TComprobacion::Fallo() { Termina(kFallo); }

void TbrlIntentosContrasena::TComprobacion::Termina(int AResultado) {
    if (!FIntentos) return;
    TbrlIntentosContrasena* i = FIntentos;
    FIntentos = nullptr;  // told once
    i->Termina(FCuenta, FCliente, AResultado, FNombre);
}

namespace {

// Never freed: a request still being served at the end of the process reaches it.
TbrlIntentosContrasena* DelProceso(const char* ABound, TbrlIntentosContrasena::TTextos ATextos) {
    TbrlAjustesDespliegue a;
    const int maximo = a.Entero(ABound);
    return new TbrlIntentosContrasena(maximo, maximo * a.Entero(TbrlAjustesDespliegue::FactorIntentosTodas),
                                      std::chrono::seconds(a.Entero(TbrlAjustesDespliegue::PausaIntentosContrasena)),
                                      TbrlIntentosContrasena::CapacidadProceso, nullptr, nullptr, std::move(ATextos));
}

}  // namespace

TbrlIntentosContrasena& TbrlIntentosContrasena::Proceso() {
    static TbrlIntentosContrasena* intentos =
        DelProceso(TbrlAjustesDespliegue::IntentosContrasenaFallidos, TextosContrasena());
    return *intentos;
}

TbrlIntentosContrasena& TbrlIntentosContrasena::Codigos() {
    static TbrlIntentosContrasena* codigos =
        DelProceso(TbrlAjustesDespliegue::CodigosVerificacionPorPausa, TextosCodigos());
    return *codigos;
}

}  // namespace brl
