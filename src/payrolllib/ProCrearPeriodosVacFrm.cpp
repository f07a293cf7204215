#include "payrolllib/ProCrearPeriodosVacFrm.h"

#include <QCoreApplication>
#include <cmath>

#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/PreferEmpresaBrl.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payrolllib/BrelantoDM.h"

namespace brl {

namespace {

std::unique_ptr<TbrlDAQuery> Consulta(TbrlDATransaction& t, const std::string& sql) {
    auto q = std::make_unique<TbrlDAQuery>();
    q->SetTransaction(&t);
    q->SQL().SetText(sql);
    return q;
}

db::Value UsuarioAutorizo() {
    TbrlChecadorSeguridad* c = ChecadorSeguridad();
    return c && !c->AutorizadoPor().empty() ? db::Value(c->AutorizadoPor()) : db::Value();
}

}  // namespace

TProCrearPeriodosVacForm::TProCrearPeriodosVacForm(TBrlDataModule& ADM) : FDM(ADM) {
    NombreProceso = "Crear períodos vacacionales";
    TituloVentanaMensajes = "Crear períodos vacacionales";
    TextoProceso = "Creando períodos vacacionales...";
    CaptionCancelar = "Cancelar";
    // The job holds "PROCESO_NO" itself, waiting for it as every process does.
    ClaveSemaforo.clear();
    MostrarProgreso = false;
    SalvarOpciones = false;
    MostrarFormaModal = false;
    HayListaMensajes = true;
    SetDatabase(&FDM.dtbsBrelanto);
    FTransaccion = std::make_unique<TbrlDATransaction>();
    FTransaccion->SetDefaultDatabase(&FDM.dtbsBrelanto);
    FTransaccion->TRParams() = {"read_committed", "rec_version", "nowait"};
}

TProCrearPeriodosVacForm::~TProCrearPeriodosVacForm() {
    try {
        FEmpleados.reset();
        if (FTransaccion->Active()) FTransaccion->Rollback();
    } catch (...) {
    }
}

TDateTime TProCrearPeriodosVacForm::FechaAniversario(int AAno, int AMes, int ADia) {
    if (AMes == 2 && ADia == 29 && !TDateTime::IsLeapYear(AAno)) return TDateTime::FromDate(AAno, 3, 1);
    return TDateTime::FromDate(AAno, AMes, ADia);
}

bool TProCrearPeriodosVacForm::PreCalculo() {
    if (!FTransaccion->Active()) FTransaccion->StartTransaction();
    FEmpleados = Consulta(*FTransaccion, "SELECT * FROM EMPLEADOS\nWHERE ESTATUS <> 'B'");
    FEmpleados->Open();
    if (FEmpleados->Eof())
        throw TbrlException("No existen empleados para crear sus períodos vacacionales.", 110,
                            "TProCrearPeriodosVacForm", "PreCalculo", "");
    return true;
}

void TProCrearPeriodosVacForm::msgErrorProceso() {
    throw TbrlException("La creación de períodos vacacionales se interrumpió por un error encontrado.\r\n" + FMsgError,
                        110, "TProCrearPeriodosVacForm", "msgErrorProceso", "");
}

int TProCrearPeriodosVacForm::Proceso() {
    try {
        if (!FTransaccion->Active()) FTransaccion->StartTransaction();
        if (auto* p = FDM.PreferEmpresa()) {
            FConVigencia = p->FieldByName("PRESCRIBIR_PER_VAC") &&
                           p->FieldByName("PRESCRIBIR_PER_VAC")->GetAsString() == "S";
            FNumMesesVigencia = p->FieldByName("VIGENCIA_PER_VAC") ? p->FieldByName("VIGENCIA_PER_VAC")->GetAsInteger() : 0;
        }
        const TDateTime inicio = TDateTime::FromDate(FAno, 1, 1), fin = TDateTime::FromDate(FAno, 12, 31);
        for (FEmpleados->First(); !FEmpleados->Eof(); FEmpleados->Next()) {
            QCoreApplication::processEvents();
            ProcesaEmpleado(FEmpleados->FieldByName("EMPLEADO_ID").AsInteger(), inicio, fin);
        }
        FEmpleados->Close();
        FTransaccion->Commit();
        FTransaccion->StartTransaction();
        return mrOk;
    } catch (const db::DatabaseError& e) {
        const int n = NumeroErrorIBC(e);
        if (EsErrorBloqueo(n))
            FMsgError = "No es posible crear los períodos vacacionales debido a que\restán siendo modificados por otro usuario.";
        else
            FMsgError = "Error #" + std::to_string(n) + " al tratar de crear los períodos vacacionales." + "\r" + e.what();
        FEmpleados.reset();
        if (FTransaccion->Active()) FTransaccion->Rollback();
        FTransaccion->StartTransaction();
        return mrAbort;
    }
}

void TProCrearPeriodosVacForm::ProcesaEmpleado(int id, TDateTime inicio, TDateTime fin) {
    TbrlEmpleado emp;
    emp.SetTransaction(FTransaccion.get());
    emp.LoadFromId(id);
    if (emp.EsAsimilado()) return;

    auto dias = Consulta(*FTransaccion, "SELECT *\nFROM DIAS_VAC_ANIV_EMP(:EMPLEADO_ID, :ANO_PERIODO)");
    dias->ParamByName("EMPLEADO_ID").SetValue(db::Value(id));
    dias->ParamByName("ANO_PERIODO").SetValue(db::Value(FAno));
    dias->Open();
    double diasVac = dias->Eof() ? 0 : dias->FieldByName("DIAS_VAC").AsFloat();
    dias->Close();
    if (!(diasVac > 0.000001) || fin < emp.FechaIngreso()) return;

    auto ingreso = Consulta(*FTransaccion, "SELECT FECHA_INGRESO\nFROM GET_FECHA_INGRESO_EMP(:EMPLEADO_ID, :FECHA)");
    ingreso->ParamByName("EMPLEADO_ID").SetValue(db::Value(id));
    ingreso->ParamByName("FECHA").SetValue(db::Value::Date(fin));
    ingreso->Open();
    if (ingreso->Eof() || ingreso->FieldByName("FECHA_INGRESO").IsNull()) return;
    const TDateTime fechaIngreso = ingreso->FieldByName("FECHA_INGRESO").AsDate();
    ingreso->Close();
    if (fechaIngreso > fin) return;
    const TDateTime aniversario = FechaAniversario(FAno, fechaIngreso.Month(), fechaIngreso.Day());

    auto existente = Consulta(*FTransaccion,
                              "SELECT * FROM PERIODOS_VAC\nWHERE EMPLEADO_ID = :EMPLEADO_ID\n"
                              "  AND FECHA_INICIAL BETWEEN :FECHA_INI AND :FECHA_FIN");
    existente->ParamByName("EMPLEADO_ID").SetValue(db::Value(id));
    existente->ParamByName("FECHA_INI").SetValue(db::Value::Date(inicio));
    existente->ParamByName("FECHA_FIN").SetValue(db::Value::Date(fin));
    existente->Open();
    const db::Value caducidad =
        FConVigencia ? db::Value::Date(aniversario.AddMonths(FNumMesesVigencia)) : db::Value();
    if (existente->Eof()) {
        existente->Close();
        auto ins = Consulta(*FTransaccion,
                            "INSERT INTO PERIODOS_VAC\n(PERIODO_VAC_ID, EMPLEADO_ID, FECHA_INICIAL, DIAS_CALC, \n"
                            " DIAS, FECHA_CADUCIDAD, ESTATUS, USUARIO_CREADOR, \n"
                            " FECHA_HORA_CREACION, USUARIO_AUT_CREACION, USUARIO_ULT_MODIF, \n FECHA_HORA_ULT_MODIF)\nVALUES\n"
                            "(:PERIODO_VAC_ID, :EMPLEADO_ID, :FECHA_INICIAL, :DIAS_CALC, \n"
                            " :DIAS, :FECHA_CADUCIDAD, :ESTATUS, USER, \n 'NOW', :USUARIO_AUT_CREACION, USER, \n 'NOW')");
        ins->ParamByName("PERIODO_VAC_ID").SetValue(db::Value(-1));
        ins->ParamByName("EMPLEADO_ID").SetValue(db::Value(id));
        ins->ParamByName("FECHA_INICIAL").SetValue(db::Value::Date(aniversario));
        ins->ParamByName("DIAS_CALC").SetValue(db::Value(diasVac));
        ins->ParamByName("DIAS").SetValue(db::Value(diasVac));
        ins->ParamByName("FECHA_CADUCIDAD").SetValue(caducidad);
        ins->ParamByName("ESTATUS").SetValue(db::Value("A"));
        ins->ParamByName("USUARIO_AUT_CREACION").SetValue(UsuarioAutorizo());
        ins->Execute();
        return;
    }
    const int periodo = existente->FieldByName("PERIODO_VAC_ID").AsInteger();
    const std::string estatus = existente->FieldByName("ESTATUS").AsString();
    existente->Close();

    auto saldo = Consulta(*FTransaccion, "SELECT DIAS_CONSUMIDOS, DIAS_DISPONIBLES\nFROM SALDO_PERIODO_VAC(:PERIODO_VAC_ID, 0);");
    saldo->ParamByName("PERIODO_VAC_ID").SetValue(db::Value(periodo));
    saldo->Open();
    const double usados = saldo->Eof() ? 0 : saldo->FieldByName("DIAS_CONSUMIDOS").AsFloat();
    saldo->Close();
    if (usados > diasVac) diasVac = usados;
    const bool reabre = estatus == "C" && usados < diasVac;

    db::Value vence;
    if (FConVigencia) {
        TDateTime f = aniversario.AddMonths(FNumMesesVigencia);
        auto ultima = Consulta(*FTransaccion,
                               "SELECT FIRST 1 A.FECHA_INICIAL\nFROM VACACIONES A\nJOIN USOS_PERIODOS_VAC B\n"
                               "ON A.VACACIONES_ID = B.VACACIONES_ID\nWHERE B.PERIODO_VAC_ID = :PERIODO_VAC_ID\n"
                               "ORDER BY A.FECHA_INICIAL DESC");
        ultima->ParamByName("PERIODO_VAC_ID").SetValue(db::Value(periodo));
        ultima->Open();
        if (!ultima->Eof() && !ultima->FieldByName("FECHA_INICIAL").IsNull() &&
            ultima->FieldByName("FECHA_INICIAL").AsDate() > f)
            f = ultima->FieldByName("FECHA_INICIAL").AsDate();
        ultima->Close();
        vence = db::Value::Date(f);
    }
    std::string nuevo = reabre ? "A" : (std::abs(usados - diasVac) > 0.000001 ? estatus : "C");
    db::Value autoriza;
    if (!FDM.EsSysdba()) {
        TbrlChecadorSeguridad* c = ChecadorSeguridad();
        if (!(c && c->DerechoHabilitado("3S0"))) autoriza = UsuarioAutorizo();
    }
    auto upd = Consulta(*FTransaccion,
                        "UPDATE PERIODOS_VAC\nSET \n  FECHA_INICIAL = :FECHA_INICIAL,\n  DIAS_CALC = :DIAS_CALC,\n"
                        "  DIAS = :DIAS,\n  FECHA_CADUCIDAD = :FECHA_CADUCIDAD,\n  ESTATUS = :ESTATUS,\n"
                        "  USUARIO_ULT_MODIF = USER,\n  FECHA_HORA_ULT_MODIF = 'NOW',\n"
                        "  USUARIO_AUT_MODIF = :USUARIO_AUT_MODIF\nWHERE\n  PERIODO_VAC_ID = :PERIODO_VAC_ID");
    upd->ParamByName("FECHA_INICIAL").SetValue(db::Value::Date(aniversario));
    upd->ParamByName("DIAS_CALC").SetValue(db::Value(diasVac));
    upd->ParamByName("DIAS").SetValue(db::Value(diasVac));
    upd->ParamByName("FECHA_CADUCIDAD").SetValue(vence);
    upd->ParamByName("ESTATUS").SetValue(db::Value(nuevo));
    upd->ParamByName("USUARIO_AUT_MODIF").SetValue(autoriza);
    upd->ParamByName("PERIODO_VAC_ID").SetValue(db::Value(periodo));
    upd->Execute();
}

}  // namespace brl
