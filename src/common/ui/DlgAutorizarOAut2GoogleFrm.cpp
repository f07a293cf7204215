#include "common/ui/DlgAutorizarOAut2GoogleFrm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ServidorCorreoBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/os/Encoding.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {

std::mutex& MutexLanzador() {
    static std::mutex m;
    return m;
}
TLanzadorNavegador& Lanzador() {
    static TLanzadorNavegador l;
    return l;
}

const char* const kTiempoTerminado =
    "El tiempo para permitir el acceso a tu cuenta de Google ha terminado.\rInténtalo nuevamente.";

}  // namespace

void SetLanzadorNavegadorOAuth(TLanzadorNavegador ALanzador) {
    std::lock_guard<std::mutex> g(MutexLanzador());
    Lanzador() = std::move(ALanzador);
}

ThreadOauthGoogle::ThreadOauthGoogle() = default;

ThreadOauthGoogle::~ThreadOauthGoogle() {
    SetDetenerAutorizacion(true);
    wait();
    // The flow's last store, after all it did with the members freed next. Qt's wait orders
    // them too, but ThreadSanitizer does not see inside Qt (tests/sanitizer/tsan.supp).
    static_cast<void>(FProcesoTerminado.load());
}

void ThreadOauthGoogle::SetDetenerAutorizacion(bool Value) {
    std::lock_guard<std::mutex> g(FMutex);
    FDetenerAutorizacion.store(Value);
    if (FGoogleOAuth) FGoogleOAuth->SetDetenerAutorizacion(Value);
}

void ThreadOauthGoogle::run() {
    auto autorizador = std::make_unique<TbrlAutorizadorOAuth2Google>();
    {
        std::lock_guard<std::mutex> g(MutexLanzador());
        if (Lanzador()) autorizador->LanzadorNavegador = Lanzador();
    }
    // The wait asks only whether the program is ending; it touches no window.
    autorizador->ProgramaTerminando = [] { return QCoreApplication::closingDown(); };
    {
        std::lock_guard<std::mutex> g(FMutex);
        FGoogleOAuth = autorizador.get();
        FGoogleOAuth->SetDetenerAutorizacion(FDetenerAutorizacion.load());
    }
    try {
        autorizador->GetAuthorization(ScopeList, FDescError, FTextoExcepcion);
        if (os::ToUpperAscii(FDescError).find("TIMEOUT") != std::string::npos) FDescError = kTiempoTerminado;
        if (FDescError.empty() && FTextoExcepcion.empty() && !autorizador->DetenerAutorizacion()) {
            std::string access, refresh;
            autorizador->GetTokens(access, refresh, FDescError, FTextoExcepcion);
            if (FDescError.empty() && FTextoExcepcion.empty()) {
                FRefreshToken = refresh;
                FOathAutorizado = true;
            }
        }
    } catch (const std::exception& e) {
        FTextoExcepcion = e.what();
    }
    {
        std::lock_guard<std::mutex> g(FMutex);
        FGoogleOAuth = nullptr;
    }
    autorizador.reset();
    FProcesoTerminado.store(true);
}

TDlgAutorizarOAut2GoogleForm::TDlgAutorizarOAut2GoogleForm(QWidget* AOwner) : QDialog(AOwner) {
    setWindowTitle(QStringLiteral("Acceder con Google"));
    setObjectName(QStringLiteral("DlgAutorizarOAut2GoogleForm"));
    lblIndicaciones = new QLabel(this);
    lblIndicaciones->setObjectName(QStringLiteral("lblIndicaciones"));
    lblIndicaciones->setWordWrap(true);
    lblPasos = new QLabel(this);
    lblPasos->setObjectName(QStringLiteral("lblPasos"));
    lblPasos->setWordWrap(true);
    btnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    btnAceptar->setObjectName(QStringLiteral("btnAceptar"));
    btnAceptar->setDefault(true);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(btnAceptar);
    botones->addWidget(btnCancelar);
    auto* v = new QVBoxLayout(this);
    v->addWidget(lblIndicaciones);
    v->addWidget(lblPasos);
    v->addStretch();
    v->addLayout(botones);
    resize(420, 190);

    FThreadOauthGoogle = std::make_unique<ThreadOauthGoogle>();
    // Delivered on the dialog's thread once the worker has finished.
    ui::Conecta(FThreadOauthGoogle.get(), &QThread::finished, this, [this] { ThreadTerminado(); });
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { btnAceptarClick(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { reject(); });
}

TDlgAutorizarOAut2GoogleForm::~TDlgAutorizarOAut2GoogleForm() {
    if (!FThreadOauthGoogle->ProcesoTerminado()) FThreadOauthGoogle->SetDetenerAutorizacion(true);
    // The worker ends first: its signal of the end, which holds the connection while it is
    // sent, is over before the connection goes.
    FThreadOauthGoogle->wait();
    FThreadOauthGoogle->disconnect(this);
    FThreadOauthGoogle.reset();
}

void TDlgAutorizarOAut2GoogleForm::btnAceptarClick() {
    if (FThreadOauthGoogle->isRunning() || FThreadOauthGoogle->ProcesoTerminado()) return;
    btnAceptar->setEnabled(false);
    FThreadOauthGoogle->start();
}

void TDlgAutorizarOAut2GoogleForm::ThreadTerminado() {
    if (FCerrado) return;
    FOathAutorizado = FThreadOauthGoogle->FOathAutorizado;
    if (FOathAutorizado) {
        FRefreshToken = FThreadOauthGoogle->FRefreshToken;
    } else {
        FDescError = FThreadOauthGoogle->FDescError;
        FTextoExcepcion = FThreadOauthGoogle->FTextoExcepcion;
    }
    FCerrado = true;
    done(mrOk);
}

void TDlgAutorizarOAut2GoogleForm::reject() {
    if (FCerrado) return;
    FCerrado = true;
    // A running flow ends at its next wait; nothing of it is reported.
    if (FThreadOauthGoogle->isRunning()) FThreadOauthGoogle->SetDetenerAutorizacion(true);
    done(mrCancel);
}

int AutorizaAccesoGoogle(QWidget* AOwner, TGoogleOauth2ScopeSet scopes, const std::string& servicio,
                         std::string& RefreshToken) {
    TDlgAutorizarOAut2GoogleForm dlg(AOwner);
    // Carriage returns break the lines of the labels.
    auto texto = [](const std::string& t) { return QString::fromStdString(t).replace(QLatin1Char('\r'), QLatin1Char('\n')); };
    dlg.lblIndicaciones->setText(texto("Para permitir a Brelanto acceder a " + servicio + " ejecute los siguientes pasos:"));
    dlg.lblPasos->setText(texto("1.- Vaya al sitio web que se acaba de abrir en su navegador.\r2.- Seleccione la cuenta "
                                "de Google para acceder a " +
                                servicio + ".\r3.- Dé click en el botón \"Permitir\"."));
    dlg.Thread().ScopeList = scopes;
    int resultado = dlg.exec();
    RefreshToken = dlg.RefreshToken();
    if (!dlg.DescError().empty())
        MensajeError(AOwner, dlg.DescError());
    else if (!dlg.TextoExcepcion().empty())
        MensajeError(AOwner, dlg.TextoExcepcion());
    else if (dlg.OathAutorizado())
        MensajeInformacion(AOwner, "El acceso a tu cuenta de Google ha quedado configurado correctamente.");
    return resultado;
}

// The Google mail preset asks the desktop's side through these; the linker keeps this
// unit in every program with windows (see CMakeLists.txt).
extern "C" {
int brl_registro_dlg_autorizar_oauth2_google = [] {
    TbrlEscritorioOAuth2 e;
    e.AutorizaAccesoGoogle = [](void* owner, TGoogleOauth2ScopeSet scopes, const std::string& servicio,
                                std::string& refresh) {
        return AutorizaAccesoGoogle(static_cast<QWidget*>(owner), scopes, servicio, refresh);
    };
    e.MuestraError = [](void* owner, const std::string& texto) { MensajeError(static_cast<QWidget*>(owner), texto); };
    SetEscritorioOAuth2(std::move(e));
    return 1;
}();
}

}  // namespace brl
