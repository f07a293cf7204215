#pragma once
// Writers of attendance registrations and incidences, bound to a request's
// transaction; they never commit. Every operation returns true or raises.
#include "payroll/IncidenciasAsistenciaBrl.h"

namespace brl {

class TbrlDATransaction;
class TbrlRegistroAsistencia;

class IbrlPersistorRegistroAsistencia {
public:
    virtual ~IbrlPersistorRegistroAsistencia() = default;
    virtual bool GuardaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia) = 0;
    virtual bool ActualizaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia) = 0;
    virtual void SetTransaction(TbrlDATransaction* aTransaction) = 0;
};

class IbrlPersistorIncidenciasAsistencia {
public:
    virtual ~IbrlPersistorIncidenciasAsistencia() = default;
    virtual bool RegistraIncidenciaAsistencia(TbrlIncidenciaAsistencia& aIncidenciaAsistencia, bool aAcumular) = 0;
    virtual void SetTransaction(TbrlDATransaction* aTransaction) = 0;
};

}  // namespace brl
