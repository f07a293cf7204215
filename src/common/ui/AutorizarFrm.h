#pragma once
// The dialog in which another user authorises an operation with a name and password.
#include <memory>
#include <string>

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDADataset;

class TAutorizarForm : public QDialog {
public:
    TAutorizarForm(QWidget* parent, const std::string& ClaveDerecho);
    ~TAutorizarForm() override;

    // The configuration database it proves logins against.
    void SetBaseConfig(const std::string& DatabaseName);
    // The users offered: "SYSDBA" and those the list procedure gives for the right.
    void CargaUsuarios();
    // A login with that user and password; a database error is shown and answers false.
    bool Conecta(const std::string& Usuario, const std::string& Password);
    // The Accept action: proves the chosen user and typed password, closes with OK.
    void Aceptar();

    bool Conexion() const { return FConexion; }
    void SetConexion(bool v) { FConexion = v; }
    bool Autorizado() const { return FAutorizado; }
    bool AceptarHabilitado() const;

    QLabel* lblUsuario;
    QLabel* lblPassword;
    QComboBox* cmbxUsuarios;
    QLineEdit* edtPassword;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<TbrlDADatabase> dtbsConfig;
    std::unique_ptr<TbrlDATransaction> trnsConfig;
    std::unique_ptr<TbrlDADataset> dtstUsuarios;
    bool FConexion = false;
    bool FAutorizado = false;
    std::string FClaveDerecho;
};

// The message a failed login shows, by its Firebird error number.
std::string MensajeErrorConexion(long long numero, const std::string& baseDatos);

}  // namespace brl
