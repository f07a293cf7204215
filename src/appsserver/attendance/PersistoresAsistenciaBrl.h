#pragma once
// Writers of REGISTROS_ASISTENCIA and INCIDENCIAS_ASISTENCIAS on the request's
// transaction.
#include <memory>
#include <string>

#include "appsserver/attendance/IPersistoresAsistenciaBrl.h"
#include "appsserver/attendance/ITransactionInterfaceBrl.h"

namespace brl {

class TbrlDAQuery;
class TbrlDAStoredProc;

class TbrlPersistorRegistroAsistencia : public IbrlPersistorRegistroAsistencia {
public:
    TbrlPersistorRegistroAsistencia();
    ~TbrlPersistorRegistroAsistencia() override;
    // Stores a new registration with the shift time of its weekday and sets its Id.
    // An employee without a shift, or whose shift has no row for that weekday, is refused.
    bool GuardaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia) override;
    // Rewrites the stored row, linking the incidence when the record has one.
    bool ActualizaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia) override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FQryInsertaRegAsistencia;
    std::unique_ptr<TbrlDAQuery> FQryActualizaRegAsistencia;
    std::unique_ptr<TbrlDAStoredProc> FStoredProcedure;
};

// The sum of two duration texts ("0130" + "0045" = "0215"); unreadable texts raise.
std::string SumaDuraciones(const std::string& aPrimera, const std::string& aSegunda);

// The apps server's incidence persistor (the payroll model has its own class of the
// same name in namespace brl, hence this namespace).
namespace asistencia {

class TbrlPersistorIncidenciasAsistencia : public IbrlTransactionInterface, public IbrlPersistorIncidenciasAsistencia {
public:
    TbrlPersistorIncidenciasAsistencia();
    ~TbrlPersistorIncidenciasAsistencia() override;
    // Inserts the incidence; with aAcumular, overtime and partial absences add their
    // hours to the employee's incidence of that type and day when there is one, and an
    // insert refused by a database exception leaves the incidence unstored (Id -1).
    bool RegistraIncidenciaAsistencia(TbrlIncidenciaAsistencia& aIncidenciaAsistencia, bool aAcumular) override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;

private:
    bool Acumula(TbrlIncidenciaAsistencia& aIncidencia);
    void Inserta(TbrlIncidenciaAsistencia& aIncidencia);

    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FQryInsertaIncidAsistencia;
    std::unique_ptr<TbrlDAQuery> FQryActualizaIncidAsistencia;
    std::unique_ptr<TbrlDAQuery> FQryGetInciAsistencia;
    std::unique_ptr<TbrlDAStoredProc> FStoredProcedure;
};

}  // namespace asistencia

}  // namespace brl
