#pragma once
// The dialog through which a user authorises the program on a Google account: the
// browser flow (loopback redirect, state and PKCE) runs on a worker thread while the
// dialog stays responsive; the refresh token comes back to the caller.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QDialog>
#include <QThread>

#include "common/BrlAutorizadorOAuth2Google.h"

class QLabel;
class QPushButton;

namespace brl {

// Opens the consent page. Empty: the authoriser's own (the desktop's URL handler, run
// with an argument vector). Tests put a simulated browser here.
using TLanzadorNavegador = std::function<void(const std::string& AUrl)>;
void SetLanzadorNavegadorOAuth(TLanzadorNavegador ALanzador);

class ThreadOauthGoogle : public QThread {
public:
    ThreadOauthGoogle();
    ~ThreadOauthGoogle() override;  // asks the flow to stop and waits for it

    TGoogleOauth2ScopeSet ScopeList = 0;
    // Stored here and, while the flow runs, in its authoriser: the flow ends at its next wait.
    void SetDetenerAutorizacion(bool Value);
    bool DetenerAutorizacion() const { return FDetenerAutorizacion.load(); }

    // Results, read after the thread has finished.
    std::string FRefreshToken;
    bool FOathAutorizado = false;
    std::string FDescError;
    std::string FTextoExcepcion;
    bool ProcesoTerminado() const { return FProcesoTerminado.load(); }

protected:
    void run() override;

private:
    std::atomic<bool> FDetenerAutorizacion{false};
    std::atomic<bool> FProcesoTerminado{false};
    std::mutex FMutex;
    TbrlAutorizadorOAuth2Google* FGoogleOAuth = nullptr;  // while the flow runs
};

class TDlgAutorizarOAut2GoogleForm : public QDialog {
public:
    explicit TDlgAutorizarOAut2GoogleForm(QWidget* AOwner = nullptr);
    ~TDlgAutorizarOAut2GoogleForm() override;

    QLabel* lblIndicaciones;
    QLabel* lblPasos;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

    ThreadOauthGoogle& Thread() { return *FThreadOauthGoogle; }
    const std::string& RefreshToken() const { return FRefreshToken; }
    bool OathAutorizado() const { return FOathAutorizado; }
    const std::string& DescError() const { return FDescError; }
    const std::string& TextoExcepcion() const { return FTextoExcepcion; }

    void reject() override;  // Cancelar, Esc and closing the window: the cancel result

private:
    void btnAceptarClick();
    void ThreadTerminado();

    std::unique_ptr<ThreadOauthGoogle> FThreadOauthGoogle;
    std::string FRefreshToken;
    bool FOathAutorizado = false;
    std::string FDescError;
    std::string FTextoExcepcion;
    bool FCerrado = false;
};

// Runs the dialog for the scopes; RefreshToken gets the refresh token (empty when the
// user cancelled or the flow failed). Failures are shown in an error box on AOwner, a
// success in an information box; a cancel shows nothing. Answers the modal result
// (1 closed by the flow's end, 2 cancelled).
int AutorizaAccesoGoogle(QWidget* AOwner, TGoogleOauth2ScopeSet scopes, const std::string& servicio,
                         std::string& RefreshToken);

}  // namespace brl
