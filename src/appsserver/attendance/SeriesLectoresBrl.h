#pragma once
// The serial numbers that the biometric readers of the settings reported in this
// process. Two readers of the settings at two addresses that report one serial are two
// readers with a cloned or factory serial, or one reader reached by two addresses:
// their waits stay apart either way (a wait is in line at its reader's configured
// address), and the serial keys only the claims shared by instances. Each report that
// finds its serial reported by a reader at another address writes one line in the
// server log naming both readers and the serial.
//
//   TbrlSeriesLectores::Proceso().Avisa({"Demo", "10.0.0.5:4370"}, serie);  // at a wait
//   TbrlSeriesLectores::RevisaAlIniciar();  // at the service's start
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace brl {

namespace biometric {
class ReaderControl;
}

class TbrlSeriesLectores {
public:
    // What each reader of the settings is asked at the service's start is waited for up
    // to this long per answer (the connection has a bound of its own).
    static constexpr std::chrono::milliseconds EsperaRespuestaInicio{2000};

    struct TLector {
        std::string Nombre;     // its entry in the settings
        std::string Direccion;  // its address and port as configured
        bool operator==(const TLector&) const = default;
    };

    static TbrlSeriesLectores& Proceso();

    // A serial number that names a reader: printable ASCII without blanks, at most 64
    // characters ("0" included).
    static bool SerieValida(const std::string& aSerie);
    // The serial number the reader of an open connection reports when it is valid, else "".
    static std::string SerieDe(biometric::ReaderControl& aControl);

    // Keeps that the reader reports the serial (what it reported before, and what its
    // entry reported at another address, is forgotten); the readers at other addresses
    // that report it, in order of their addresses.
    std::vector<TLector> Reporta(const TLector& aLector, const std::string& aSerie);
    // Reporta, and the server log's line for each of those readers.
    void Avisa(const TLector& aLector, const std::string& aSerie);
    static std::string Linea(const TLector& aLector, const TLector& aOtro, const std::string& aSerie);

    // Every reader of the settings file asked its serial, each on a thread of the
    // service's own, and reported to Proceso(); returns at once. A reader that does not
    // answer is left out, and a stop ends the asking at its next step.
    static void RevisaAlIniciar();

private:
    struct TReporte {
        std::string Nombre;
        std::string Serie;
    };
    std::mutex FMutex;
    std::map<std::string, TReporte> FPorDireccion;
};

}  // namespace brl
