#include "common/ui/DialogsSpBrl.h"

#include <QCoreApplication>
#include <QWidget>

#include "common/TextoAjenoBrl.h"
#include "common/ui/DialogsSpQt.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {

const TDatosBotonDlgSp kBotones[kNumBotonesDlgSp] = {
    {"&Sí", "Yes", mrYes},           {"&No", "No", mrNo},         {"Aceptar", "OK", mrOk},
    {"Abortar", "Abort", mrAbort},   {"&Reintentar", "Retry", mrRetry}, {"Ignorar", "Ignore", mrIgnore},
    {"Cancelar", "Cancel", mrCancel}, {"Todo", "All", mrAll},      {"N&o a Todo", "NoToAll", mrNoToAll},
    {"Sí a todo", "YesToAll", mrYesToAll}, {"Ayuda", "Help", 0}, {"&Detalles", "Details", 0},
};

TDetallesPendientes gDetalles;

// The owner's form, walking up the owner chain. False when the chain reaches the
// application object before a form.
bool ResuelveDueno(QObject* owner, QWidget*& forma) {
    forma = nullptr;
    for (QObject* o = owner; o; o = o->parent()) {
        if (o == QCoreApplication::instance()) return false;
        if (auto* w = qobject_cast<QWidget*>(o)) {
            forma = w->window();
            return true;
        }
    }
    return true;
}

}  // namespace

void MuestraExcepcion(QObject* AOwner, std::exception_ptr Falla) { MensajeError(AOwner, ui::TextoExcepcion(Falla)); }

namespace {
// The framework's default handling of a failure in a window: its message.
[[maybe_unused]] const bool kManejoRegistrado = [] {
    ui::SetManejadorPredeterminado(&MuestraExcepcion);
    return true;
}();
}  // namespace

const TDatosBotonDlgSp& DatosBotonDlgSp(int index) { return kBotones[index]; }

std::string TituloTipoDlgSp(int tipo) {
    switch (tipo) {
        case mtAdvertencia: return "Advertencia";
        case mtError: return "Error";
        case mtInformacion: return "Información";
        case mtConfirmacion: return "Confirmación";
        default: return "";
    }
}

std::string TituloDlgSp(int tipo, const std::string& titulo) {
    if (!titulo.empty()) return titulo;
    if (tipo == mtSinIcono) return ui::TituloAplicacion();
    return TituloTipoDlgSp(tipo);
}

int MensajeDlg(QObject* AOwner, const std::string& Msg, int DlgType, const std::string& Titulo, TBotonesDlgSp Buttons,
               int DefaultIdx, int CancelIdx, int HelpCtx) {
    return MensajeDlgPos(AOwner, Msg, DlgType, Titulo, Buttons, DefaultIdx, CancelIdx, HelpCtx, -1, -1, "");
}

int MensajeDlgPos(QObject* AOwner, const std::string& Msg, int DlgType, const std::string& Titulo,
                  TBotonesDlgSp Buttons, int DefaultIdx, int CancelIdx, int HelpCtx, int X, int Y,
                  const std::string& HelpFileName) {
    QWidget* forma = nullptr;
    if (!ResuelveDueno(AOwner, forma)) return 0;
    RegistraDialogosQt();
    ui::MessageRequest r;
    r.Owner = forma;
    r.Type = DlgType;
    r.Title = TituloDlgSp(DlgType, Titulo);
    r.Text = TextoLegible(Msg);  // the own breaks as written, outside texts escaped
    for (int i = 0; i < kNumBotonesDlgSp; ++i)
        if (Buttons & (1u << i)) r.Buttons.push_back({i, kBotones[i].Caption, kBotones[i].Nombre, kBotones[i].Resultado});
    r.DefaultIndex = DefaultIdx;
    r.CancelIndex = CancelIdx;
    r.HelpContext = HelpCtx;
    if (X >= 0 && Y >= 0) {
        r.HasPosition = true;
        r.Left = X;
        r.Top = Y;
    }
    ui::CursorNormal();
    return ui::MessageServiceActual()->Show(r);
}

int PreguntaSiNo(QObject* AOwner, const std::string& Msg, bool NoPorDefault) {
    return MensajeDlg(AOwner, Msg, mtAdvertencia, ui::TituloAplicacion(), BotonDlg(mbSi) | BotonDlg(mbNo), NoPorDefault ? mbNo : mbSi,
                      mbNo, 0);
}

void MensajeAdvertencia(QObject* AOwner, const std::string& Msg) {
    MensajeDlg(AOwner, Msg, mtAdvertencia, ui::TituloAplicacion(), BotonDlg(mbAceptar), mbAceptar, mbAceptar, 0);
}

void MensajeError(QObject* AOwner, const std::string& Msg) {
    MensajeDlg(AOwner, Msg, mtError, ui::TituloAplicacion(), BotonDlg(mbAceptar), mbAceptar, mbAceptar, 0);
}

void MensajeInformacion(QObject* AOwner, const std::string& Msg) {
    MensajeDlg(AOwner, Msg, mtInformacion, ui::TituloAplicacion(), BotonDlg(mbAceptar), mbAceptar, mbAceptar, 0);
}

int MensajeAdvertenciaReintentar(QObject* AOwner, const std::string& Msg) {
    return MensajeDlg(AOwner, Msg, mtAdvertencia, ui::TituloAplicacion(), BotonDlg(mbAceptar) | BotonDlg(mbReintentar),
                      mbAceptar, mbAceptar, 0);
}

int MensajeErrorDetalles(QObject* AOwner, const std::string& Msg, const std::string& Detalles,
                         const std::string& Titulo, int Alto, int Ancho, bool PermitirGuardar) {
    TBotonesDlgSp botones = BotonDlg(mbAceptar);
    if (!Detalles.empty()) {
        gDetalles = TDetallesPendientes{Titulo, TextoLegible(Detalles), Ancho, Alto, PermitirGuardar, false, false};
        botones |= BotonDlg(mbDetalles);
    }
    return MensajeDlg(AOwner, Msg, mtError, ui::TituloAplicacion(), botones, mbAceptar, mbAceptar, 0);
}

const TDetallesPendientes& DetallesPendientes() { return gDetalles; }

}  // namespace brl
