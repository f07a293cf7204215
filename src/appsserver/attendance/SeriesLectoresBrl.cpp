#include "appsserver/attendance/SeriesLectoresBrl.h"

#include "appsserver/attendance/ConfigLectorBiometricoBrl.h"
#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/config/HilosServicioBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "platform/biometric/ReaderControl.h"

namespace brl {

namespace {

constexpr int kMaquina = 1;

// The reader of the settings asked its serial on a connection of its own: no command
// but the connection's and the serial's, so that a reader in use is not disturbed.
void PreguntaSerie(const TConfigLectorBiometrico& aConfig) {
    if (TbrlHilosServicio::Deteniendo()) return;
    auto control = biometric::CreateNetReaderControl(TbrlSeriesLectores::EsperaRespuestaInicio);
    std::string serie;
    if (control->SetCommPassword(0) && control->ConnectNet(aConfig.Servidor(), aConfig.Puerto()) &&
        !TbrlHilosServicio::Deteniendo())
        serie = TbrlSeriesLectores::SerieDe(*control);
    control->Disconnect();
    if (!serie.empty()) TbrlSeriesLectores::Proceso().Avisa({aConfig.Nombre(), aConfig.Direccion()}, serie);
}

}  // namespace

TbrlSeriesLectores& TbrlSeriesLectores::Proceso() {
    // Never freed: a wait still running at the end of the process may report.
    static TbrlSeriesLectores* p = new TbrlSeriesLectores;
    return *p;
}

bool TbrlSeriesLectores::SerieValida(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c > '~') return false;
    return true;
}

std::string TbrlSeriesLectores::SerieDe(biometric::ReaderControl& aControl) {
    std::string serie;
    if (aControl.GetSerialNumber(kMaquina, serie) && SerieValida(serie)) return serie;
    return {};
}

std::vector<TbrlSeriesLectores::TLector> TbrlSeriesLectores::Reporta(const TLector& aLector,
                                                                     const std::string& aSerie) {
    std::lock_guard lock(FMutex);
    // An entry names one address: the one it named before is no reader of the settings now.
    for (auto i = FPorDireccion.begin(); i != FPorDireccion.end();)
        i = i->first != aLector.Direccion && i->second.Nombre == aLector.Nombre ? FPorDireccion.erase(i) : std::next(i);
    FPorDireccion[aLector.Direccion] = {aLector.Nombre, aSerie};
    std::vector<TLector> otros;
    for (const auto& [direccion, reporte] : FPorDireccion)
        if (direccion != aLector.Direccion && reporte.Serie == aSerie) otros.push_back({reporte.Nombre, direccion});
    return otros;
}

void TbrlSeriesLectores::Avisa(const TLector& aLector, const std::string& aSerie) {
    for (const TLector& otro : Reporta(aLector, aSerie)) TbrlLogOlvindra::RegistrarEnLog(Linea(aLector, otro, aSerie));
}

std::string TbrlSeriesLectores::Linea(const TLector& aLector, const TLector& aOtro, const std::string& aSerie) {
    auto lector = [](const TLector& l) {
        return "\"" + TbrlLogOlvindra::ValorEnLinea(l.Nombre) + "\" (" + TbrlLogOlvindra::ValorEnLinea(l.Direccion) +
               ")";
    };
    return "Los lectores biométricos " + lector(aLector) + " y " + lector(aOtro) +
           " reportan el mismo número de serie " + TbrlLogOlvindra::ValorEnLinea(aSerie) +
           " (clonado o de fábrica, o un lector con dos direcciones): las identificaciones de cada uno van solo a sus "
           "propias esperas.";
}

void TbrlSeriesLectores::RevisaAlIniciar() {
    TbrlHilosServicio::Inicia([] {
        std::vector<TConfigLectorBiometrico> lectores;
        try {
            TbrlConfigServicio config;
            config.Load();
            for (const auto& [clave, l] : config.LectoresBiometricos()) {
                lectores.emplace_back();
                lectores.back().SetNombre(l->Nombre);
                lectores.back().SetServidor(l->DireccionIP);
            }
        } catch (...) {
            return;  // settings it cannot read now: the routes tell of them
        }
        // Each on a thread of its own: a reader that does not answer delays no other.
        for (const TConfigLectorBiometrico& l : lectores) TbrlHilosServicio::Inicia([l] { PreguntaSerie(l); });
    });
}

}  // namespace brl
