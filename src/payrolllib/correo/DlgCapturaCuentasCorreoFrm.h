#pragma once
// The dialog of one user mail account of CUENTAS_CORREO (configuration database): its
// name, sender, server and either address and password or, for an OAuth 2.0 provider,
// the authorised address and its refresh token. Tests the connection, deletes and
// validates the account before it is stored. The password is stored enciphered.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlServidoresCorreosBrl;

class TDlgCapturaCuentasCorreoFrom : public QDialog {
public:
    TDlgCapturaCuentasCorreoFrom(QWidget* AOwner, TbrlDADatabase& aDatabase);
    ~TDlgCapturaCuentasCorreoFrom() override;

    // A new row (first server chosen) or the account of that id; false when it cannot be had.
    bool Abre(int aUsuarioId, bool aEsNuevo, int aCuentaId);
    bool Modificada() const;

    bool CuentaUsaOAuth2() const { return FCuentaUsaOAuth2; }
    void SetCuentaUsaOAuth2(bool Value);

    void btnAceptarClick();
    void btnProbarConexionClick();
    void btnEliminarClick();
    void btnAutentificarClick();
    void slctrServidorChange();
    void actnMostrarUpdate();
    // Validates and stores the record; false (after its message) leaves it unstored.
    bool dsCuentasCorreoUpdateData();

    // How the OAuth 2.0 access is obtained (default: the server presets' dialog).
    std::function<bool(const std::string& Proveedor, std::string& Cuenta, std::string& Token)> AutorizaAcceso;

    QLineEdit* edtNombre;
    QLineEdit* edtRemitente;
    QComboBox* slctrServidor;
    QLineEdit* edtTipo;
    QWidget* pnlAutenticar;
    QLineEdit* edtDireccion;
    QLineEdit* edtPassword;
    QWidget* pnlAutenticarOAuth2;
    QLineEdit* edtCorreoOAuth;
    QPushButton* btnAutentificar;
    QPushButton* btnAceptar;
    QPushButton* btnProbarConexion;
    QPushButton* btnEliminar;
    QPushButton* btnCancelar;

protected:
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    struct Servidor {
        int Id = 0;
        std::string Nombre, Host, Proveedor;
        int Puerto = 0;
    };
    const Servidor* ServidorActual() const;
    std::string Direccion() const;
    void Falla(QWidget* control, const std::string& msg);
    void PostErrorEnDetalle(QWidget* Control, const std::exception& E, const std::string& MsgDuplicado);

    TbrlDADatabase& FDatabase;
    std::unique_ptr<TbrlDATransaction> trnsLocal;
    std::unique_ptr<TbrlServidoresCorreosBrl> FServidoresCorreo;
    std::vector<Servidor> FServidores;
    int FUsuarioId = 0;
    std::string FUsuario;
    int FCuentaId = 0;
    bool FEsNuevo = true;
    bool FCuentaUsaOAuth2 = false;
    std::string FProveedorAutorizacion = "N";
    std::string FRefreshToken;
    std::string FNombreIni, FRemitenteIni, FDireccionIni, FPasswordIni;
    int FServidorIni = 0;
    bool FEnEdicion = false;
    bool FGuardado = false;
};

// Opens the dialog for a new account or the account aCuentaId of user aUsuarioId;
// aModificada tells whether something changed. Returns the modal result (1 accepted).
int EjecutaDlgCapturaCuentasCorreo(QWidget* AOwner, TbrlDADatabase& aDatabase, int aUsuarioId, bool& aModificada,
                                   bool aEsNuevo, int aCuentaId);
// How the dialog is shown: modally by default; tests drive it and answer its result.
using TMuestraCapturaCuenta = std::function<int(TDlgCapturaCuentasCorreoFrom&)>;
void SetMuestraCapturaCuenta(TMuestraCapturaCuenta Muestra);

}  // namespace brl
