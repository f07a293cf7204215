#pragma once
// Who receives an identification at a biometric reader: of the registrations of this
// process that wait at that reader of the settings (its configured address and port),
// the one waiting longest, and no other. Each wait
// has its own connection to the reader, and the reader sends every identification to
// every connection that waits; an identification is told apart by what it says (enrol
// number, the reader's date and time, state, method, work code) and by the connections
// that have already reported it: a connection that reports the same content once more
// reports the next identification of that content.
//
//   TbrlIdentificacionesLector::TTurno turno = TbrlIdentificacionesLector::Proceso().Entra(lector);
//   ... on each event of the connection: turno.Recibe(contenido, numero);
//   ... until turno.Numero() is set, or the wait's time is over; a wait that may not
//   take the identification it was handed (another instance took it) goes back in line:
//   turno.Devuelve().
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace brl {

class TbrlIdentificacionesLector {
    struct TLector;

public:
    TbrlIdentificacionesLector() = default;
    TbrlIdentificacionesLector(const TbrlIdentificacionesLector&) = delete;
    TbrlIdentificacionesLector& operator=(const TbrlIdentificacionesLector&) = delete;

    static TbrlIdentificacionesLector& Proceso();

    // One wait at a reader, from its entry (before the connection asks for events) until
    // it goes.
    class TTurno {
    public:
        TTurno() = default;
        TTurno(TTurno&& o) noexcept;
        TTurno& operator=(TTurno&& o) noexcept;
        TTurno(const TTurno&) = delete;
        TTurno& operator=(const TTurno&) = delete;
        ~TTurno() { Sale(); }

        // An identification the wait's connection received: handed to the longest
        // waiting registration of the reader unless it was already handed out.
        void Recibe(const std::string& aContenido, int aNumero);
        // The enrol number handed to this wait, once there is one.
        std::optional<int> Numero() const;
        // What the identification handed to this wait said, once there is one.
        std::optional<std::string> Contenido() const;
        // Back in line at its own place, without the identification it was handed
        // (which goes to no other wait of the process).
        void Devuelve();
        void Sale() noexcept;

    private:
        friend class TbrlIdentificacionesLector;
        TTurno(TbrlIdentificacionesLector* aDueno, std::shared_ptr<TLector> aLector, uint64_t aOrden)
            : FDueno(aDueno), FLector(std::move(aLector)), FOrden(aOrden) {}
        TbrlIdentificacionesLector* FDueno = nullptr;
        std::shared_ptr<TLector> FLector;
        uint64_t FOrden = 0;
    };

    // A new wait at the reader (its address and port as configured, never the serial it
    // reports: two readers may report one), the last in line.
    TTurno Entra(const std::string& aLector);

private:
    // An identification handed out: who has reported it, and the last entry that may.
    struct TEntregada {
        std::string Contenido;
        std::set<uint64_t> Reportaron;
        uint64_t UltimoOrden;
    };
    struct TLector {
        uint64_t Siguiente = 1;
        std::deque<uint64_t> EnFila;          // waits without a number, in order of entry
        std::map<uint64_t, std::pair<int, std::string>> Numeros;  // waits with the number and content handed
        std::deque<TEntregada> Entregadas;    // oldest first
        // Identifications that came while every wait in line held one it had not yet
        // claimed: the next for a wait that goes back in line, none once no wait holds one.
        std::deque<std::pair<int, std::string>> Pendientes;
    };
    void Recibe(TLector& aLector, uint64_t aOrden, const std::string& aContenido, int aNumero);
    std::optional<std::pair<int, std::string>> Entregada(const TLector& aLector, uint64_t aOrden) const;
    void Devuelve(TLector& aLector, uint64_t aOrden);
    void Sale(const std::shared_ptr<TLector>& aLector, uint64_t aOrden) noexcept;
    // Under FMutex: forgets what no wait still there can report.
    static void Olvida(TLector& aLector);

    mutable std::mutex FMutex;
    std::map<std::string, std::shared_ptr<TLector>> FLectores;
};

}  // namespace brl
