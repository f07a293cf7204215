#pragma once
// The waits for an identification at a biometric reader ("B" registrations), which
// hold a request place for up to a minute: at most a set number of them at once in the
// process (EsperasLectorSimultaneas of the deployment settings, a quarter of the 32
// places by default), so that the other places keep serving everyone else. A wait
// beyond them is refused at once. The copies of the employees to a reader, which hold a
// thread and a database connection while the reader is slow, are bounded alike
// (SincronizacionesLectorSimultaneas).
//
//   TbrlEsperasLector::TTurno turno = TbrlEsperasLector::Proceso().Toma();
//   ... the wait at the reader ...
//   turno.Libera();  // or its destructor
#include <mutex>

namespace brl {

class TbrlEsperasLector {
public:
    static constexpr const char* MensajeOcupado =
        "Se alcanzó el máximo de registros simultáneos con lector biométrico. Intenta más tarde.";
    static constexpr const char* MensajeSincronizacionesOcupado =
        "Se alcanzó el máximo de sincronizaciones simultáneas con lector biométrico. Intenta más tarde.";
    static constexpr int CodigoOcupado = 503;

    explicit TbrlEsperasLector(int aMaximo, const char* aMensajeOcupado = MensajeOcupado);
    TbrlEsperasLector(const TbrlEsperasLector&) = delete;
    TbrlEsperasLector& operator=(const TbrlEsperasLector&) = delete;

    // The process's own, from the deployment settings read at its first use.
    static TbrlEsperasLector& Proceso();
    // The process's bound of the reader synchronisations.
    static TbrlEsperasLector& Sincronizaciones();

    // One wait's place, given back when it goes (or by Libera).
    class TTurno {
    public:
        TTurno() = default;
        explicit TTurno(TbrlEsperasLector* aEsperas) : FEsperas(aEsperas) {}
        TTurno(TTurno&& o) noexcept : FEsperas(o.FEsperas) { o.FEsperas = nullptr; }
        TTurno& operator=(TTurno&& o) noexcept;
        TTurno(const TTurno&) = delete;
        TTurno& operator=(const TTurno&) = delete;
        ~TTurno() { Libera(); }
        void Libera() noexcept;
        bool Tomado() const { return FEsperas != nullptr; }

    private:
        TbrlEsperasLector* FEsperas = nullptr;
    };

    // A place for one wait; TbrlException 503 with the bound's message when all are taken.
    TTurno Toma();
    int Maximo() const { return FMaximo; }
    int EnEspera() const;

private:
    void Devuelve() noexcept;

    const int FMaximo;
    const char* const FMensajeOcupado;
    mutable std::mutex FMutex;
    int FEnEspera = 0;
};

}  // namespace brl
