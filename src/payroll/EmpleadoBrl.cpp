/*
 * Fills an employee either from the database or from another employee object. SetTransaction has
 * to come first for a database load: LoadFromId opens the main query and passes its row to
 * LoadFromDataset, which fills the fields and then uses the ids just read to run the secondary
 * queries and load the pay frequency and the shift. LoadFromEmp takes the same data from memory
 * and goes back to the database only for the shift.
 */
#include "payroll/EmpleadoBrl.h"

#include <stdexcept>

#include "common/ParametrosCapturaBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "payroll/FrecPagoBrl.h"
#include "payroll/TurnoBrl.h"
#include "platform/crypto/CryptoBase.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {
constexpr const char* kSinBD = "Error: La base de datos no se ha asignado a la transacción del objeto de Empleado.";
}

TbrlEmpleado::TbrlEmpleado()
    : FFrepag(std::make_unique<TbrlFrepag>()),
      FTurno(std::make_unique<TbrlTurno>()),
      FqryEmpleado(std::make_unique<TbrlDAQuery>()),
      FqryDatosAdicionales(std::make_unique<TbrlDAQuery>()),
      FqryDeptoPuesto(std::make_unique<TbrlDAQuery>()),
      FqryImagen(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FqryEmpleado, {"SELECT * FROM EMPLEADOS", "WHERE EMPLEADO_ID = :EMPLEADO_ID"});
    AsignaSQL(*FqryDatosAdicionales, {"SELECT * ", "FROM DATOS_ADICIONALES ", "WHERE NOM_TABLA = 'EMPLEADOS' ",
                                      "      AND TIPO_REG = '1' ", "      AND ELEM_ID = :EMPLEADO_ID "});
    // The left joins keep the row when the employee has no post or no department; the name that is
    // absent comes back as NULL.
    AsignaSQL(*FqryDeptoPuesto,
              {"SELECT B.NOMBRE AS NOMBRE_PUESTO, C.NOMBRE AS NOMBRE_DEPTO ", "FROM EMPLEADOS A ",
               "LEFT JOIN PUESTOS_NO B ", "ON A.PUESTO_NO_ID = B.PUESTO_NO_ID ", "LEFT JOIN DEPTOS_NO C ",
               "ON A.DEPTO_NO_ID = C.DEPTO_NO_ID ", "WHERE EMPLEADO_ID = :EMPLEADO_ID "});
    // FIRST 1 with the descending ES_PPAL order keeps one image, the one whose role sorts highest.
    // The left join on roles lets an image without a role still qualify.
    AsignaSQL(*FqryImagen, {"SELECT FIRST 1 A.IMAGEN ", "FROM IMAGENES_EMPLEADOS A ",
                            "LEFT JOIN ROLES_IMAGENES_EMPLEADOS B ",
                            " ON (A.ROL_IMAGEN_EMP_ID = B.ROL_IMAGEN_EMP_ID) ", " LEFT JOIN EMPLEADOS C ",
                            " ON A.EMPLEADO_ID = C.EMPLEADO_ID ", " WHERE A.EMPLEADO_ID = :EMPLEADO_ID ",
                            "ORDER BY B.ES_PPAL DESC "});
}

TbrlEmpleado::~TbrlEmpleado() = default;

// The pointer is kept without ownership and shared with the four queries, the pay frequency and
// the shift, so they all read within one transaction.
void TbrlEmpleado::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    VinculaQueries(Value, {FqryEmpleado.get(), FqryDatosAdicionales.get(), FqryDeptoPuesto.get(), FqryImagen.get()},
                   kSinBD);
    FFrepag->SetTransaction(Value);
    FTurno->SetTransaction(Value);
}

// The three flags are recomputed on each call and so stay in step with FContrato. "R" and "E" must
// be the whole text, while the permanent test looks at the first character only: "C1" sets
// FEsPlanta, but "R1" sets no flag.
void TbrlEmpleado::SetContrato(const std::string& Value) {
    FContrato = Value;
    FEsJsr = Value == "R";
    FEsEventual = Value == "E";
    FEsPlanta = !Value.empty() && (Value.front() == 'C' || Value.front() == 'P');
}

std::string TbrlEmpleado::NombreEstandar() const {
    std::string r = FNombres + " " + FApellidoPaterno;
    if (!os::Trim(FApellidoMaterno).empty()) r += " " + FApellidoMaterno;
    return r;
}

bool TbrlEmpleado::ValidaClaveAppAsistencia(const std::string& aClave) const {
    // Two empty texts would compare as equal, so an employee without a stored password is turned
    // away before the comparison.
    if (FClaveAppAsistencia.empty()) return false;
    return crypto::ConstantTimeEquals(FClaveAppAsistencia, aClave);
}

void TbrlEmpleado::LoadFromId(int aEmpleadoId) {
    ValidaTransaccion(FTransaction, "Error: La transacción no se ha asignado al objeto Empleado.");
    FEmpleadoId = aEmpleadoId;
    // Closing first makes the next Open run with the new parameter, even if the query was left
    // open by an earlier load.
    FqryEmpleado->Close();
    FqryEmpleado->ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    FqryEmpleado->Open();
    if (FqryEmpleado->IsEmpty())
        FEmpleadoId = -1;
    else
        LoadFromDataset(FqryEmpleado.get());
    // Closed only now because LoadFromDataset reads its fields from the open row.
    FqryEmpleado->Close();
}

void TbrlEmpleado::LoadFromDataset(TbrlDADataset* dtst) {
    // Needed even when the row comes from a caller's dataset, since the secondary queries below
    // run on this object's own transaction. The test precedes the nullptr one, so a missing
    // transaction throws in both cases.
    if (!FTransaction) throw std::runtime_error("Error: La transacción no se ha asignado al objeto de Empleado.");
    if (!dtst) return;
    TbrlDADataset& d = *dtst;
    FEmpleadoId = LeeEntero(d, "EMPLEADO_ID");
    FNumero = LeeEntero(d, "NUMERO");
    FApellidoPaterno = LeeTexto(d, "APELLIDO_PATERNO");
    FApellidoMaterno = LeeTexto(d, "APELLIDO_MATERNO");
    FNombres = LeeTexto(d, "NOMBRES");
    FNombreCompleto = LeeTexto(d, "NOMBRE_COMPLETO");
    FPuestoNoId = LeeEntero(d, "PUESTO_NO_ID");
    FDeptoNoId = LeeEntero(d, "DEPTO_NO_ID");
    FFrepagId = LeeEntero(d, "FREPAG_ID");
    FTurnoId = LeeEntero(d, "TURNO_ID");
    FRegPatronalId = LeeEntero(d, "REG_PATRONAL_ID");
    FFormaPago = LeeTexto(d, "FORMA_PAGO");
    // Goes through the setter so that the contract flags are derived along with the text.
    SetContrato(LeeTexto(d, "CONTRATO"));
    // NULL reals read as 0.
    FDiasHrsJsr = LeeReal(d, "DIAS_HRS_JSR");
    FJornada = LeeReal(d, "JORNADA");
    FRegimenFiscal = d.FieldByName("REGIMEN_FISCAL").AsVariant().ToString();
    FFechaIngreso = LeeFecha(d, "FECHA_INGRESO");
    FEstatus = LeeTexto(d, "ESTATUS");
    FZonaSalmin = LeeTexto(d, "ZONA_SALMIN");
    FTablaAntigId = LeeEntero(d, "TABLA_ANTIG_ID");
    FTipoSalario = LeeTexto(d, "TIPO_SALARIO");
    FPctjeInteg = LeeReal(d, "PCTJE_INTEG");
    FSalarioDiario = LeeReal(d, "SALARIO_DIARIO");
    FSalarioHora = LeeReal(d, "SALARIO_HORA");
    FSalarioInteg = LeeReal(d, "SALARIO_INTEG");
    FPtu = LeeS(d, "PTU");
    FImss = LeeS(d, "IMSS");
    FCas = LeeS(d, "CAS");
    FCalcIsrAnual = LeeS(d, "CALC_ISR_ANUAL");
    FPensionado = LeeS(d, "PENSIONADO");
    FDeshabImptos = LeeS(d, "DESHAB_IMPTOS");
    FTipoPension = LeeTexto(d, "TIPO_PENSION");
    FRfc = LeeTexto(d, "RFC");
    FCurp = LeeTexto(d, "CURP");
    FRegImss = LeeTexto(d, "REG_IMSS");
    FUnidadMedica = LeeTexto(d, "UNIDAD_MEDICA");
    FCodigoPostal = LeeTexto(d, "CODIGO_POSTAL");
    FSexo = LeeTexto(d, "SEXO");
    FFechaNacimiento = LeeFecha(d, "FECHA_NACIMIENTO");
    FCiudadNacimientoId = LeeEntero(d, "CIUDAD_NACIMIENTO_ID");
    FNumHijos = LeeEntero(d, "NUM_HIJOS");
    FRegimen = LeeTexto(d, "REGIMEN");

    // These loads come last because they take FEmpleadoId, FFrepagId and FTurnoId from the fields
    // filled above.
    LeeDatosAdicionales();
    LeeDeptoYPuesto();
    LeeImagen();
    FFrepag->LoadFromId(FFrepagId);
    // An id of 0 or less means there is no shift to look up.
    if (FTurnoId > 0) FTurno->LoadFromId(FTurnoId);
}

void TbrlEmpleado::LeeDatosAdicionales() {
    TbrlDADataset& q = *FqryDatosAdicionales;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
    q.Open();
    // Cleared before the result is tested, so that reusing the object cannot leave the previous
    // employee's password in place.
    FClaveAppAsistencia.clear();
    if (!q.IsEmpty()) {
        TbrlParametrosCaptura datos;
        // DATOS is parsed as a parameter text, of which only the attendance item is kept.
        datos.SetParamsText(LeeCampoAnsi(q.FieldByName("DATOS")));
        FClaveAppAsistencia = datos.GetParamValue("CLAVE_CONTROL_ASISTENCIA");
    }
    q.Close();
}

void TbrlEmpleado::LeeDeptoYPuesto() {
    TbrlDADataset& q = *FqryDeptoPuesto;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
    q.Open();
    if (!q.IsEmpty()) {
        FNombreDepto = LeeTexto(q, "NOMBRE_DEPTO");
        FNombrePuesto = LeeTexto(q, "NOMBRE_PUESTO");
    }
    q.Close();
}

void TbrlEmpleado::LeeImagen() {
    TbrlDADataset& q = *FqryImagen;
    FImagen.clear();
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
    q.Open();
    // A row whose image is NULL counts as no photograph and leaves the text empty from the clear
    // above.
    if (!q.IsEmpty() && !EsNulo(q, "IMAGEN")) FImagen = crypto::Base64Encode(q.FieldByName("IMAGEN").RawBytes());
    q.Close();
}

// Copied field by field because the class forbids copying. A field added to the class has to be
// added here as well as in LoadFromDataset, or copies will lack it. The department and post names,
// the password and the image are taken as already loaded, which spares their queries. FTransaction
// is not copied.
void TbrlEmpleado::LoadFromEmp(const TbrlEmpleado& e) {
    FEmpleadoId = e.FEmpleadoId;
    FNumero = e.FNumero;
    FApellidoPaterno = e.FApellidoPaterno;
    FApellidoMaterno = e.FApellidoMaterno;
    FNombres = e.FNombres;
    FNombreCompleto = e.FNombreCompleto;
    FPuestoNoId = e.FPuestoNoId;
    FDeptoNoId = e.FDeptoNoId;
    FFrepagId = e.FFrepagId;
    FTurnoId = e.FTurnoId;
    FRegPatronalId = e.FRegPatronalId;
    FFormaPago = e.FFormaPago;
    // Derives the contract flags again, which is why they do not appear among the copied fields.
    SetContrato(e.FContrato);
    FDiasHrsJsr = e.FDiasHrsJsr;
    FJornada = e.FJornada;
    FRegimenFiscal = e.FRegimenFiscal;
    FFechaIngreso = e.FFechaIngreso;
    FEstatus = e.FEstatus;
    FZonaSalmin = e.FZonaSalmin;
    FTablaAntigId = e.FTablaAntigId;
    FTipoSalario = e.FTipoSalario;
    FPctjeInteg = e.FPctjeInteg;
    FSalarioDiario = e.FSalarioDiario;
    FSalarioHora = e.FSalarioHora;
    FSalarioInteg = e.FSalarioInteg;
    FPtu = e.FPtu;
    FImss = e.FImss;
    FCas = e.FCas;
    FCalcIsrAnual = e.FCalcIsrAnual;
    FPensionado = e.FPensionado;
    FDeshabImptos = e.FDeshabImptos;
    FTipoPension = e.FTipoPension;
    FRfc = e.FRfc;
    FCurp = e.FCurp;
    FRegImss = e.FRegImss;
    FUnidadMedica = e.FUnidadMedica;
    FCodigoPostal = e.FCodigoPostal;
    FSexo = e.FSexo;
    FFechaNacimiento = e.FFechaNacimiento;
    FCiudadNacimientoId = e.FCiudadNacimientoId;
    FNumHijos = e.FNumHijos;
    FRegimen = e.FRegimen;
    FClaveAppAsistencia = e.FClaveAppAsistencia;
    FNombreDepto = e.FNombreDepto;
    FNombrePuesto = e.FNombrePuesto;
    FImagen = e.FImagen;
    FFrepag->LoadFromFrepag(*e.FFrepag);
    if (FTurnoId > 0) {
        // A shift that already has a transaction keeps it; otherwise it borrows the one of the
        // source employee. Only the shift is bound this way, so an employee that had no
        // transaction still needs SetTransaction before LoadFromId.
        if (!FTurno->Transaction()) FTurno->SetTransaction(e.FTransaction);
        FTurno->LoadFromId(FTurnoId);
    }
}

}  // namespace brl
