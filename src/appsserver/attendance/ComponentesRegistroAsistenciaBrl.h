#pragma once
// The components of one attendance registration, created and wired in the order the
// attendance route takes them, every one bound to the registration's transaction:
// persistors, readers, the validator of the kind, the absence validator and the
// previous-days manager, the registration manager and the employee reader.
#include <memory>

#include "appsserver/attendance/AsistenciasAnterioresBrl.h"
#include "appsserver/attendance/AutentificadorEmpleadoBrl.h"
#include "appsserver/attendance/GestorRegistroAsistenciaBrl.h"
#include "appsserver/attendance/LectoresAsistenciaBrl.h"
#include "appsserver/attendance/PersistoresAsistenciaBrl.h"
#include "appsserver/attendance/ValidadoresRegistroAsistenciaBrl.h"

namespace brl {

class TbrlComponentesRegistroAsistencia {
public:
    TbrlComponentesRegistroAsistencia(TbrlDATransaction* aTransaction, TTipoRegistro aTipoRegistro);
    TbrlComponentesRegistroAsistencia(const TbrlComponentesRegistroAsistencia&) = delete;
    TbrlComponentesRegistroAsistencia& operator=(const TbrlComponentesRegistroAsistencia&) = delete;

    std::shared_ptr<TbrlPersistorRegistroAsistencia> PersistorRegistro;
    std::shared_ptr<asistencia::TbrlPersistorIncidenciasAsistencia> PersistorIncidencias;
    std::shared_ptr<TbrlLectorRegistrosAsistencia> LectorRegistros;
    std::shared_ptr<TbrlLectorDiasInhabiles> LectorDiasInhabiles;
    std::shared_ptr<TbrlLectorIncapacidadesEmpleado> LectorIncapacidades;
    std::shared_ptr<TbrlLectorIncidenciasAsistencia> LectorIncidencias;
    std::shared_ptr<TrblLectorVacacionesEmpleado> LectorVacaciones;
    std::shared_ptr<IbrlValidadorRegistroAsistencia> Validador;
    std::shared_ptr<TbrlValidadorFaltaAsistencia> ValidadorFaltas;
    std::shared_ptr<TbrlGestorAsistenciasAnteriores> GestorAnteriores;
    TrblGestorRegistroAsistencia Gestor;
    std::shared_ptr<TbrlLectorEmpleadoDB> LectorEmpleado;
};

}  // namespace brl
