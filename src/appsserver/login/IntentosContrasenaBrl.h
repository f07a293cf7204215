#pragma once
// Failed checks per account and client address, kept in this process's memory (a
// restart forgets them). After AMaximo failures of an account from one address, each
// less than APausa after the one before, every check of that account from that address
// is refused until APausa has passed since its last failure there, without the secret
// being checked; from the other addresses it is checked as usual. Over all addresses
// together an account has a larger bound, AMaximoTodas: reached, every check of it is
// refused, from wherever it comes, until APausa has passed since its last failure. The
// start of each pause is told once (to the server log). A right password clears the
// account's count from its address, and takes those failures out of its count over all
// addresses.
//
// A check counts as it begins: while the failures and the checks in flight of the
// account from its address (or from all) reach the bound, a further check waits for
// one of them to end, so checks sent at once cannot pass either bound, and right
// passwords sent at once are all taken.
//
// An entry (account, or account and address) whose last failure is APausa old is
// forgotten. At most ACapacidad accounts and ACapacidad pairs of account and address are
// kept (more only while their checks are in flight): a new one takes the place of the
// one not paused whose last failure is oldest, and of a paused one (the one whose pause
// ends first) only when every other place is paused.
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
    static constexpr const char* MensajeCodigosExcedidos =
        "Se han solicitado demasiados códigos de verificación. Intente de nuevo más tarde.";
    static constexpr std::size_t CapacidadProceso = 100000;
    // How long a check waits for the checks in flight of its account at most.
    static constexpr std::chrono::seconds EsperaMaxima{5};

    // What is counted, as the refusal and the pause's lines say it.
    struct TTextos {
        std::string Mensaje;     // the refusal (TbrlException 400)
        std::string Contados;    // "intentos fallidos"
        std::string Rechazados;  // "comprobaciones"
    };
    static TTextos TextosContrasena();
    static TTextos TextosCodigos();

    // AMaximo and APausa at least 1, AMaximoTodas at least AMaximo. The pause's start
    // goes to AAviso (default: a line of LogOlvindra.txt); AReloj stands for the steady
    // clock in tests.
    TbrlIntentosContrasena(int AMaximo, int AMaximoTodas, std::chrono::seconds APausa,
                           std::size_t ACapacidad = CapacidadProceso, TAviso AAviso = nullptr,
                           std::function<TReloj::time_point()> AReloj = nullptr, TTextos ATextos = TextosContrasena());
    ~TbrlIntentosContrasena();
    TbrlIntentosContrasena(const TbrlIntentosContrasena&) = delete;
    TbrlIntentosContrasena& operator=(const TbrlIntentosContrasena&) = delete;

    // One check of an account, held while the secret is compared. Told its outcome
    // once; when it is dropped untold (the comparison raised, or a right code, which
    // clears nothing), nothing is counted.
    class TComprobacion {
    public:
        TComprobacion(TComprobacion&& AOtra) noexcept;
        TComprobacion& operator=(TComprobacion&&) = delete;
        ~TComprobacion();
        void Acierto();
        // Counts the failure; the one that reaches a bound starts its pause.
        void Fallo();

    private:
        friend class TbrlIntentosContrasena;
        TComprobacion(TbrlIntentosContrasena* AIntentos, std::string ACuenta, std::string ACliente,
                      std::string ANombre)
            : FIntentos(AIntentos), FCuenta(std::move(ACuenta)), FCliente(std::move(ACliente)),
              FNombre(std::move(ANombre)) {}
        void Termina(int AResultado);
        TbrlIntentosContrasena* FIntentos;
        std::string FCuenta, FCliente, FNombre;
    };

    // A check of the account ACuenta (its identity, never shown) from the client address
    // ACliente about to run; ANombre names the account and the route in the pause's line,
    // after what is counted ("de contraseña del RFC ... en /LoginUsrExterno/Login", its
    // request values already escaped). Refused with TbrlException 400 (TTextos::Mensaje)
    // in a pause (also one that the checks it waited for started), or when EsperaMaxima
    // passes before they end. AConocida: the account signed in from that address
    // lately, which the bound over all addresses then leaves open (its own bound holds,
    // and its failures count over all addresses too).
    TComprobacion Comprueba(const std::string& ACuenta, const std::string& ACliente, std::string ANombre,
                            bool AConocida = false);
    // Whether a check of the account from the address would be refused now for a pause.
    bool EnPausa(const std::string& ACuenta, const std::string& ACliente, bool AConocida = false) const;

    int Maximo() const { return FMaximo; }
    int MaximoTodas() const { return FMaximoTodas; }
    std::chrono::seconds Pausa() const { return FPausa; }
    // Accounts, and pairs of account and address, kept now (forgotten ones are let go on
    // the next call).
    std::size_t Cuentas() const;
    std::size_t Clientes() const;
    // Checks waiting now for checks in flight of their accounts.
    int Esperas() const;

    // The process's counts of password and code checks, with IntentosContrasenaFallidos,
    // FactorIntentosTodasDirecciones and PausaIntentosContrasenaSegundos of the
    // deployment settings read at its first use.
    static TbrlIntentosContrasena& Proceso();
    // The process's counts of verification codes issued (each one counted as a failure),
    // with CodigosVerificacionPorPausa instead of IntentosContrasenaFallidos.
    static TbrlIntentosContrasena& Codigos();

private:
    struct TEstado;
    void Termina(const std::string& ACuenta, const std::string& ACliente, int AResultado, const std::string& ANombre);
    const int FMaximo;
    const int FMaximoTodas;
    const std::chrono::seconds FPausa;
    const std::size_t FCapacidad;
    TAviso FAviso;
    std::function<TReloj::time_point()> FReloj;
    const TTextos FTextos;
    std::unique_ptr<TEstado> FEstado;
};

}  // namespace brl
