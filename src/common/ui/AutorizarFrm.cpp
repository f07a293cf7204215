#include "common/ui/AutorizarFrm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/HelpBrl.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

std::string MensajeErrorConexion(long long numero, const std::string& baseDatos) {
    switch (numero) {
        case 335544344:
            return "No es posible accesar la carpeta de datos de la conexión.\rLa carpeta está incorrecta, no existe o "
                   "no es una carpeta de datos Brelanto válida.";
        case 335544375:
        case 335544721:
            return "No es posible hacer contacto con el Servidor de la conexión.\rLa computadora está apagada, no es un "
                   "recurso compartido, el protocolo de comunicación es inadecuado, el Servidor de datos no está "
                   "instalado o los datos de la conexión están incorrectos.";
        case 335544379:
            return "La base de datos de la Configuración del sistema no es\r\ncompatible con el servidor Firebird "
                   "3.0.\r\nEs necesario convertirla a la nueva versión vía un respaldo\r\ny una restauración en la "
                   "administración del sistema.";
        case 335544472:
            return "El nombre de usuario o la contraseña no son válidos para el Servidor de la conexión.\rEscriba los "
                   "datos correctamente o consulte al Administrador del sistema.";
        default:
            return "Error #" + std::to_string(numero) + " al intentar la conexión a \r" + baseDatos +
                   "\rConsulte a su distribuidor autorizado Brelanto.";
    }
}

TAutorizarForm::TAutorizarForm(QWidget* parent, const std::string& ClaveDerecho)
    : QDialog(parent),
      dtbsConfig(std::make_unique<TbrlDADatabase>()),
      trnsConfig(std::make_unique<TbrlDATransaction>()),
      dtstUsuarios(std::make_unique<TbrlDADataset>()),
      FClaveDerecho(ClaveDerecho) {
    setObjectName("AutorizarForm");
    setWindowTitle("Autorizar");
    setFixedSize(343, 68);
    lblUsuario = new QLabel("&Nombre de usuario:", this);
    lblUsuario->setGeometry(8, 8, 100, 16);
    cmbxUsuarios = new QComboBox(this);
    cmbxUsuarios->setObjectName("cmbxUsuarios");
    cmbxUsuarios->setGeometry(110, 6, 140, 21);
    cmbxUsuarios->setMaxVisibleItems(8);
    cmbxUsuarios->addItem("SYSDBA");
    lblUsuario->setBuddy(cmbxUsuarios);
    lblPassword = new QLabel("&Contraseña:", this);
    lblPassword->setGeometry(8, 38, 100, 16);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName("edtPassword");
    edtPassword->setGeometry(110, 36, 140, 21);
    edtPassword->setMaxLength(20);
    edtPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(edtPassword);
    btnAceptar = new QPushButton("&Aceptar", this);
    btnAceptar->setObjectName("btnAceptar");
    btnAceptar->setToolTip("Aceptar");
    btnAceptar->setGeometry(260, 6, 75, 25);
    btnAceptar->setDefault(true);
    btnAceptar->setEnabled(false);
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    btnCancelar->setGeometry(260, 36, 75, 25);
    AsignaContextosAyuda({{btnAceptar, 1001}, {btnCancelar, 1002}, {cmbxUsuarios, 1210}, {edtPassword, 1211}});
    ui::Conecta(edtPassword, &QLineEdit::textChanged, this, [this] { btnAceptar->setEnabled(AceptarHabilitado()); });
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(2); });

    trnsConfig->SetTPBMode(tpbDefault);
    trnsConfig->TRParams() = {"read_committed", "rec_version", "nowait"};
    trnsConfig->SetDefaultDatabase(dtbsConfig.get());
    dtstUsuarios->SetDatabase(dtbsConfig.get());
    dtstUsuarios->SetTransaction(trnsConfig.get());
    dtstUsuarios->SelectSQL().Add("SELECT * FROM ");
    dtstUsuarios->SelectSQL().Add("LISTA_USUARIOS(:EMPRESA_ID, :CLAVE_OBJETO_SEG, 'A', 'S')");
    dtstUsuarios->SelectSQL().Add("ORDER BY NOMBRE");
}

TAutorizarForm::~TAutorizarForm() {
    try {
        dtstUsuarios->Close();
        if (trnsConfig->Active()) trnsConfig->Rollback();
        if (dtbsConfig->Connected()) dtbsConfig->Close();
    } catch (const std::exception&) {
        // closing a connection that failed
    }
}

void TAutorizarForm::SetBaseConfig(const std::string& DatabaseName) { dtbsConfig->SetDatabaseName(DatabaseName); }

bool TAutorizarForm::AceptarHabilitado() const { return !edtPassword->text().trimmed().isEmpty(); }

bool TAutorizarForm::Conecta(const std::string& Usuario, const std::string& Password) {
    ui::CursorEspera espera;
    if (dtbsConfig->Connected()) dtbsConfig->Close();
    dtbsConfig->DBParams() = {"user_name=" + Usuario, "password=" + Password};
    dtbsConfig->Options().Charset = "ISO8859_1";
    if (Usuario != "SYSDBA") dtbsConfig->DBParams().push_back("sql_role_name=" + RolAutorizacion());
    try {
        dtbsConfig->Open();
    } catch (const db::DatabaseError& e) {
        MensajeError(this, MensajeErrorConexion(static_cast<long long>(e.Number()), dtbsConfig->DatabaseName()));
    }
    ui::CursorNormal();
    return dtbsConfig->Connected();
}

void TAutorizarForm::CargaUsuarios() {
    auto fin = [this] {
        dtstUsuarios->Close();
        if (trnsConfig->Active()) trnsConfig->Rollback();
        if (dtbsConfig->Connected()) dtbsConfig->Close();
    };
    try {
        const auto& v = ValoresProceso();
        if (Conecta(v.NombreUsuario, v.Password)) {
            dtstUsuarios->ParamByName("EMPRESA_ID").SetAsInteger(std::stoi(v.EmpresaId.empty() ? "0" : v.EmpresaId));
            dtstUsuarios->ParamByName("CLAVE_OBJETO_SEG").SetAsString(FClaveDerecho);
            trnsConfig->StartTransaction();
            dtstUsuarios->Open();
            for (; !dtstUsuarios->Eof(); dtstUsuarios->Next())
                cmbxUsuarios->addItem(QString::fromStdString(dtstUsuarios->FieldByName("NOMBRE").AsString()));
        }
    } catch (...) {
        fin();
        cmbxUsuarios->setCurrentIndex(cmbxUsuarios->count() == 2 ? 1 : 0);
        throw;
    }
    fin();
    cmbxUsuarios->setCurrentIndex(cmbxUsuarios->count() == 2 ? 1 : 0);
}

void TAutorizarForm::Aceptar() {
    try {
        FConexion = Conecta(cmbxUsuarios->currentText().toStdString(), edtPassword->text().toStdString());
        if (FConexion) FAutorizado = true;
    } catch (...) {
        if (trnsConfig->Active()) trnsConfig->Rollback();
        if (dtbsConfig->Connected()) dtbsConfig->Close();
        throw;
    }
    if (trnsConfig->Active()) trnsConfig->Rollback();
    if (dtbsConfig->Connected()) dtbsConfig->Close();
    done(1);
}

void TAutorizarForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (cmbxUsuarios->count() < 3)
        edtPassword->setFocus();
    else
        cmbxUsuarios->setFocus();
}

}  // namespace brl
