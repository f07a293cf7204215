#pragma once
// The system's message boxes: Spanish title by message type, the type's icon, the
// word-wrapped text and a row of Spanish buttons. Every one goes through the message
// service (platform/ui/MessageService.h): real dialogs on a display, the recording
// sink otherwise. Owners are Qt objects; nullptr means the application.
#include <cstdint>
#include <exception>
#include <string>

class QObject;

namespace brl {

// Message types.
enum TTipoDlgSp { mtAdvertencia = 0, mtError = 1, mtInformacion = 2, mtConfirmacion = 3, mtSinIcono = 4 };

// Button indices of this unit's own numbering (Abortar is 3, Cancelar is 6).
enum TBotonDlgSp {
    mbSi = 0, mbNo = 1, mbAceptar = 2, mbAbortar = 3, mbReintentar = 4, mbIgnorar = 5,
    mbCancelar = 6, mbTodo = 7, mbNoATodo = 8, mbSiATodo = 9, mbAyuda = 10, mbDetalles = 11
};
using TBotonesDlgSp = std::uint16_t;  // bit i selects button i
constexpr TBotonesDlgSp BotonDlg(TBotonDlgSp b) { return static_cast<TBotonesDlgSp>(1u << b); }

// Modal results.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
              mrAll = 12, mrNoToAll = 13, mrYesToAll = 14;

struct TDatosBotonDlgSp {
    const char* Caption;
    const char* Nombre;
    int Resultado;
};
constexpr int kNumBotonesDlgSp = 12;
const TDatosBotonDlgSp& DatosBotonDlgSp(int index);
// Title of a type when the caller gives none ("" for type 4).
std::string TituloTipoDlgSp(int tipo);
// Title shown: the given one, else the application's for type 4, else the type's.
std::string TituloDlgSp(int tipo, const std::string& titulo);

int MensajeDlg(QObject* AOwner, const std::string& Msg, int DlgType, const std::string& Titulo,
               TBotonesDlgSp Buttons, int DefaultIdx, int CancelIdx, int HelpCtx);
// X and Y below 0: no position given.
int MensajeDlgPos(QObject* AOwner, const std::string& Msg, int DlgType, const std::string& Titulo,
                  TBotonesDlgSp Buttons, int DefaultIdx, int CancelIdx, int HelpCtx, int X, int Y,
                  const std::string& HelpFileName);

// The default handling of a failure that reached a window's handler: its message as an
// error box (a domain error's message as it stands, a database error with its number).
void MuestraExcepcion(QObject* AOwner, std::exception_ptr Falla);

int PreguntaSiNo(QObject* AOwner, const std::string& Msg, bool NoPorDefault = false);
void MensajeAdvertencia(QObject* AOwner, const std::string& Msg);
void MensajeError(QObject* AOwner, const std::string& Msg);
void MensajeInformacion(QObject* AOwner, const std::string& Msg);
int MensajeAdvertenciaReintentar(QObject* AOwner, const std::string& Msg);
int MensajeErrorDetalles(QObject* AOwner, const std::string& Msg, const std::string& Detalles,
                         const std::string& Titulo = "", int Alto = 143, int Ancho = 475, bool PermitirGuardar = false);

// The details "&Detalles" shows, written by MensajeErrorDetalles.
struct TDetallesPendientes {
    std::string Titulo;
    std::string Detalles;
    int Ancho = 0;
    int Alto = 0;
    bool MostrarGuardar = false;
    bool WordWrap = false;
    bool AmbasBarras = false;
};
const TDetallesPendientes& DetallesPendientes();

// The details window, modal; nothing without a display.
void MuestraDetallesMemo(QObject* AOwner, const std::string& Titulo, const std::string& Texto, int Alto, int Ancho,
                         bool MostrarGuardar);

}  // namespace brl
