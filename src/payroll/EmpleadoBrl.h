#pragma once
// An employee of the company database (table EMPLEADOS) with what the payroll
// calculations, the CFDI fillers, the vacation job and the apps server read. Owns its
// pay frequency and its shift.
#include <memory>
#include <string>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAQuery;
class TbrlFrepag;
class TbrlTurno;

class TbrlEmpleado {
public:
    TbrlEmpleado();
    ~TbrlEmpleado();
    TbrlEmpleado(const TbrlEmpleado&) = delete;
    TbrlEmpleado& operator=(const TbrlEmpleado&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    // Also binds the pay frequency and the shift.
    void SetTransaction(TbrlDATransaction* Value);
    // A missing id sets EmpleadoId to -1 and keeps the other fields.
    void LoadFromId(int aEmpleadoId);
    // The current row of a dataset with the EMPLEADOS columns; nullptr does nothing.
    void LoadFromDataset(TbrlDADataset* dtstEmpleado);
    void LoadFromEmp(const TbrlEmpleado& Emp);

    TbrlFrepag& Frepag() const { return *FFrepag; }
    TbrlTurno& Turno() const { return *FTurno; }

    int EmpleadoId() const { return FEmpleadoId; }
    int Numero() const { return FNumero; }
    const std::string& ApellidoPaterno() const { return FApellidoPaterno; }
    const std::string& ApellidoMaterno() const { return FApellidoMaterno; }
    const std::string& Nombres() const { return FNombres; }
    const std::string& NombreCompleto() const { return FNombreCompleto; }
    int PuestoNoId() const { return FPuestoNoId; }
    int DeptoNoId() const { return FDeptoNoId; }
    int FrepagId() const { return FFrepagId; }
    int TurnoId() const { return FTurnoId; }
    int RegPatronalId() const { return FRegPatronalId; }
    const std::string& FormaPago() const { return FFormaPago; }
    const std::string& Contrato() const { return FContrato; }
    // Derives EsJsr ("R"), EsEventual ("E") and EsPlanta (begins with "C" or "P").
    void SetContrato(const std::string& Value);
    double DiasHrsJsr() const { return FDiasHrsJsr; }
    double Jornada() const { return FJornada; }
    const std::string& RegimenFiscal() const { return FRegimenFiscal; }
    TDateTime FechaIngreso() const { return FFechaIngreso; }
    const std::string& Estatus() const { return FEstatus; }
    const std::string& ZonaSalmin() const { return FZonaSalmin; }
    int TablaAntigId() const { return FTablaAntigId; }
    const std::string& TipoSalario() const { return FTipoSalario; }
    double PctjeInteg() const { return FPctjeInteg; }
    double SalarioDiario() const { return FSalarioDiario; }
    double SalarioHora() const { return FSalarioHora; }
    double SalarioInteg() const { return FSalarioInteg; }
    bool Ptu() const { return FPtu; }
    bool Imss() const { return FImss; }
    bool Cas() const { return FCas; }
    bool CalcIsrAnual() const { return FCalcIsrAnual; }
    bool Pensionado() const { return FPensionado; }
    bool DeshabImptos() const { return FDeshabImptos; }
    const std::string& TipoPension() const { return FTipoPension; }
    const std::string& Rfc() const { return FRfc; }
    const std::string& Curp() const { return FCurp; }
    const std::string& RegImss() const { return FRegImss; }
    const std::string& UnidadMedica() const { return FUnidadMedica; }
    const std::string& CodigoPostal() const { return FCodigoPostal; }
    const std::string& Sexo() const { return FSexo; }
    TDateTime FechaNacimiento() const { return FFechaNacimiento; }
    int CiudadNacimientoId() const { return FCiudadNacimientoId; }
    int NumHijos() const { return FNumHijos; }
    const std::string& Regimen() const { return FRegimen; }
    const std::string& NombreDepto() const { return FNombreDepto; }
    const std::string& NombrePuesto() const { return FNombrePuesto; }
    // The main photograph as Base64 in one line; empty without one.
    const std::string& Imagen() const { return FImagen; }
    bool EsJsr() const { return FEsJsr; }
    bool EsEventual() const { return FEsEventual; }
    bool EsPlanta() const { return FEsPlanta; }
    bool EsAsimilado() const { return FRegimen == "A"; }
    // Names and surnames, the second surname only when it is not blank.
    std::string NombreEstandar() const;

    // The attendance password (item CLAVE_CONTROL_ASISTENCIA of the additional data). It
    // is a secret: never log it or put it in an answer. To check a typed password use
    // ValidaClaveAppAsistencia, which compares in constant time; an empty password
    // matches nothing.
    const std::string& ClaveAppAsistencia() const { return FClaveAppAsistencia; }
    bool TieneClaveAppAsistencia() const { return !FClaveAppAsistencia.empty(); }
    bool ValidaClaveAppAsistencia(const std::string& aClave) const;

private:
    void LeeDatosAdicionales();
    void LeeDeptoYPuesto();
    void LeeImagen();

    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlFrepag> FFrepag;
    std::unique_ptr<TbrlTurno> FTurno;
    std::unique_ptr<TbrlDAQuery> FqryEmpleado;
    std::unique_ptr<TbrlDAQuery> FqryDatosAdicionales;
    std::unique_ptr<TbrlDAQuery> FqryDeptoPuesto;
    std::unique_ptr<TbrlDAQuery> FqryImagen;

    int FEmpleadoId = -1;
    int FNumero = 0;
    std::string FApellidoPaterno, FApellidoMaterno, FNombres, FNombreCompleto;
    int FPuestoNoId = 0, FDeptoNoId = 0, FFrepagId = 0, FTurnoId = 0, FRegPatronalId = 0;
    std::string FFormaPago;
    std::string FContrato;
    double FDiasHrsJsr = 0, FJornada = 0;
    std::string FRegimenFiscal;
    TDateTime FFechaIngreso;
    std::string FEstatus, FZonaSalmin;
    int FTablaAntigId = 0;
    std::string FTipoSalario;
    double FPctjeInteg = 0, FSalarioDiario = 0, FSalarioHora = 0, FSalarioInteg = 0;
    bool FPtu = false, FImss = false, FCas = false, FCalcIsrAnual = false, FPensionado = false,
         FDeshabImptos = false;
    std::string FTipoPension;
    std::string FRfc, FCurp, FRegImss, FUnidadMedica, FCodigoPostal, FSexo;
    TDateTime FFechaNacimiento;
    int FCiudadNacimientoId = 0, FNumHijos = 0;
    std::string FRegimen;
    std::string FClaveAppAsistencia;
    std::string FNombreDepto, FNombrePuesto;
    std::string FImagen;
    bool FEsJsr = false, FEsEventual = false, FEsPlanta = false;
};

}  // namespace brl
