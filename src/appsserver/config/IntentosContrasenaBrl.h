#pragma once
// Failed password checks per account, kept in this process's memory (a restart forgets
// them). After AMaximo failures of an account, each less than APausa after the one
// before, every check of it is refused until APausa has passed since its last failure,
// without the password being checked; the start of that pause is told once (to the
// server log). A right password clears the account's count.
//
// A check counts as it begins: while an account's failures and its checks in flight
// reach AMaximo, a further check of it waits for one of them to end, so checks sent at
// once cannot pass the bound, and right passwords sent at once are all taken.
//
// An account whose last failure is APausa old is forgotten. At most ACapacidad accounts
// are kept (more only while their checks are in flight): a new account takes the place of
// the one not paused whose last failure is oldest, and of a paused one (the one whose
// pause ends first) only when every other place is paused.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace brl {

class TbrlIntentosContrasena {
public:
    using TReloj = std::chrono::steady_clock;
    using TAviso = std::function<void(const std::string& ALinea)>;

    static constexpr const char* MensajeExcedido = "El número de intentos se ha excedido. Intente de nuevo más tarde.";
    static constexpr std::size_t CapacidadProceso = 100000;
    // How long a check waits for the checks in flight of its account at most.
    static constexpr std::chrono::seconds EsperaMaxima{5};

    // AMaximo and APausa at least 1. The pause's start goes to AAviso (default: a line
    // of LogOlvindra.txt); AReloj stands for the steady clock in tests.
    TbrlIntentosContrasena(int AMaximo, std::chrono::seconds APausa, std::size_t ACapacidad = CapacidadProceso,
                           TAviso AAviso = nullptr, std::function<TReloj::time_point()> AReloj = nullptr);
    ~TbrlIntentosContrasena();
    TbrlIntentosContrasena(const TbrlIntentosContrasena&) = delete;
    TbrlIntentosContrasena& operator=(const TbrlIntentosContrasena&) = delete;

    // One check of an account, held while the password is compared. Told its outcome
    // once; when it is dropped untold (the comparison raised), nothing is counted.
    class TComprobacion {
    public:
        TComprobacion(TComprobacion&& AOtra) noexcept;
        TComprobacion& operator=(TComprobacion&&) = delete;
        ~TComprobacion();
        void Acierto();
        // Counts the failure; the one that reaches the bound starts the pause.
        void Fallo();

    private:
        friend class TbrlIntentosContrasena;
        TComprobacion(TbrlIntentosContrasena* AIntentos, std::string ACuenta, std::string ANombre)
            : FIntentos(AIntentos), FCuenta(std::move(ACuenta)), FNombre(std::move(ANombre)) {}
        void Termina(int AResultado);
        TbrlIntentosContrasena* FIntentos;
        std::string FCuenta, FNombre;
    };

    // A check of the account ACuenta (its identity, never shown) about to run; ANombre
    // names the account and the route in the pause's line, after "contraseña" ("del RFC
    // ... en /LoginUsrExterno/Login", its request values already escaped). Refused with
    // TbrlException 400 MensajeExcedido in a pause (also one that the checks it waited
    // for started), or when EsperaMaxima passes before they end.
    TComprobacion Comprueba(const std::string& ACuenta, std::string ANombre);

    int Maximo() const { return FMaximo; }
    std::chrono::seconds Pausa() const { return FPausa; }
    // Accounts kept now (forgotten ones are let go on the next call).
    std::size_t Cuentas() const;
    // Checks waiting now for checks in flight of their accounts.
    int Esperas() const;

    // The process's counts, with IntentosContrasenaFallidos and
    // PausaIntentosContrasenaSegundos of the deployment settings read at its first use.
    static TbrlIntentosContrasena& Proceso();

private:
    struct TEstado;
    void Termina(const std::string& ACuenta, int AResultado, const std::string& ANombre);
    const int FMaximo;
    const std::chrono::seconds FPausa;
    const std::size_t FCapacidad;
    TAviso FAviso;
    std::function<TReloj::time_point()> FReloj;
    std::unique_ptr<TEstado> FEstado;
};

}  // namespace brl
