#include "appsserver/config/IntentosContrasenaBrl.h"

#include <algorithm>
#include <condition_variable>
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

}  // namespace

struct TbrlIntentosContrasena::TEstado {
    mutable std::mutex Mutex;
    std::condition_variable Termino;  // a check ended
    int Esperando = 0;
    std::unordered_map<std::string, TCuenta> Cuentas;
    // Accounts with failures, oldest last failure first: counting, and paused.
    TLista Contando, Pausadas;

    void Saca(TCuenta& c) {
        if (!c.Lista) return;
        c.Lista->erase(c.Pos);
        c.Lista = nullptr;
    }
    void Pon(TLista& ALista, const std::string& AClave, TCuenta& c) {
        Saca(c);
        c.Pos = ALista.insert(ALista.end(), &AClave);
        c.Lista = &ALista;
    }
    void Olvida(std::unordered_map<std::string, TCuenta>::iterator it) {
        Saca(it->second);
        Cuentas.erase(it);
    }
    // The accounts whose last failure is APausa old lose their count; those with no
    // check in flight go.
    void Purga(TReloj::time_point AAhora, std::chrono::seconds APausa) {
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
    // A place for one more account: the counting one whose last failure is oldest goes,
    // else the paused one whose pause ends first. Accounts with a check in flight stay
    // (as many as the checks running at once).
    void HazLugar(std::size_t ACapacidad) {
        if (Cuentas.size() < ACapacidad) return;
        for (TLista* l : {&Contando, &Pausadas})
            for (const std::string* clave : *l) {
                auto it = Cuentas.find(*clave);
                if (it->second.EnCurso == 0) return Olvida(it);
            }
    }
};

TbrlIntentosContrasena::TbrlIntentosContrasena(int AMaximo, std::chrono::seconds APausa, std::size_t ACapacidad,
                                               TAviso AAviso, std::function<TReloj::time_point()> AReloj)
    : FMaximo(std::max(1, AMaximo)),
      FPausa(std::max(APausa, std::chrono::seconds(1))),
      FCapacidad(std::max<std::size_t>(1, ACapacidad)),
      FAviso(AAviso ? std::move(AAviso) : [](const std::string& l) { TbrlLogOlvindra::RegistrarEnLog(l); }),
      FReloj(AReloj ? std::move(AReloj) : [] { return TReloj::now(); }),
      FEstado(std::make_unique<TEstado>()) {}

TbrlIntentosContrasena::~TbrlIntentosContrasena() = default;

TbrlIntentosContrasena::TComprobacion TbrlIntentosContrasena::Comprueba(const std::string& ACuenta,
                                                                        std::string ANombre) {
    const auto excedido = [] { return TbrlException(MensajeExcedido, 400, "TbrlIntentosContrasena", "Comprueba", ""); };
    const auto limite = std::chrono::steady_clock::now() + EsperaMaxima;
    std::unique_lock<std::mutex> l(FEstado->Mutex);
    for (bool vencida = false;; ) {
        FEstado->Purga(FReloj(), FPausa);
        auto it = FEstado->Cuentas.find(ACuenta);
        if (it == FEstado->Cuentas.end()) {
            FEstado->HazLugar(FCapacidad);
            it = FEstado->Cuentas.emplace(ACuenta, TCuenta{}).first;
        }
        TCuenta& c = it->second;
        if (c.Fallidos >= FMaximo) throw excedido();
        if (c.Fallidos + c.EnCurso < FMaximo) {
            ++c.EnCurso;
            return TComprobacion(this, ACuenta, std::move(ANombre));
        }
        if (vencida) throw excedido();
        // The checks in flight could still reach the bound: this one waits for them.
        ++FEstado->Esperando;
        vencida = FEstado->Termino.wait_until(l, limite) == std::cv_status::timeout;
        --FEstado->Esperando;
    }
}

void TbrlIntentosContrasena::Termina(const std::string& ACuenta, int AResultado, const std::string& ANombre) {
    bool pausa = false;
    {
        std::lock_guard<std::mutex> l(FEstado->Mutex);
        const TReloj::time_point ahora = FReloj();
        FEstado->Purga(ahora, FPausa);
        auto it = FEstado->Cuentas.find(ACuenta);
        if (it == FEstado->Cuentas.end()) return;  // never: a check in flight keeps its account
        TCuenta& c = it->second;
        --c.EnCurso;
        if (AResultado == kFallo) {
            ++c.Fallidos;
            c.UltimoFallo = ahora;
            // The checks in flight and the failures never pass the bound together: this
            // failure reaches it once per pause.
            pausa = c.Fallidos == FMaximo;
            FEstado->Pon(c.Fallidos >= FMaximo ? FEstado->Pausadas : FEstado->Contando, it->first, c);
        } else {
            if (AResultado == kAcierto) c.Fallidos = 0;
            if (c.Fallidos == 0 && c.EnCurso == 0) FEstado->Olvida(it);
        }
        if (FEstado->Esperando > 0) FEstado->Termino.notify_all();
    }
    if (pausa)
        FAviso("Se excedieron los " + std::to_string(FMaximo) + " intentos fallidos de contraseña " + ANombre +
               ": sus comprobaciones se rechazan durante " + std::to_string(FPausa.count()) + " segundos.");
}

std::size_t TbrlIntentosContrasena::Cuentas() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    return FEstado->Cuentas.size();
}

int TbrlIntentosContrasena::Esperas() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    return FEstado->Esperando;
}

TbrlIntentosContrasena::TComprobacion::TComprobacion(TComprobacion&& AOtra) noexcept
    : FIntentos(AOtra.FIntentos), FCuenta(std::move(AOtra.FCuenta)), FNombre(std::move(AOtra.FNombre)) {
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
    i->Termina(FCuenta, AResultado, FNombre);
}

TbrlIntentosContrasena& TbrlIntentosContrasena::Proceso() {
    // Never freed: a request still being served at the end of the process reaches it.
    static TbrlIntentosContrasena* intentos = [] {
        TbrlAjustesDespliegue a;
        return new TbrlIntentosContrasena(a.Entero(TbrlAjustesDespliegue::IntentosContrasenaFallidos),
                                          std::chrono::seconds(a.Entero(TbrlAjustesDespliegue::PausaIntentosContrasena)));
    }();
    return *intentos;
}

}  // namespace brl
