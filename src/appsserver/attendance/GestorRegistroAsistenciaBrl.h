#pragma once
// One attendance registration from start to end: stores it, lets the validator of
// its kind judge it, stores and links the incidence, records absences of the days
// before, and builds the detail the route answers. It neither commits nor rolls back
// and catches nothing.
#include <memory>

#include "appsserver/attendance/AsistenciasAnterioresBrl.h"
#include "appsserver/attendance/IPersistoresAsistenciaBrl.h"
#include "appsserver/attendance/ValidadoresRegistroAsistenciaBrl.h"
#include "platform/http/Json.h"

namespace brl {

class TrblGestorRegistroAsistencia {
public:
    void SetPersistorRegistroAsistencia(std::shared_ptr<IbrlPersistorRegistroAsistencia> aPersistor) {
        FPersistorRegistrosAsistencia = std::move(aPersistor);
    }
    void SetPersistorIncidenciasAsistencia(std::shared_ptr<IbrlPersistorIncidenciasAsistencia> aPersistor) {
        FPersistorIncidenciasAsistencia = std::move(aPersistor);
    }
    void SetValidadorRegistroAsistencia(std::shared_ptr<IbrlValidadorRegistroAsistencia> aValidador) {
        FValidadorRegistroAsistencia = std::move(aValidador);
    }
    void SetGestorAsistenciaAnteriores(std::shared_ptr<IbrlGestorAsistenciasAnteriores> aGestor) {
        FGestorAsistenciasAnteriores = std::move(aGestor);
    }

    // True when every step succeeded; the detail is then ready.
    bool RegistraAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia);
    // The detail of the last successful registration (none before).
    const http::TJsonObject* JsonDetalle() const { return FJsonDetalle.get(); }
    // Hands the detail over to the caller; the manager keeps none.
    std::unique_ptr<http::TJsonObject> TomaJsonDetalle() { return std::move(FJsonDetalle); }

private:
    void ArmaJsonDetalle(const TbrlRegistroAsistencia& aRegistro, const TbrlIncidenciaAsistencia* aIncidencia);

    std::unique_ptr<http::TJsonObject> FJsonDetalle;
    std::shared_ptr<IbrlPersistorIncidenciasAsistencia> FPersistorIncidenciasAsistencia;
    std::shared_ptr<IbrlPersistorRegistroAsistencia> FPersistorRegistrosAsistencia;
    std::shared_ptr<IbrlValidadorRegistroAsistencia> FValidadorRegistroAsistencia;
    std::shared_ptr<IbrlGestorAsistenciasAnteriores> FGestorAsistenciasAnteriores;
};

}  // namespace brl
