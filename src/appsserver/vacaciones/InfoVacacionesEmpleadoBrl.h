#pragma once
// An employee's vacation balance at a date: days that correspond, days used, days
// available. Two ways, chosen by the company preference ADMIN_PER_VAC: from the
// seniority table and the vacation days of the payroll payments ("N"), or from the
// vacation periods the back office keeps (any other value, none included).
//
//   auto info = TbrlFactoryInfoDiasVacaciones().GetInfoDiasVacaciones(valor);
//   info->SetEmpleadoID(id);
//   info->SetTransaction(&transaccion);   // the caller's; started when inactive
//   double disponibles = info->GetDiasVacacionesDisponibles(fecha);
#include <memory>
#include <string>

#include "common/DADatasetBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class IbrlInfoVacacionesEmpleado {
public:
    virtual ~IbrlInfoVacacionesEmpleado() = default;
    virtual double GetDiasVacacionesCorrespondientes(TDateTime aFechaActual) = 0;
    virtual double GetDiasVacacionesYaUsados(TDateTime aFechaActual) = 0;
    virtual double GetDiasVacacionesDisponibles(TDateTime aFechaActual) = 0;
    // Binds every query to the transaction and its default database.
    virtual void SetTransaction(TbrlDATransaction* aTransaction) = 0;
    virtual void SetEmpleadoID(int aEmpleadoId) = 0;
};

// By seniority: the days of the employee's seniority table for the whole years of
// service (365.25-day years from the entry date), less the vacation days paid since
// 1 January of the date's year. The days that correspond are looked up once.
class TbrlInfoVacacionesSinPeriodo : public IbrlInfoVacacionesEmpleado {
public:
    TbrlInfoVacacionesSinPeriodo();
    double GetDiasVacacionesCorrespondientes(TDateTime aFechaActual) override;
    double GetDiasVacacionesYaUsados(TDateTime aFechaActual) override;
    double GetDiasVacacionesDisponibles(TDateTime aFechaActual) override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;
    void SetEmpleadoID(int aEmpleadoId) override { FEmpleadoId = aEmpleadoId; }

    // Whole years between two dates in 365.25-day years.
    static int AnosServicio(TDateTime aFechaIngreso, TDateTime aFecha);

private:
    void Inicia();
    int FEmpleadoId = 0;
    double FDiasCorrespondientes = -1;
    TbrlDATransaction* FTransaction = nullptr;
    TbrlDAQuery FibsqlGetDiasVacacionesYaTomados;
    TbrlDAQuery FibsqlGetInfoEmpleado;
    TbrlDAQuery FibsqlGetAntiguedadEmp;
    TbrlDAQuery FibsqlGetLimInf;
    TbrlDAQuery FibsqlGetValLimInf;
};

// By vacation periods: the sums over the employee's periods as the database gives
// them at the first date asked (later dates reuse those rows).
class TbrlInfoVacacionesManejaPeriodos : public IbrlInfoVacacionesEmpleado {
public:
    TbrlInfoVacacionesManejaPeriodos();
    double GetDiasVacacionesCorrespondientes(TDateTime aFechaActual) override;
    double GetDiasVacacionesYaUsados(TDateTime aFechaActual) override;
    double GetDiasVacacionesDisponibles(TDateTime aFechaActual) override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;
    void SetEmpleadoID(int aEmpleadoId) override { FEmpleadId = aEmpleadoId; }

private:
    void AbrirSaldos(TDateTime aFecha);
    double SumarColumna(const char* aColumna);
    TbrlDAQuery FibsqlGetInfoVacaciones;
    TbrlDATransaction* FTransaction = nullptr;
    int FEmpleadId = 0;
    bool FQueryAbierto = false;
};

class TbrlFactoryInfoDiasVacaciones {
public:
    // Exactly "N": by seniority; any other value: by vacation periods.
    std::shared_ptr<IbrlInfoVacacionesEmpleado> GetInfoDiasVacaciones(const std::string& aManejaPeriodos);
};

}  // namespace brl
