#include "common/ui/ChecadorSeguridadBrl.h"

#include <QComboBox>
#include <QCoreApplication>

#include "common/DADatabaseBrl.h"
#include "common/DAStoredProcBrl.h"
#include "common/ui/AutorizarFrm.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {

std::unique_ptr<TbrlChecadorSeguridad> gChecador;
std::string gRol = "HPAYPTA_LSLOTLOC";
TMuestraAutorizar gMuestra;

// The owner of the checker's dialogs: none for the product's main toolbar window.
QObject* DuenoDialogos(QObject* AOwner) {
    if (AOwner && AOwner->objectName() == QLatin1String("BarraBrlForm")) return nullptr;
    return AOwner;
}

void Termina(TbrlDAStoredProc& sp) {
    sp.Close();
    if (auto* t = sp.GetTransaction(); t && t->Active()) t->Rollback();
}

}  // namespace

TbrlChecadorSeguridad::TbrlChecadorSeguridad(bool EsSYSDBA, int IdUsuario, TbrlDADatabase* dbConfig,
                                             TbrlDAStoredProc* spGetObjetoSeguridad,
                                             TbrlDAStoredProc* spDerechoHabilitado)
    : FEsSYSDBA(EsSYSDBA),
      FIdUsuario(IdUsuario),
      FdbConfig(dbConfig),
      FspGetObjetoSeguridad(spGetObjetoSeguridad),
      FspDerechoHabilitado(spDerechoHabilitado) {}

bool TbrlChecadorSeguridad::DerechoHabilitado(const std::string& ClaveDerecho) {
    if (FEsSYSDBA) return true;
    auto& sp = *FspDerechoHabilitado;
    sp.Close();
    sp.ParamByName("V_USUARIO_ID").SetAsInteger(FIdUsuario);
    sp.ParamByName("V_CLAVE_OBJETO").SetAsString(ClaveDerecho);
    ui::CursorEspera espera;
    try {
        if (!sp.GetTransaction()->Active()) sp.GetTransaction()->StartTransaction();
        sp.ExecProc();
        const bool r = sp.ParamByName("HABILITADO").AsString() == "S";
        Termina(sp);
        return r;
    } catch (...) {
        Termina(sp);
        throw;
    }
}

bool TbrlChecadorSeguridad::DerechoAutorizado(QObject* AOwner, const std::string& ClaveDerecho,
                                              const std::string& DescripObjeto, bool& AutorizadoPorOtro) {
    FAutorizadoPor.clear();
    if (DerechoHabilitado(ClaveDerecho)) {
        AutorizadoPorOtro = false;
        return true;
    }
    bool autorizable = false;
    {
        auto& sp = *FspGetObjetoSeguridad;
        sp.Close();
        sp.ParamByName("V_CLAVE_OBJETO").SetAsString(ClaveDerecho);
        ui::CursorEspera espera;
        try {
            if (!sp.GetTransaction()->Active()) sp.GetTransaction()->StartTransaction();
            sp.ExecProc();
            FDescripAccion = sp.ParamByName("NOMBRE").AsString();
            autorizable = sp.ParamByName("AUTORIZABLE").AsString() == "S";
            Termina(sp);
        } catch (...) {
            Termina(sp);
            throw;
        }
    }
    const std::string rechazo = "No está autorizado para efectuar la acción \"" + FDescripAccion + "\" sobre \"" +
                                DescripObjeto + "\".";
    if (autorizable) {
        const bool r = AutorizaOtroUsuario(AOwner, ClaveDerecho, rechazo, FAutorizadoPor);
        AutorizadoPorOtro = r;
        return r;
    }
    MensajeAdvertencia(DuenoDialogos(AOwner), rechazo);
    return false;
}

bool TbrlChecadorSeguridad::AutorizaOtroUsuario(QObject* AOwner, const std::string& ClaveDerecho,
                                                const std::string& Mensaje, std::string& AutorizadoPor) {
    QWidget* padre = nullptr;
    for (QObject* o = DuenoDialogos(AOwner); o && !padre; o = o->parent()) padre = qobject_cast<QWidget*>(o);
    TAutorizarForm forma(padre ? padre->window() : nullptr, ClaveDerecho);
    AutorizadoPor.clear();
    forma.SetBaseConfig(FdbConfig ? FdbConfig->DatabaseName() : std::string());
    bool r = false;
    try {
        forma.CargaUsuarios();
        if (PreguntaSiNo(DuenoDialogos(AOwner), Mensaje + "\r" + "¿Desea que lo autorice otro usuario?", true) == mrYes) {
            forma.SetConexion(false);
            int mr = mrCancel;
            do {
                mr = gMuestra ? gMuestra(forma) : (ui::HayPantalla() ? forma.exec() : mrCancel);
            } while (mr != mrCancel && mr != QDialog::Rejected && !forma.Conexion());
            if (forma.Autorizado()) {
                AutorizadoPor = forma.cmbxUsuarios->currentText().toStdString();
                r = true;
            }
        }
    } catch (...) {
        QCoreApplication::processEvents();
        throw;
    }
    QCoreApplication::processEvents();
    return r;
}

void CreaChecadorSeguridad(bool EsSYSDBA, int IdUsuario, TbrlDADatabase* dbConfig,
                           TbrlDAStoredProc* spGetObjetoSeguridad, TbrlDAStoredProc* spDerechoHabilitado) {
    if (gChecador) return;
    gChecador = std::make_unique<TbrlChecadorSeguridad>(EsSYSDBA, IdUsuario, dbConfig, spGetObjetoSeguridad,
                                                        spDerechoHabilitado);
}

void LimpiaChecadorSeguridad() { gChecador.reset(); }
TbrlChecadorSeguridad* ChecadorSeguridad() { return gChecador.get(); }

const std::string& RolAutorizacion() { return gRol; }
void SetRolAutorizacion(const std::string& rol) { gRol = rol; }
void SetMuestraAutorizar(TMuestraAutorizar muestra) { gMuestra = std::move(muestra); }

}  // namespace brl
