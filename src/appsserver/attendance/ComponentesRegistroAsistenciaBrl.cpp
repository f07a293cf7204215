/*
 * Builds the object graph of one attendance registration and leaves every part ready to use when
 * the constructor returns. The parts are created first, then bound to the transaction, then linked
 * to each other. One shared reader or persistor often serves several consumers, so they all work
 * through the same object and the same transaction. The kind of registration changes only which
 * validator the factory makes.
 */
#include "appsserver/attendance/ComponentesRegistroAsistenciaBrl.h"

#include <stdexcept>

namespace brl {

namespace {

// Binds a reader to the transaction through its transaction role.
template <class T>
void UneTransaccion(const std::shared_ptr<T>& aComponente, TbrlDATransaction* aTransaccion) {
    // A reader without the transaction interface gives a null cast, so the failure comes while the
    // components are built and not at a later query.
    auto t = std::dynamic_pointer_cast<IbrlTransactionInterface>(aComponente);
    if (!t) throw std::logic_error("El componente no se une a transacciones.");
    t->SetTransaction(aTransaccion);
}

}  // namespace

// The transaction comes as a raw pointer that is passed on and not owned here, so the caller has
// to keep it alive while the components use it.
TbrlComponentesRegistroAsistencia::TbrlComponentesRegistroAsistencia(TbrlDATransaction* aTransaction,
                                                                     TTipoRegistro aTipoRegistro)
    : PersistorRegistro(std::make_shared<TbrlPersistorRegistroAsistencia>()),
      PersistorIncidencias(std::make_shared<asistencia::TbrlPersistorIncidenciasAsistencia>()),
      LectorRegistros(std::make_shared<TbrlLectorRegistrosAsistencia>()),
      LectorDiasInhabiles(std::make_shared<TbrlLectorDiasInhabiles>()),
      LectorIncapacidades(std::make_shared<TbrlLectorIncapacidadesEmpleado>()),
      LectorIncidencias(std::make_shared<TbrlLectorIncidenciasAsistencia>()),
      LectorVacaciones(std::make_shared<TrblLectorVacacionesEmpleado>()),
      ValidadorFaltas(std::make_shared<TbrlValidadorFaltaAsistencia>()),
      GestorAnteriores(std::make_shared<TbrlGestorAsistenciasAnteriores>()),
      LectorEmpleado(std::make_shared<TbrlLectorEmpleadoDB>()) {
    PersistorRegistro->SetTransaction(aTransaction);
    PersistorIncidencias->SetTransaction(aTransaction);
    UneTransaccion(LectorRegistros, aTransaction);
    UneTransaccion(LectorDiasInhabiles, aTransaction);
    UneTransaccion(LectorIncapacidades, aTransaction);
    UneTransaccion(LectorIncidencias, aTransaction);
    UneTransaccion(LectorVacaciones, aTransaction);

    // Made here and not in the initializer list because the factory takes the holiday reader,
    // which is already bound to the transaction by now.
    Validador = TbrlFactoryValidadorRegistrosAsistencia::CrearValidadorRegistroAsistencia(aTipoRegistro,
                                                                                          LectorDiasInhabiles);
    Validador->SetLectorRegistrosAsistencia(LectorRegistros);
    ValidadorFaltas->SetLectorDiasInhabiles(LectorDiasInhabiles);
    ValidadorFaltas->setLectorIncapacidadesEmpleado(LectorIncapacidades);
    ValidadorFaltas->setLectorIncidenciasAsistencia(LectorIncidencias);
    ValidadorFaltas->SetLectorVacacionesEmpleado(LectorVacaciones);
    // PersistorIncidencias and LectorRegistros given here are the same objects that Gestor and
    // Validador receive, not second copies.
    GestorAnteriores->SetPersistorIncidenciasAsistencia(PersistorIncidencias);
    GestorAnteriores->SetValidadorAsistencias(ValidadorFaltas);
    GestorAnteriores->SetLectorRegistrosAsistencia(LectorRegistros);
    Gestor.SetPersistorRegistroAsistencia(PersistorRegistro);
    Gestor.SetPersistorIncidenciasAsistencia(PersistorIncidencias);
    Gestor.SetValidadorRegistroAsistencia(Validador);
    Gestor.SetGestorAsistenciaAnteriores(GestorAnteriores);
    LectorEmpleado->SetTransaction(aTransaction);
}

}  // namespace brl
