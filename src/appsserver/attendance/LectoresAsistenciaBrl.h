/*
 * Lets the attendance code ask the database about registrations, non-working days, disabilities,
 * incidences and vacations, with a small class for each subject. Each class pairs the interface of
 * its subject with IbrlTransactionInterface, so a caller hands over the transaction with
 * SetTransaction and then asks. The classes share no state: each has its own transaction pointer,
 * null by default, and its own query objects. Results that are objects come back as unique_ptr and
 * belong to the caller.
 */
#pragma once
// The attendance readers over the request's transaction.
#include <memory>

#include "appsserver/attendance/ILectoresAsistenciaBrl.h"
#include "appsserver/attendance/ITransactionInterfaceBrl.h"

namespace brl {

// This declaration is enough for the unique_ptr members below, but deleting a query needs the full
// type. For that reason each class only declares its constructor and destructor here; their bodies
// have to stand where the query's definition is included.
class TbrlDAQuery;

class TbrlLectorRegistrosAsistencia : public IbrlTransactionInterface, public IbrlLectorRegistrosAsistencia {
public:
    TbrlLectorRegistrosAsistencia();
    ~TbrlLectorRegistrosAsistencia() override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;
    ArrayRegistroAsistencia GetRegistrosAsistencia(TDateTime aFechaInicio, TDateTime aFechaFinal,
                                                   int aEmpleadoId) override;
    TDateTime GetFechaRegistroAsistenciaAnterior(TDateTime aFecha, int aEmpleadoId) override;
    std::unique_ptr<TbrlRegistroAsistencia> GetUltimoRegistro(TDateTime aFecha, int aEmpleadoId,
                                                              TTipoRegistro aTipoRegistro) override;

private:
    // Takes the query as an argument, so one conversion from row to record can serve any of the
    // three queries below.
    std::unique_ptr<TbrlRegistroAsistencia> RegistroDeFila(TbrlDAQuery& aQuery);

    TbrlDATransaction* FTransaction = nullptr;
    // Owning pointers make a reader impossible to copy; pass it by reference or pointer.
    std::unique_ptr<TbrlDAQuery> FQryRegistrosAsistencia;
    std::unique_ptr<TbrlDAQuery> FQryRegistroAsistenciaAnt;
    std::unique_ptr<TbrlDAQuery> FQryRegistroAsistenciaTipoAnt;
};

class TbrlLectorDiasInhabiles : public IbrlTransactionInterface, public IBrlLectorDiasInhabiles {
public:
    TbrlLectorDiasInhabiles();
    ~TbrlLectorDiasInhabiles() override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;
    bool EsDiaInhabil(TDateTime aFecha) override;

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FQryDiasInhabiles;
};

class TbrlLectorIncapacidadesEmpleado : public IbrlTransactionInterface, public IbrlLectorIncapacidadesEmpleado {
public:
    TbrlLectorIncapacidadesEmpleado();
    ~TbrlLectorIncapacidadesEmpleado() override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;
    bool EsIncapacidadesEmpleado(TDateTime aFecha, int aEmpleadoId) override;

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FQryIncapacidades;
};

class TbrlLectorIncidenciasAsistencia : public IbrlTransactionInterface, public IbrlLectorIncidenciasAsistencia {
public:
    TbrlLectorIncidenciasAsistencia();
    ~TbrlLectorIncidenciasAsistencia() override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;
    // The whole period comes back as one object, unlike GetRegistrosAsistencia, which returns a
    // vector of separately owned records.
    std::unique_ptr<TbrlIncidenciasAsistencia> GetIncidenciasAsistenciaPeriodo(TDateTime aFechaInicio,
                                                                                TDateTime aFechaFinal,
                                                                                int aEmpleadoId) override;

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FQryIncidAsistencia;
};

class TrblLectorVacacionesEmpleado : public IbrlTransactionInterface, public IbrlLectorVacacionesEmpleado {
public:
    TrblLectorVacacionesEmpleado();
    ~TrblLectorVacacionesEmpleado() override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;
    bool EsDiaVacacionesEmpleado(TDateTime aFecha, int aEmpleadoId) override;

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FQryVacaciones;
};

}  // namespace brl
