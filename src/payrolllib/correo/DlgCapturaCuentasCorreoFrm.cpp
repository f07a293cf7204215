#include "payrolllib/correo/DlgCapturaCuentasCorreoFrm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/CorreoBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ServidoresCorreosBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/ProgresoBrl.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {

TMuestraCapturaCuenta gMuestra;
const char* kElemento = "esta cuenta de correo";

std::unique_ptr<TbrlDAQuery> Sentencia(TbrlDATransaction& t, const std::string& sql) {
    auto q = std::make_unique<TbrlDAQuery>();
    q->SetTransaction(&t);
    q->SQL().SetText(sql);
    return q;
}

std::string Texto(const QLineEdit* e) { return e->text().toStdString(); }

// Cancels a pending post without a second message.
struct Abortado {};

}  // namespace

void SetMuestraCapturaCuenta(TMuestraCapturaCuenta Muestra) { gMuestra = std::move(Muestra); }

TDlgCapturaCuentasCorreoFrom::TDlgCapturaCuentasCorreoFrom(QWidget* AOwner, TbrlDADatabase& aDatabase)
    : QDialog(AOwner), FDatabase(aDatabase), FServidoresCorreo(std::make_unique<TbrlServidoresCorreosBrl>()) {
    setWindowTitle("Cuenta de correo");
    trnsLocal = std::make_unique<TbrlDATransaction>();
    trnsLocal->SetDefaultDatabase(&FDatabase);
    trnsLocal->TRParams() = {"read_committed", "rec_version", "nowait"};
    AutorizaAcceso = [this](const std::string& proveedor, std::string& cuenta, std::string& token) {
        return FServidoresCorreo->AutorizaAccesoCuenta(this, proveedor, cuenta, token);
    };

    auto* l = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    edtNombre = new QLineEdit(this);
    edtNombre->setMaxLength(100);
    edtRemitente = new QLineEdit(this);
    edtRemitente->setMaxLength(100);
    slctrServidor = new QComboBox(this);
    edtTipo = new QLineEdit("Usuario", this);
    edtTipo->setReadOnly(true);
    f->addRow("&Nombre de la cuenta:", edtNombre);
    f->addRow("N&ombre del remitente:", edtRemitente);
    f->addRow("&Servidor de correo:", slctrServidor);
    f->addRow("Tipo de cuenta: ", edtTipo);
    l->addLayout(f);

    pnlAutenticar = new QWidget(this);
    auto* fa = new QFormLayout(pnlAutenticar);
    fa->setContentsMargins(0, 0, 0, 0);
    edtDireccion = new QLineEdit(pnlAutenticar);
    edtDireccion->setMaxLength(60);
    edtPassword = new QLineEdit(pnlAutenticar);
    edtPassword->setMaxLength(30);
    edtPassword->setEchoMode(QLineEdit::Password);
    fa->addRow("&Dirección de correo:", edtDireccion);
    fa->addRow("&Contraseña:", edtPassword);
    l->addWidget(pnlAutenticar);

    pnlAutenticarOAuth2 = new QWidget(this);
    auto* fo = new QFormLayout(pnlAutenticarOAuth2);
    fo->setContentsMargins(0, 0, 0, 0);
    edtCorreoOAuth = new QLineEdit(pnlAutenticarOAuth2);
    edtCorreoOAuth->setMaxLength(60);
    btnAutentificar = new QPushButton("Iniciar sesión", pnlAutenticarOAuth2);
    btnAutentificar->setToolTip(
        "Haga clic en el botón para iniciar sesión y seleccionar la cuenta con la que autorizará el acceso a los "
        "datos del usuario.");
    btnAutentificar->setCursor(Qt::PointingHandCursor);
    fo->addRow("&Dirección de correo:", edtCorreoOAuth);
    fo->addRow("Acceder con:", btnAutentificar);
    l->addWidget(pnlAutenticarOAuth2);
    pnlAutenticarOAuth2->setVisible(false);
    pnlAutenticarOAuth2->setEnabled(false);

    auto* b = new QHBoxLayout;
    btnProbarConexion = new QPushButton("&Probar conexión", this);
    btnEliminar = new QPushButton("&Eliminar...", this);
    btnAceptar = new QPushButton("&Aceptar", this);
    btnCancelar = new QPushButton("Cancelar", this);
    btnAceptar->setDefault(true);
    b->addWidget(btnProbarConexion);
    b->addWidget(btnEliminar);
    b->addStretch();
    b->addWidget(btnAceptar);
    b->addWidget(btnCancelar);
    l->addLayout(b);

    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { btnAceptarClick(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(2); });
    ui::Conecta(btnProbarConexion, &QPushButton::clicked, this, [this] { btnProbarConexionClick(); });
    ui::Conecta(btnEliminar, &QPushButton::clicked, this, [this] { btnEliminarClick(); });
    ui::Conecta(btnAutentificar, &QPushButton::clicked, this, [this] { btnAutentificarClick(); });
    ui::Conecta(slctrServidor, &QComboBox::currentIndexChanged, this, [this] { slctrServidorChange(); });
    for (QLineEdit* e : {edtDireccion, edtPassword, edtCorreoOAuth})
        ui::Conecta(e, &QLineEdit::textChanged, this, [this] { actnMostrarUpdate(); });
}

TDlgCapturaCuentasCorreoFrom::~TDlgCapturaCuentasCorreoFrom() {
    try {
        if (trnsLocal->Active()) trnsLocal->Rollback();
    } catch (...) {
    }
}

const TDlgCapturaCuentasCorreoFrom::Servidor* TDlgCapturaCuentasCorreoFrom::ServidorActual() const {
    int i = slctrServidor->currentIndex();
    return i >= 0 && i < static_cast<int>(FServidores.size()) ? &FServidores[i] : nullptr;
}

std::string TDlgCapturaCuentasCorreoFrom::Direccion() const {
    return FCuentaUsaOAuth2 ? Texto(edtCorreoOAuth) : Texto(edtDireccion);
}

void TDlgCapturaCuentasCorreoFrom::SetCuentaUsaOAuth2(bool Value) {
    if (Value == FCuentaUsaOAuth2) return;
    FCuentaUsaOAuth2 = Value;
    pnlAutenticarOAuth2->setVisible(Value);
    pnlAutenticarOAuth2->setEnabled(Value);
    pnlAutenticar->setVisible(!Value);
    pnlAutenticar->setEnabled(!Value);
}

bool TDlgCapturaCuentasCorreoFrom::Abre(int aUsuarioId, bool aEsNuevo, int aCuentaId) {
    FUsuarioId = aUsuarioId;
    FEsNuevo = aEsNuevo;
    FCuentaId = aEsNuevo ? 0 : aCuentaId;
    FEnEdicion = false;
    if (!trnsLocal->Active()) trnsLocal->StartTransaction();
    auto srv = Sentencia(*trnsLocal, "SELECT *\nFROM SERVIDORES_CORREO");
    FServidores.clear();
    for (srv->Open(); !srv->Eof(); srv->Next())
        FServidores.push_back({srv->FieldByName("SERVIDOR_CORREO_ID").AsInteger(), srv->FieldByName("NOMBRE").AsString(),
                               srv->FieldByName("SERVIDOR").AsString(), srv->FieldByName("PROVEEDOR_AUTENTICACION").AsString(),
                               srv->FieldByName("PUERTO").AsInteger()});
    srv->Close();
    {
        QSignalBlocker bloqueo(slctrServidor);
        slctrServidor->clear();
        for (const auto& s : FServidores) slctrServidor->addItem(QString::fromStdString(s.Nombre));
        slctrServidor->setCurrentIndex(-1);
    }
    auto usr = Sentencia(*trnsLocal, "SELECT NOMBRE\nFROM USUARIOS\nWHERE USUARIO_ID = :USUARIO_ID");
    usr->ParamByName("USUARIO_ID").SetValue(db::Value(aUsuarioId));
    usr->Open();
    FUsuario = usr->Eof() ? "" : usr->FieldByName("NOMBRE").AsString();
    usr->Close();

    if (aEsNuevo) {
        if (!FServidores.empty()) slctrServidor->setCurrentIndex(0);
        slctrServidorChange();
    } else {
        auto c = Sentencia(*trnsLocal, "select * from CUENTAS_CORREO\nwhere \n  CUENTA_CORREO_ID=:CUENTA_CORREO_ID");
        c->ParamByName("CUENTA_CORREO_ID").SetValue(db::Value(aCuentaId));
        c->Open();
        if (c->Eof()) return false;
        edtNombre->setText(QString::fromStdString(c->FieldByName("DESCRIPCION").AsString()));
        edtRemitente->setText(QString::fromStdString(c->FieldByName("NOMBRE_REMITENTE").AsString()));
        int servidor = c->FieldByName("SERVIDOR_CORREO_ID").AsInteger();
        for (std::size_t i = 0; i < FServidores.size(); ++i)
            if (FServidores[i].Id == servidor) slctrServidor->setCurrentIndex(static_cast<int>(i));
        slctrServidorChange();
        std::string dir = c->FieldByName("DIR_CORREO").AsString();
        std::string password;
        try {
            std::string cifrada = c->FieldByName("PASSWORD").AsString();
            if (!cifrada.empty()) password = DesencriptaPassword(cifrada);
        } catch (const std::exception&) {
            password.clear();  // damaged or of another key: typed again
        }
        FRefreshToken = c->FieldByName("REFRESH_TOKEN").IsNull() ? "" : LeeCampoAnsi(c->FieldByName("REFRESH_TOKEN"));
        (FCuentaUsaOAuth2 ? edtCorreoOAuth : edtDireccion)->setText(QString::fromStdString(dir));
        if (!FCuentaUsaOAuth2) edtPassword->setText(QString::fromStdString(password));
        c->Close();
        FNombreIni = Texto(edtNombre);
        FRemitenteIni = Texto(edtRemitente);
        FDireccionIni = dir;
        FPasswordIni = Texto(edtPassword);
        FServidorIni = servidor;
    }
    btnEliminar->setEnabled(!aEsNuevo);
    setWindowTitle(windowTitle() + " - " + QString::fromStdString(FUsuario));
    FEnEdicion = true;
    actnMostrarUpdate();
    return true;
}

bool TDlgCapturaCuentasCorreoFrom::Modificada() const {
    if (FEsNuevo) return result() == 1;
    const Servidor* s = ServidorActual();
    return Texto(edtNombre) != FNombreIni || Texto(edtRemitente) != FRemitenteIni || Direccion() != FDireccionIni ||
           Texto(edtPassword) != FPasswordIni || (s ? s->Id : 0) != FServidorIni;
}

void TDlgCapturaCuentasCorreoFrom::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!FEsNuevo) btnAceptar->setFocus();
}

void TDlgCapturaCuentasCorreoFrom::slctrServidorChange() {
    const Servidor* s = ServidorActual();
    FProveedorAutorizacion = s ? (s->Proveedor.empty() ? "N" : s->Proveedor) : "N";
    bool antes = FCuentaUsaOAuth2;
    SetCuentaUsaOAuth2(FProveedorAutorizacion != "N");
    if (antes != FCuentaUsaOAuth2 && FEnEdicion) {
        edtPassword->clear();
        FRefreshToken.clear();
        edtDireccion->clear();
        edtCorreoOAuth->clear();
    }
    actnMostrarUpdate();
}

void TDlgCapturaCuentasCorreoFrom::actnMostrarUpdate() {
    edtCorreoOAuth->setReadOnly(FEnEdicion);
    bool habilitado = ServidorActual() != nullptr;
    if (!FCuentaUsaOAuth2)
        habilitado = habilitado && !os::Trim(Texto(edtDireccion)).empty() && !Texto(edtPassword).empty();
    else
        habilitado = habilitado && !os::Trim(Texto(edtCorreoOAuth)).empty() && !FRefreshToken.empty();
    btnProbarConexion->setEnabled(habilitado);
}

void TDlgCapturaCuentasCorreoFrom::btnAutentificarClick() {
    if (!FEnEdicion || !AutorizaAcceso) return;
    btnAutentificar->setStyleSheet("");
    std::string cuenta, token;
    if (!AutorizaAcceso(FProveedorAutorizacion, cuenta, token)) return;
    FRefreshToken = token;
    edtCorreoOAuth->setText(QString::fromStdString(cuenta));
    actnMostrarUpdate();
}

void TDlgCapturaCuentasCorreoFrom::btnProbarConexionClick() {
    setResult(0);
    const Servidor* s = ServidorActual();
    if (!s) return;
    TbrlCorreo correo;
    auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>();
    std::string msg;
    int codigo = -1;
    {
        ui::CursorEspera espera;
        auto q = Sentencia(*trnsLocal, "SELECT SERVIDOR, PUERTO\nFROM SERVIDORES_CORREO\nWHERE SERVIDOR_CORREO_ID = :SERVIDOR_CORREO_ID");
        q->ParamByName("SERVIDOR_CORREO_ID").SetValue(db::Value(s->Id));
        q->Open();
        if (!q->Eof()) {
            cuenta->SetHost(q->FieldByName("SERVIDOR").AsString());
            cuenta->SetPort(q->FieldByName("PUERTO").AsInteger());
        }
        q->Close();
        cuenta->SetUserName(Direccion());
        cuenta->SetPassWord(FCuentaUsaOAuth2 ? "" : Texto(edtPassword));
        cuenta->SetSenderName(Texto(edtRemitente));
        cuenta->SetRefreshToken(FRefreshToken);
        cuenta->SetClaveProveedor(FProveedorAutorizacion);
        MuestraProcesando(this, "Prueba de conexión", "Conectando al servidor de correo...");
        try {
            correo.ConfigFromInterface(cuenta);
            codigo = correo.Conectar(msg, true);
        } catch (const std::exception& e) {
            codigo = -1;
            msg = e.what();
        }
        correo.Desconectar();
        CierraProcesando();
    }
    if (codigo != 0) {
        MensajeError(this, "No fue posible establecer la conexión al servidor de correo.\r" + msg);
    } else {
        MensajeInformacion(this, "La conexión se realizó en forma exitosa.");
        if (btnProbarConexion->isEnabled()) btnProbarConexion->setFocus();
    }
}

void TDlgCapturaCuentasCorreoFrom::Falla(QWidget* control, const std::string& msg) {
    MensajeError(this, msg);
    if (control) control->setFocus();
    throw Abortado{};
}

bool TDlgCapturaCuentasCorreoFrom::dsCuentasCorreoUpdateData() {
    const char* kIndique = "\rIndíquelo antes de continuar.";
    try {
        btnAceptar->setFocus();
        if (os::Trim(Texto(edtNombre)).empty()) Falla(edtNombre, std::string("El nombre de la cuenta no ha sido indicado.") + kIndique);
        if (os::Trim(Texto(edtRemitente)).empty())
            Falla(edtRemitente, std::string("El nombre del remitente no ha sido indicado.") + kIndique);
        const Servidor* s = ServidorActual();
        if (!s) Falla(slctrServidor, std::string("El servidor no ha sido indicado.") + kIndique);
        if (FCuentaUsaOAuth2) {
            if (FRefreshToken.empty() || os::Trim(Texto(edtCorreoOAuth)).empty()) {
                btnAutentificar->setStyleSheet("border: 1px solid red;");
                Falla(btnAutentificar,
                      "No se le ha dado al sistema acceso a la cuenta de correo.\rDé al sistema acceso a la cuenta de "
                      "correo antes de continuar.");
            }
        } else {
            if (os::Trim(Texto(edtDireccion)).empty())
                Falla(edtDireccion, "La dirección de correo no ha sido indicada.\rIndíquela antes de continuar.");
            if (Texto(edtPassword).empty())
                Falla(edtPassword, "La contraseña no ha sido indicada.\rIndíquela antes de continuar.");
        }
        if (!trnsLocal->Active()) trnsLocal->StartTransaction();
        auto v = Sentencia(*trnsLocal,
                           "SELECT ERR_CODE FROM VALIDA_CUENTA_CORREO(:V_CUENTA_CORREO_ID, :V_TIPO, :V_EMPRESA_ID, "
                           ":V_USUARIO_ID, :V_DESCRIPCION)");
        v->ParamByName("V_CUENTA_CORREO_ID").SetValue(db::Value(FEsNuevo && !FCuentaId ? 0 : FCuentaId));
        v->ParamByName("V_TIPO").SetValue(db::Value("U"));
        v->ParamByName("V_EMPRESA_ID").SetValue(db::Value());
        v->ParamByName("V_USUARIO_ID").SetValue(db::Value(FUsuarioId));
        v->ParamByName("V_DESCRIPCION").SetValue(db::Value(Texto(edtNombre)));
        v->Open();
        int err = v->Eof() ? 0 : v->FieldByName("ERR_CODE").AsInteger();
        v->Close();
        if (err == 3) {
            setResult(0);
            Falla(nullptr, std::string("El usuario no ha sido indicado.") + kIndique);
        }
        if (err == 4) {
            setResult(0);
            Falla(edtNombre, "El nombre de la cuenta de correo ya existe para el usuario " + FUsuario + ".");
        }
        bool inserta = FCuentaId == 0;
        if (inserta) {
            ui::CursorEspera espera;
            FCuentaId = FDatabase.ExecSQL("EXECUTE PROCEDURE GEN_CATALOGO_ID").ToInt32();
        }
        auto q = Sentencia(
            *trnsLocal,
            inserta ? "INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, EMPRESA_ID, USUARIO_ID, DESCRIPCION, "
                      "SERVIDOR_CORREO_ID, DIR_CORREO, PASSWORD, NOMBRE_REMITENTE, REFRESH_TOKEN)\nVALUES "
                      "(:CUENTA_CORREO_ID, :TIPO, :EMPRESA_ID, :USUARIO_ID, :DESCRIPCION, :SERVIDOR_CORREO_ID, "
                      ":DIR_CORREO, :PASSWORD, :NOMBRE_REMITENTE, :REFRESH_TOKEN)"
                    : "UPDATE CUENTAS_CORREO SET TIPO = :TIPO, EMPRESA_ID = :EMPRESA_ID, USUARIO_ID = :USUARIO_ID, "
                      "DESCRIPCION = :DESCRIPCION, SERVIDOR_CORREO_ID = :SERVIDOR_CORREO_ID, DIR_CORREO = :DIR_CORREO, "
                      "PASSWORD = :PASSWORD, NOMBRE_REMITENTE = :NOMBRE_REMITENTE, REFRESH_TOKEN = :REFRESH_TOKEN, "
                      "USUARIO_ULT_MODIF = USER, FECHA_HORA_ULT_MODIF = 'NOW'\nWHERE CUENTA_CORREO_ID = "
                      ":CUENTA_CORREO_ID");
        q->ParamByName("CUENTA_CORREO_ID").SetValue(db::Value(FCuentaId));
        q->ParamByName("TIPO").SetValue(db::Value("U"));
        q->ParamByName("EMPRESA_ID").SetValue(db::Value());
        q->ParamByName("USUARIO_ID").SetValue(db::Value(FUsuarioId));
        q->ParamByName("DESCRIPCION").SetValue(db::Value(Texto(edtNombre)));
        q->ParamByName("SERVIDOR_CORREO_ID").SetValue(db::Value(s->Id));
        std::string dir = Direccion();
        q->ParamByName("DIR_CORREO").SetValue(dir.empty() ? db::Value() : db::Value(dir));
        std::string pw = FCuentaUsaOAuth2 ? "" : Texto(edtPassword);
        q->ParamByName("PASSWORD").SetValue(pw.empty() ? db::Value() : db::Value(EncriptaPassword(pw)));
        q->ParamByName("NOMBRE_REMITENTE").SetValue(db::Value(Texto(edtRemitente)));
        if (FRefreshToken.empty())
            q->ParamByName("REFRESH_TOKEN").SetValue(db::Value());
        else
            EscribeParamAnsi(q->ParamByName("REFRESH_TOKEN"), FRefreshToken);
        try {
            q->Execute();
        } catch (const std::exception& e) {
            if (inserta) FCuentaId = 0;
            PostErrorEnDetalle(edtNombre, e,
                               "El nombre de la cuenta de correo ya existe para el usuario " + FUsuario + ".");
        }
        return true;
    } catch (const Abortado&) {
        return false;
    }
}

void TDlgCapturaCuentasCorreoFrom::PostErrorEnDetalle(QWidget* Control, const std::exception& E,
                                                      const std::string& MsgDuplicado) {
    int n = NumeroErrorIBC(E);
    std::string texto = E.what();
    std::string msg;
    const std::string guardar = std::string("No es posible guardar ") + kElemento;
    if (EsErrorBloqueo(n))
        msg = guardar + " debido a que uno de los datos indicados de otra carpeta lo está modificando otro usuario.\rIntente más tarde.";
    else if (n == 335544349 || n == 335544665)
        msg = MsgDuplicado;
    else if (n == 335544466)
        msg = guardar + " debido a que uno de los datos indicados de otra carpeta acaba de ser eliminado por otro usuario.\r"
                        "Actualice las listas de " + kElemento + " para identificar el dato eliminado.";
    else if (n == 335544517)
        msg = guardar + ".\r" + texto;
    else if (texto.find("*** null ***") != std::string::npos)
        msg = "Datos obligatorios incompletos.";
    else
        msg = guardar + ".\rError #" + std::to_string(n) + ".\r" + texto;
    try {
        if (trnsLocal->Active()) trnsLocal->Rollback();
    } catch (...) {
    }
    Falla(Control, msg);
}

void TDlgCapturaCuentasCorreoFrom::btnAceptarClick() {
    setResult(0);
    try {
        if (!dsCuentasCorreoUpdateData()) return;
        if (trnsLocal->Active()) trnsLocal->Commit();
        FGuardado = true;
        QDialog::done(1);
    } catch (const std::exception& e) {
        setResult(0);
        MensajeError(this, e.what());
    }
}

void TDlgCapturaCuentasCorreoFrom::btnEliminarClick() {
    if (FEsNuevo || !FCuentaId) return;
    if (PreguntaSiNo(this, "¿Desea eliminar permanentemente la cuenta de correo?") != mrYes) return;
    try {
        if (!trnsLocal->Active()) trnsLocal->StartTransaction();
        auto q = Sentencia(*trnsLocal, "delete from CUENTAS_CORREO\nwhere CUENTA_CORREO_ID = :CUENTA_CORREO_ID");
        q->ParamByName("CUENTA_CORREO_ID").SetValue(db::Value(FCuentaId));
        q->Execute();
        trnsLocal->Commit();
        FServidorIni = -1;  // gone: the caller refreshes its list
        QDialog::done(1);
    } catch (const Abortado&) {
    } catch (const std::exception& e) {
        try {
            if (trnsLocal->Active()) trnsLocal->Rollback();
        } catch (...) {
        }
        MensajeError(this, "No es posible eliminar esta cuenta de correo.\r" + std::string(e.what()));
    }
}

void TDlgCapturaCuentasCorreoFrom::done(int r) {
    try {
        if (trnsLocal->Active()) trnsLocal->Commit();
    } catch (...) {
    }
    QDialog::done(r == 1 ? 1 : 2);
}

int EjecutaDlgCapturaCuentasCorreo(QWidget* AOwner, TbrlDADatabase& aDatabase, int aUsuarioId, bool& aModificada,
                                   bool aEsNuevo, int aCuentaId) {
    aModificada = false;
    TDlgCapturaCuentasCorreoFrom f(AOwner, aDatabase);
    if (!f.Abre(aUsuarioId, aEsNuevo, aCuentaId)) return 0;
    int r = gMuestra ? gMuestra(f) : f.exec();
    aModificada = f.Modificada();
    return r;
}

}  // namespace brl
