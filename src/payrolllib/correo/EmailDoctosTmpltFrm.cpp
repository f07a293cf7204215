#include "payrolllib/correo/EmailDoctosTmpltFrm.h"

#include <filesystem>
#include <map>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "cfdi/documents/ExportadorCfdBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/XmlRegistryBrl.h"
#include "common/ui/BitacoraBrl.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/HelpBrl.h"
#include "common/ui/KeyFuncs.h"
#include "payrolllib/correo/DlgAdjuntarArchivosEmail.h"
#include "payrolllib/correo/DlgCapturaCuentasCorreoFrm.h"
#include "payrolllib/correo/ProgresoEmailFrm.h"
#include "platform/db/Error.h"
#include "platform/mail/MailError.h"
#include "platform/memtable/MemTable.h"
#include "platform/os/Encoding.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

std::string TEmailDoctosTmpltForm::DireccionWebProducto = "www.brelanto.com";

namespace {

std::unique_ptr<TbrlDAQuery> Sentencia(TbrlDATransaction& t, const std::string& sql) {
    auto q = std::make_unique<TbrlDAQuery>();
    q->SetTransaction(&t);
    q->SQL().SetText(sql);
    return q;
}

std::string Texto(const QLineEdit* e) { return e->text().toStdString(); }
std::string Texto(const QPlainTextEdit* e) {
    std::string s = e->toPlainText().toStdString();
    // The box's lines as CR LF text.
    std::string r;
    for (char c : s) {
        if (c == '\n') r += "\r\n";
        else r += c;
    }
    return r;
}
void PonTexto(QPlainTextEdit* e, const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            r += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            r += s[i];
        }
    }
    while (!r.empty() && r.back() == '\n') r.pop_back();
    e->setPlainText(QString::fromStdString(r));
}

std::string Reemplaza(std::string s, const std::string& de, const std::string& a) {
    for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += a.size()) s.replace(p, de.size(), a);
    return s;
}

// The body text as HTML: entities, then every line break as <br>.
std::string TextoAHtml(const std::string& t) {
    std::string s;
    for (char c : t) {
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            default: s += c;
        }
    }
    s = Reemplaza(s, "\r\n", "<br>");
    s = Reemplaza(s, "\r", "<br>");
    s = Reemplaza(s, "\n", "<br>");
    return s;
}

std::string Recorta(const std::string& s) { return os::Trim(s); }

}  // namespace

TEmailDoctosTmpltForm::TEmailDoctosTmpltForm(QWidget* AOwner, TbrlDADatabase& company, TbrlDATransaction& trnsBrelanto,
                                             TbrlDADatabase& config, std::string tablaEje, std::string campoEje,
                                             std::string nombreReporte)
    : TImpFormasTmpltVentana(company, trnsBrelanto, config, tablaEje, campoEje, nombreReporte, {}, AOwner),
      FEmpresa(company),
      FTrnsEmpresa(trnsBrelanto),
      FConfigDb(config),
      FTablaEjeEmail(std::move(tablaEje)),
      FCampoEjeEmail(std::move(campoEje)) {
    FEsEnvio = true;
    FDatosDoctoEmail = std::make_unique<TBrlDatosDoctoEmail>();
    FDatosDoctoEmail->PermitirCertificar = true;
    FDatosDoctoEmail->MensajeNoPermitirCert.clear();
    FTrnsEnvios = std::make_unique<TbrlDATransaction>();
    FTrnsEnvios->SetDefaultDatabase(&FEmpresa);
    FTrnsEnvios->TRParams() = {"read_committed", "nowait"};
    trnsConfigCtaCorreo = std::make_unique<TbrlDATransaction>();
    trnsConfigCtaCorreo->SetDefaultDatabase(&FConfigDb);
    trnsConfigCtaCorreo->TRParams() = {"concurrency", "nowait"};
    ibsqlBloqueaDocto = Sentencia(*FTrnsEnvios, "SELECT *\nFROM " + FTablaEjeEmail + "\nWHERE " + FCampoEjeEmail +
                                                    " = :DOCTO_ID WITH LOCK");
    mtblAdjuntos = std::make_unique<memtable::MemTable>();
    mtblAdjuntos->AddFieldDef("ARCHIVO", memtable::FieldType::String, 260);
    mtblAdjuntos->AddFieldDef("PATH", memtable::FieldType::String, 260);
    mtblAdjuntos->CreateTable();
    FExportadorCfd = std::make_unique<TbrlExportadorCfd>();
    FExportadorCfd->SetTransaction(&FTrnsEmpresa);
    CreaControles();
}

TEmailDoctosTmpltForm::~TEmailDoctosTmpltForm() {
    CierraProgreso();
    try {
        Termina(*FTrnsEnvios);
        if (trnsConfigCtaCorreo->Active()) trnsConfigCtaCorreo->Commit();
    } catch (...) {
    }
    BorraAdjuntos();
}

void TEmailDoctosTmpltForm::BorraAdjuntos() {
    std::error_code ec;
    for (const auto& a : FLstAttachments) std::filesystem::remove(a, ec);
    FLstAttachments.clear();
    for (const auto& c : FCarpetasTemp) std::filesystem::remove(c, ec);  // only when empty
    FCarpetasTemp.clear();
}

void TEmailDoctosTmpltForm::Termina(TbrlDATransaction& t) {
    try {
        if (t.Active()) t.Rollback();
    } catch (...) {
    }
}

void TEmailDoctosTmpltForm::CreaControles() {
    setWindowTitle("Enviar documento");
    resize(560, 520);
    // The window's pages: its printer page (hidden), the two mail pages, its "Forma" page.
    QSignalBlocker paginas(pcImpresora);
    tsUnEnvio = new QWidget;
    tsVariosEnvios = new QWidget;
    const int forma = pcImpresora->indexOf(tsForma);
    pcImpresora->insertTab(forma, tsUnEnvio, "Correo");
    pcImpresora->insertTab(forma + 1, tsVariosEnvios, "Correo");
    pcImpresora->setCurrentWidget(tsUnEnvio);
    pcImpresora->setTabVisible(pcImpresora->indexOf(tsImpresora), false);

    auto nuevaCaja = [](QWidget* p) {
        auto* b = new QToolButton(p);
        b->setIcon(p->style()->standardIcon(QStyle::SP_FileIcon));
        b->setToolTip("Adjuntar archivos");
        return b;
    };
    ppmnCuentaCorreo = new QMenu(this);
    miAbrirCtaCorreo = ppmnCuentaCorreo->addAction("&Abrir cuenta de correo", this,
                                                   ui::Seguro(this, [this] { miAbrirCtaCorreoClick(); }));
    miNuevaCtaCorreo = ppmnCuentaCorreo->addAction("&Nueva cuenta de correo", this,
                                                   ui::Seguro(this, [this] { miNuevaCtaCorreoClick(); }));
    ppmnCuentaCorreo->addSeparator();
    miQueEsEsto = ppmnCuentaCorreo->addAction("¿&Qué es esto?", this, ui::Seguro(this, [this] {
        MuestraAyudaContexto(ContextoAyuda(slctrCuentasCorreo));  // the account selector's help topic
    }));
    ui::Conecta(ppmnCuentaCorreo, &QMenu::aboutToShow, this, [this] { ppmnCuentaCorreoPopup(); });
    auto selector = [this](QWidget* p) {
        auto* c = new QComboBox(p);
        c->setContextMenuPolicy(Qt::CustomContextMenu);
        ui::Conecta(c, &QWidget::customContextMenuRequested, this,
                    [this, c](const QPoint& pt) { ppmnCuentaCorreo->exec(c->mapToGlobal(pt)); });
        return c;
    };

    // One document.
    {
        auto* v = new QVBoxLayout(tsUnEnvio);
        auto* gd = new QGroupBox(" Destinatario ", tsUnEnvio);
        auto* fd = new QFormLayout(gd);
        edtNombreDestU = new QLineEdit(gd);
        edtNombreDestU->setReadOnly(true);
        memDirCorreoDestU = new QPlainTextEdit(gd);
        memDirCorreoDestU->setFixedHeight(48);
        fd->addRow("", edtNombreDestU);
        fd->addRow("&Dirección de correo:", memDirCorreoDestU);
        v->addWidget(gd);
        auto* gr = new QGroupBox(" Remitente ", tsUnEnvio);
        auto* fr = new QFormLayout(gr);
        slctrCuentasCorreo = selector(gr);
        edtDirCorreoRemU = new QLineEdit(gr);
        edtDirCorreoRemU->setReadOnly(true);
        fr->addRow("&Cuenta de correo:", slctrCuentasCorreo);
        fr->addRow("", edtDirCorreoRemU);
        v->addWidget(gr);
        auto* fa = new QFormLayout;
        edtAsunto = new QLineEdit(tsUnEnvio);
        fa->addRow("As&unto:", edtAsunto);
        v->addLayout(fa);
        auto* lm = new QLabel("&Mensaje del correo:", tsUnEnvio);
        v->addWidget(lm);
        memCuerpoMsgU = new QPlainTextEdit(tsUnEnvio);
        lm->setBuddy(memCuerpoMsgU);
        v->addWidget(memCuerpoMsgU, 1);
        gbFormatoU = new QGroupBox(" Enviar documento en formato ", tsUnEnvio);
        auto* hf = new QHBoxLayout(gbFormatoU);
        chbxXmlU = new QCheckBox("&XML", gbFormatoU);
        chbxPdfU = new QCheckBox("&PDF", gbFormatoU);
        edtFormaU = new QLineEdit(gbFormatoU);
        edtFormaU->setReadOnly(true);
        hf->addWidget(chbxXmlU);
        hf->addWidget(chbxPdfU);
        hf->addWidget(new QLabel("Forma:", gbFormatoU));
        hf->addWidget(edtFormaU, 1);
        v->addWidget(gbFormatoU);
        auto* ha = new QHBoxLayout;
        edtArchivosAdjuntos = new QLineEdit(tsUnEnvio);
        edtArchivosAdjuntos->setReadOnly(true);
        btbtnImagenes = nuevaCaja(tsUnEnvio);
        auto* la = new QLabel("Ad&junto:", tsUnEnvio);
        la->setBuddy(edtArchivosAdjuntos);
        ha->addWidget(la);
        ha->addWidget(edtArchivosAdjuntos, 1);
        ha->addWidget(btbtnImagenes);
        v->addLayout(ha);
    }
    // Several documents.
    {
        auto* v = new QVBoxLayout(tsVariosEnvios);
        auto* gr = new QGroupBox(" Remitente ", tsVariosEnvios);
        auto* fr = new QFormLayout(gr);
        slctrCuentasCorreoV = selector(gr);
        edtDirCorreoRemV = new QLineEdit(gr);
        edtDirCorreoRemV->setReadOnly(true);
        fr->addRow("&Cuenta de correo:", slctrCuentasCorreoV);
        fr->addRow("", edtDirCorreoRemV);
        v->addWidget(gr);
        auto* lm = new QLabel("&Mensaje del correo:", tsVariosEnvios);
        v->addWidget(lm);
        memCuerpoMsgV = new QPlainTextEdit(tsVariosEnvios);
        lm->setBuddy(memCuerpoMsgV);
        v->addWidget(memCuerpoMsgV, 1);
        auto* ff = new QFormLayout;
        cbFormatoV = new QComboBox(tsVariosEnvios);
        cbFormatoV->addItem("Usar mismo formato para todos los destinatarios");
        cbFormatoV->addItem("Usar formato del último envío de cada destinatario");
        ff->addRow("&Formato de documentos:", cbFormatoV);
        v->addLayout(ff);
        gbFormatoV = new QGroupBox(" Enviar documentos en formato ", tsVariosEnvios);
        auto* hf = new QHBoxLayout(gbFormatoV);
        chbxXmlV = new QCheckBox("&XML", gbFormatoV);
        chbxPdfV = new QCheckBox("&PDF", gbFormatoV);
        edtFormaV = new QLineEdit(gbFormatoV);
        edtFormaV->setReadOnly(true);
        hf->addWidget(chbxXmlV);
        hf->addWidget(chbxPdfV);
        hf->addWidget(new QLabel("Forma:", gbFormatoV));
        hf->addWidget(edtFormaV, 1);
        v->addWidget(gbFormatoV);
        chbxIgnorarV = new QCheckBox("&Ignorar los documentos ya enviados", tsVariosEnvios);
        chbxIgnorarV->setChecked(true);
        v->addWidget(chbxIgnorarV);
        auto* ha = new QHBoxLayout;
        edtArchivosAdjuntos2 = new QLineEdit(tsVariosEnvios);
        edtArchivosAdjuntos2->setReadOnly(true);
        btbtnImagenes2 = nuevaCaja(tsVariosEnvios);
        auto* la = new QLabel("Ad&junto:", tsVariosEnvios);
        la->setBuddy(edtArchivosAdjuntos2);
        ha->addWidget(la);
        ha->addWidget(edtArchivosAdjuntos2, 1);
        ha->addWidget(btbtnImagenes2);
        v->addLayout(ha);
    }
    lblReporte->setText("&Seleccione la forma que desea utilizar para el formato PDF:");
    // "&Enviar" sends instead of the printer page's option step; no preview.
    btnImprimir->setText("&Enviar");
    btnImprimir->disconnect(this);
    OnImprimir = nullptr;
    OnVistaPrevia = nullptr;
    btnVistaPrevia->hide();
    btnVistaPrevia->setEnabled(false);

    ui::Conecta(btnImprimir, &QPushButton::clicked, this, [this] { btnImprimirClick(); });
    ui::Conecta(chbxPdfU, &QCheckBox::clicked, this, [this] { chbxPdfUClick(); });
    ui::Conecta(chbxPdfV, &QCheckBox::clicked, this, [this] { chbxPdfVClick(); });
    ui::Conecta(chbxXmlU, &QCheckBox::clicked, this, [this] { HabilitaEnviar(); });
    ui::Conecta(chbxXmlV, &QCheckBox::clicked, this, [this] { HabilitaEnviar(); });
    ui::Conecta(memDirCorreoDestU, &QPlainTextEdit::textChanged, this, [this] { HabilitaEnviar(); });
    for (QLineEdit* e : {edtDirCorreoRemU, edtFormaU, edtFormaV, edtDirCorreoRemV})
        ui::Conecta(e, &QLineEdit::textChanged, this, [this] { HabilitaEnviar(); });
    ui::Conecta(cbFormatoV, &QComboBox::currentIndexChanged, this, [this] {
        cbFormatoVChange();
        chbxPdfVClick();
    });
    ui::Conecta(slctrCuentasCorreo, &QComboBox::currentIndexChanged, this, [this] { slctrCuentasCorreoChange(); });
    ui::Conecta(slctrCuentasCorreoV, &QComboBox::currentIndexChanged, this, [this] { slctrCuentasCorreoVChange(); });
    ui::Conecta(btbtnImagenes, &QToolButton::clicked, this, [this] { btbtnImagenesClick(); });
    ui::Conecta(btbtnImagenes2, &QToolButton::clicked, this, [this] { btbtnImagenesClick(); });
}

QWidget* TEmailDoctosTmpltForm::PaginaImpresora() { return UnEnvio() ? tsUnEnvio : tsVariosEnvios; }

void TEmailDoctosTmpltForm::pcImpresoraChange(int index) {
    TImpFormasTmpltVentana::pcImpresoraChange(index);
    if (pcImpresora->widget(index) == tsImpresora) pcImpresora->setCurrentWidget(PaginaImpresora());
}

bool TEmailDoctosTmpltForm::UnEnvio() const { return pcImpresora->isTabVisible(pcImpresora->indexOf(tsUnEnvio)); }

void TEmailDoctosTmpltForm::SetSistema(const std::string& Value) {
    static const std::set<std::string> validos = {"VE", "CM", "PV", "CC", "NO", "CP", "TR", "RP"};
    if (!validos.count(Value))
        throw TbrlException("Error en TEmailDoctosTmpltForm, valor de la propiedad Sistema incorrecto.", 0, "");
    FSistema = Value;
}

void TEmailDoctosTmpltForm::SetRfcEmpresa(const std::string& Value) {
    std::string s;
    for (char c : Value)
        if (c != ' ' && c != '-') s += c;
    FRfcEmpresa = s;
    FExportadorCfd->SetRfcEmpresa(s);
}

void TEmailDoctosTmpltForm::SetRegistry(TbrlRegistry* Value) {
    FRegistry = Value;
    FCuerposEmails.SetRegistry(Value);
}

void TEmailDoctosTmpltForm::PreparaSentencias() {
    if (FSentenciasListas) return;
    FSentenciasListas = true;
    std::string sql;
    GetSqlDoctoEnviado(sql);
    FMarcarDoctosEnvio = !sql.empty();
    if (FMarcarDoctosEnvio) ibsqlDoctosUpdate = Sentencia(*FTrnsEnvios, sql);
}

void TEmailDoctosTmpltForm::MsgErrorEnvio(QWidget* AOwner, const std::string& Msg, const std::string& Detalles) {
    MensajeErrorDetalles(AOwner ? AOwner : this, Msg, Detalles);
    setEnabled(true);
    btnImprimir->setFocus();
    setResult(0);
}

// ---- Virtual operations -------------------------------------------------------------

void TEmailDoctosTmpltForm::CargaDoctosIds() {
    FLstDoctosIds.clear();
    if (!FVisorEmail) return;
    for (const auto& f : FVisorEmail->Filas) {
        auto it = f.find(FCampoEjeEmail);
        FLstDoctosIds.push_back(it == f.end() ? 0 : it->second.ToInt32());
    }
}

void TEmailDoctosTmpltForm::LiberaDoctosIds() { FLstDoctosIds.clear(); }

void TEmailDoctosTmpltForm::MuestraProgreso(const std::string& Lbl) {
    TProgresoEmailForm* p = ProgresoEmailForm();
    if (!p) {
        if (PermitirCancelar && !UnEnvio())
            p = new TProgresoEmailCancelaForm(this);
        else
            p = new TProgresoEmailForm(this);
        static const std::map<std::string, std::string> titulos = {
            {"VE", "Ventas"}, {"CM", "Compras"}, {"PV", "Punto de venta"}, {"CC", "Cuentas por cobrar"},
            {"CP", "Cuentas por pagar"}, {"NO", "Nómina"}, {"TR", "Traslados"}, {"RP", "Recibos de pago"}};
        auto t = titulos.find(FSistema);
        if (t != titulos.end()) p->setWindowTitle(QString::fromStdString(t->second));
        p->Muestra();
    }
    p->SetProcLabel(Lbl.empty() ? "Enviando:" : Lbl);
}

void TEmailDoctosTmpltForm::MuestraDoctoProgreso(const std::string& Texto) {
    if (TProgresoEmailForm* p = ProgresoEmailForm()) p->MuestraDocto("Enviando:", Texto);
}

void TEmailDoctosTmpltForm::CierraProgreso() { CierraProgresoEmail(); }

int TEmailDoctosTmpltForm::GetDoctoIdSel(int Index) { return FLstDoctosIds.at(static_cast<std::size_t>(Index)); }

void TEmailDoctosTmpltForm::GenCustomAtachment(char, std::string& MsgError, std::string& Archivo) {
    MsgError = "Error: faltó hacer override a GenCustomAtachment.";
    Archivo.clear();
}

void TEmailDoctosTmpltForm::GetNomArchStd(std::string& Nombre) {
    Nombre = FRfcEmpresa + "_" + FDatosDoctoEmail->DescTipoDocto + "_" + FDatosDoctoEmail->FolioSj() + "_" +
             FDatosDoctoEmail->Fecha.Format("yyyymmdd");
}

void TEmailDoctosTmpltForm::GetAsunto(std::string& Asunto) {
    Asunto = FDatosDoctoEmail->DescTipoDocto + " " + FDatosDoctoEmail->FolioSj();
}

void TEmailDoctosTmpltForm::GetDescripDocto(std::string& Texto) {
    Texto = FDatosDoctoEmail->DescTipoDocto + " " + FDatosDoctoEmail->FolioSj();
}

TDateTime TEmailDoctosTmpltForm::GetFechaHoraServidor() {
    TDateTime r;
    try {
        if (!FTrnsEmpresa.Active()) FTrnsEmpresa.StartTransaction();
        auto q = Sentencia(FTrnsEmpresa, "SELECT FECHA, HORA\nFROM FECHA_SERVIDOR");
        q->Open();
        if (!q->Eof()) r = TDateTime(LeeCampoFecha(q->FieldByName("FECHA")).Serial() +
                                     LeeCampoFecha(q->FieldByName("HORA")).Serial());
        q->Close();
    } catch (...) {
        if (FTrnsEmpresa.Active()) FTrnsEmpresa.Commit();
        throw;
    }
    if (FTrnsEmpresa.Active()) FTrnsEmpresa.Commit();
    return r;
}

void TEmailDoctosTmpltForm::MsgEnvioCancelado() {
    MensajeError(this, "El envío de " + FNombreElemento + " se interrumpió por cancelación del usuario.");
}

void TEmailDoctosTmpltForm::MarcaDoctoEnviado(int DoctoId, const std::string& Emails) {
    if (!FMarcarDoctosEnvio || !ibsqlDoctosUpdate) return;
    std::string texto = Emails;
    std::u32string cps = os::Utf8ToCodePoints(Emails);
    if (cps.size() > 200) texto = os::CodePointsToUtf8(cps.substr(0, 197)) + "...";
    if (!FTrnsEnvios->Active()) FTrnsEnvios->StartTransaction();
    ibsqlDoctosUpdate->ParamByName("ENVIADO").SetValue(db::Value("S"));
    ibsqlDoctosUpdate->ParamByName("FECHA_HORA_ENVIO").SetValue(db::Value(FFechaHoraEnvio));
    ibsqlDoctosUpdate->ParamByName("EMAIL_ENVIO").SetValue(db::Value(texto));
    ibsqlDoctosUpdate->ParamByName("DOCTO_ID").SetValue(db::Value(DoctoId));
    ibsqlDoctosUpdate->Execute();
}

// ---- Opening --------------------------------------------------------------------------

void TEmailDoctosTmpltForm::PreparaOpcionesFmto(std::vector<OpcionFmto>& Lista, bool ConPreferencias) {
    for (auto& o : Lista) {
        o.Caja->setEnabled(true);
        o.Caja->setChecked(true);
    }
    if (ConPreferencias) {
        std::string pref = Recorta(FDatosDoctoEmail->DefaultFmtosTipo());
        if (!pref.empty())
            for (auto& o : Lista) o.Caja->setChecked(pref.find(o.Digito) != std::string::npos);
    }
    if (!FDatosDoctoEmail->EsCfd)
        for (auto& o : Lista)
            if (o.Digito == '2') {
                o.Caja->setChecked(false);
                o.Caja->setEnabled(false);
            }
    FNumOpcFmtoHab = 0;
    for (auto& o : Lista)
        if (o.Caja->isEnabled()) ++FNumOpcFmtoHab;
    if (FNumOpcFmtoHab == 1)
        for (auto& o : Lista)
            if (o.Caja->isEnabled()) o.Caja->setChecked(true);
}

void TEmailDoctosTmpltForm::AbreRemitentes() {
    if (!trnsConfigCtaCorreo->Active()) trnsConfigCtaCorreo->StartTransaction();
    auto q = Sentencia(*trnsConfigCtaCorreo,
                       "SELECT *\nFROM CUENTAS_CORREO\nWHERE USUARIO_ID = :USUARIO_ID\n"
                       "      OR (TIPO = 'E' AND (EMPRESA_ID IS NULL OR EMPRESA_ID = :EMPRESA_ID))\n"
                       "ORDER BY DESCRIPCION, TIPO DESC");
    const auto& vp = ValoresProceso();
    int usuario = os::EqualsNoCaseAscii(vp.NombreUsuario, "SYSDBA") ? -1 : std::atoi(vp.UsuarioId.c_str());
    q->ParamByName("USUARIO_ID").SetValue(db::Value(usuario));
    q->ParamByName("EMPRESA_ID").SetValue(db::Value(std::atoi(vp.EmpresaId.c_str())));
    dtstRemitentes.clear();
    for (q->Open(); !q->Eof(); q->Next())
        dtstRemitentes.push_back({q->FieldByName("CUENTA_CORREO_ID").AsInteger(), q->FieldByName("TIPO").AsString(),
                                  q->FieldByName("DESCRIPCION").AsString(),
                                  q->FieldByName("NOMBRE_REMITENTE").AsString(), q->FieldByName("DIR_CORREO").AsString()});
    q->Close();
    for (QComboBox* c : {slctrCuentasCorreo, slctrCuentasCorreoV}) {
        QSignalBlocker b(c);
        c->clear();
        for (const auto& r : dtstRemitentes) c->addItem(QString::fromStdString(r.Descripcion), r.Id);
        c->setCurrentIndex(-1);
    }
}

QComboBox* TEmailDoctosTmpltForm::SelectorVisible() const { return UnEnvio() ? slctrCuentasCorreo : slctrCuentasCorreoV; }

const TEmailDoctosTmpltForm::Remitente* TEmailDoctosTmpltForm::RemitenteActual() const {
    int i = SelectorVisible()->currentIndex();
    return i >= 0 && i < static_cast<int>(dtstRemitentes.size()) ? &dtstRemitentes[i] : nullptr;
}

void TEmailDoctosTmpltForm::EligeRemitente(int Id) {
    QComboBox* c = SelectorVisible();
    c->setCurrentIndex(c->findData(Id));
    slctrCuentasCorreoChange();
    slctrCuentasCorreoVChange();
}

int TEmailDoctosTmpltForm::ShowReporte(TbrlSeleccionVisor* AVisor, int AId) {
    PreparaSentencias();
    Termina(*FTrnsEnvios);
    FTrnsEnvios->StartTransaction();
    FVisorEmail = AVisor;
    FIdEmail = AId;
    auto para = [this](const std::string& msg) {
        LiberaDoctosIds();
        MsgErrorEnvio(nullptr, msg, "");
        return 0;
    };
    // The message frame.
    std::string leyenda;
    if (FRegistry) {
        try {
            TbrlDatosEmpresa d;
            d.SetRegistry(FRegistry);
            d.LeeDatos();
            leyenda = d.InhabilitarLeyendaBrlCorreo();
        } catch (const std::exception&) {
            leyenda.clear();
        }
    }
    leyenda = Recorta(leyenda);
    std::string pie = leyenda.empty() || leyenda == "N"
                          ? "<br><hr color=\"black\" size=1> <i>Este correo fue generado desde Brelanto. " +
                                DireccionWebProducto + "</i> "
                          : "";
    FMensajeHtml = "<html> <body> %msgbrelanto% " + pie + "</body> " + "</html>";

    int actual = AId;
    if (AVisor) {
        auto tiene = [&](const char* campo) {
            return !AVisor->Filas.empty() && AVisor->Filas[0].count(campo) > 0;
        };
        FTieneModFact = tiene("MODALIDAD_FACTURACION");
        FTieneEnvioEspecial = tiene("CFD_ENVIO_ESPECIAL");
        CargaDoctosIds();
        if (FLstDoctosIds.empty()) return para("No se seleccionaron documentos.");
        actual = FLstDoctosIds.front();
        if (FLstDoctosIds.size() == 1) {
            if (FTieneEnvioEspecial && AVisor->Filas[0].at("CFD_ENVIO_ESPECIAL").ToString() == "S")
                return para("No es posible enviar documentos de envío especial desde el visor.\r\nAbra el documento para enviarlo.");
            FVisorEmail = nullptr;
            LiberaDoctosIds();
        }
    }
    if (!CargaDatosDocto(actual))
        return para("No es posible enviar este documento porque\r\nlo está modificando otro usuario.");
    if (FVisorEmail && FTieneModFact) {
        std::string primera = FVisorEmail->Filas[0].at("MODALIDAD_FACTURACION").ToString();
        for (const auto& f : FVisorEmail->Filas)
            if (f.at("MODALIDAD_FACTURACION").ToString() != primera)
                return para("No es posible enviar los documentos.\r\nSeleccione sólo documentos de la misma modalidad de facturación.");
    }
    if (FVisorEmail && FTieneEnvioEspecial)
        for (const auto& f : FVisorEmail->Filas)
            if (f.at("CFD_ENVIO_ESPECIAL").ToString() == "S")
                return para(
                    "No es posible enviar documentos de envío especial desde el visor.\r\nCorrija la selección ó abra "
                    "los documentos de envío especial para\r\nenviarlos, según sea el caso.");
    if (OnBeforeEnviarDoc) {
        std::string desc;
        OnBeforeEnviarDoc(AVisor, AId, desc);
        if (!desc.empty()) return para(desc);
    }
    TBrlDatosDoctoEmail& d = *FDatosDoctoEmail;
    if (!FVisorEmail && d.ModFact == "CFDI") {
        if (d.CfdiCertificado && os::ToUpperAscii(d.CfdXml).find("LEV1ADD:EDCINVOICE") != std::string::npos)
            return para(
                "No es posible reenviar este documento.\r\nLos CFDI con addenda Levicom sólo se envían una vez al "
                "proveedor del servicio de generación de addendas.");
        if (!d.CfdiCertificado && d.Cancelado) return para("No es posible certificar un documento cancelado.");
    }
    if (FVisorEmail && (FTieneModFact || FSistema == "RP")) {
        auto& filas = FVisorEmail->Filas;
        bool quitados = false;
        for (std::size_t i = 0; i < filas.size();) {
            auto it = filas[i].find(FCampoEjeEmail);
            int id = it == filas[i].end() ? 0 : it->second.ToInt32();
            if (!CargaDatosDocto(id))
                return para("No es posible enviar este documento porque\r\nlo está modificando otro usuario.");
            if (d.ModFact == "CFDI" && !d.CfdiCertificado && d.Cancelado) {
                filas.erase(filas.begin() + static_cast<long>(i));
                quitados = true;
            } else {
                ++i;
            }
        }
        if (filas.empty()) return para("No es posible certificar documentos cancelados.");
        if (quitados) CargaDoctosIds();
        CargaDatosDocto(FLstDoctosIds.front());
    }
    FNombreElemento = d.NombreElemento.empty() ? FNombreElemento : d.NombreElemento;
    FPermisoCambiarForma = d.ClaveDerechoModifForma;
    // The pages are set up without the page change's handling (the "Forma" page's right).
    QSignalBlocker paginas(pcImpresora);
    pcImpresora->setTabVisible(pcImpresora->indexOf(tsImpresora), false);
    Inicializar();
    if (FVisorEmail) {
        PreparaOpcionesFmto(FLstOpcionesFmtoDef, false);
        pcImpresora->setTabVisible(pcImpresora->indexOf(tsVariosEnvios), true);
        pcImpresora->setTabVisible(pcImpresora->indexOf(tsUnEnvio), false);
        chbxPdfVClick();
        edtFormaV->setText(QString::fromStdString(edtForma));
        pcImpresora->setCurrentWidget(tsVariosEnvios);
        setWindowTitle(QString::fromStdString("Enviar " + std::to_string(FLstDoctosIds.size()) + " documentos"));
        QSignalBlocker b(cbFormatoV);
        if (FNumOpcFmtoHab == 1) {
            cbFormatoV->setCurrentIndex(0);
            cbFormatoV->setEnabled(false);
        } else {
            cbFormatoV->setCurrentIndex(1);
            cbFormatoV->setEnabled(true);
        }
        cbFormatoVChange();
        chbxPdfVClick();
        if (!d.ClaveCuerpoEmail.empty() && FRegistry) {
            std::vector<std::string> cuerpo;
            FCuerposEmails.LeeCuerpo(d.ClaveCuerpoEmail, cuerpo);
            std::string t;
            for (const auto& l : cuerpo) t += l + "\r\n";
            PonTexto(memCuerpoMsgV, t);
        }
    } else {
        PreparaOpcionesFmto(FLstOpcionesFmto, true);
        pcImpresora->setTabVisible(pcImpresora->indexOf(tsUnEnvio), true);
        pcImpresora->setTabVisible(pcImpresora->indexOf(tsVariosEnvios), false);
        chbxPdfUClick();
        edtFormaU->setText(QString::fromStdString(edtForma));
        pcImpresora->setCurrentWidget(tsUnEnvio);
        setWindowTitle("Enviar documento");
        edtNombreDestU->setText(QString::fromStdString(d.NombreDestinatario));
        PonTexto(memDirCorreoDestU, d.Email());
        FDirCorreoOriginal = Recorta(d.Email());
        if (!d.ClaveCuerpoEmail.empty() && FRegistry) {
            std::vector<std::string> cuerpo;
            FCuerposEmails.LeeCuerpo(d.ClaveCuerpoEmail, cuerpo);
            std::string t;
            for (const auto& l : cuerpo) t += l + "\r\n";
            PonTexto(memCuerpoMsgU, t);
        }
    }
    FSalvarOpcFmto = FNumOpcFmtoHab > 1 && !d.ClaveTipoDoctoFmto.empty();
    AbreRemitentes();
    LlenaFormas();
    {
        QSignalBlocker b(dbgrdReportes);
        if (FormaActual() >= 0) dbgrdReportes->setCurrentRow(FormaActual());
    }
    paginas.unblock();
    return TImpFormasTmpltForm::ShowReporte(FVisorEmail, actual);
}

bool TEmailDoctosTmpltForm::CargaOpcionesForma(const std::string& nombre) {
    for (QComboBox* c : {slctrCuentasCorreo, slctrCuentasCorreoV}) c->setCurrentIndex(-1);
    edtDirCorreoRemU->clear();
    edtDirCorreoRemV->clear();
    TbrlRegistry r;
    r.SetDataBase(&FConfigDb);
    std::string llave = PrefijoRegistroUsuario + "\\Empresa " + ValoresProceso().EmpresaId + "\\" + nombre;
    bool encontrada = false;
    std::string forma;
    if (r.KeyExists(llave) && r.OpenKey(llave, false)) {
        if (r.ValueExists("RemitenteId")) {
            int id = std::atoi(r.ReadString("RemitenteId").c_str());
            for (const auto& rem : dtstRemitentes)
                if (rem.Id == id) EligeRemitente(id);
        }
        if (r.ValueExists("Nombre de la forma email")) {
            forma = r.ReadString("Nombre de la forma email");
            encontrada = true;
        }
    }
    if (!encontrada) {
        std::string otra = PrefijoRegistroUsuario + "\\" + nombre;
        if (r.KeyExists(otra) && r.OpenKey(otra, false) && r.ValueExists("Nombre de la forma email")) {
            forma = r.ReadString("Nombre de la forma email");
            encontrada = true;
        }
    }
    if (encontrada) {
        edtForma = forma;
        for (std::size_t i = 0; i < Formas().size(); ++i)
            if (Formas()[i].Name == forma) {
                SetFormaActual(static_cast<int>(i));
                QSignalBlocker b(dbgrdReportes);
                dbgrdReportes->setCurrentRow(static_cast<int>(i));
            }
        edtFormaChange();
    }
    r.CommitTrn();
    chbxIgnorarV->setChecked(true);
    HabilitaEnviar();
    return encontrada;
}

void TEmailDoctosTmpltForm::SalvaOpcionesForma(const std::string&) {
    // The print run of each PDF saves nothing: the options are saved after a send.
}

void TEmailDoctosTmpltForm::SalvaOpcionesEnvio() {
    TbrlRegistry r;
    r.SetDataBase(&FConfigDb);
    if (!r.OpenKey(PrefijoRegistroUsuario + "\\Empresa " + ValoresProceso().EmpresaId + "\\" + FNombreElemento, true))
        return;
    r.WriteString("Nombre de la forma email", edtForma, true);
    if (const Remitente* rem = RemitenteActual()) r.WriteString("RemitenteId", std::to_string(rem->Id), true);
    TImpFormasTmpltForm::SalvaOpcionesForma(FNombreElemento);
}

// ---- Handlers ---------------------------------------------------------------------------

void TEmailDoctosTmpltForm::HabilitaEnviar() {
    bool un = UnEnvio();
    auto& lista = un ? FLstOpcionesFmto : FLstOpcionesFmtoDef;
    FFormatosSel.clear();
    for (const auto& o : lista)
        if (o.Caja->isChecked()) FFormatosSel += o.Digito;
    bool ok = !FFormatosSel.empty() && SelectorVisible()->currentIndex() >= 0;
    if (un) ok = ok && !Recorta(Texto(memDirCorreoDestU)).empty();
    if (pcImpresora->isTabVisible(pcImpresora->indexOf(tsForma)))
        ok = ok && !(un ? edtFormaU : edtFormaV)->text().isEmpty();
    btnImprimir->setEnabled(ok);
}

void TEmailDoctosTmpltForm::chbxPdfUClick() {
    pcImpresora->setTabVisible(pcImpresora->indexOf(tsForma), chbxPdfU->isChecked());
    edtFormaU->setEnabled(chbxPdfU->isChecked());
    HabilitaEnviar();
}

void TEmailDoctosTmpltForm::chbxPdfVClick() {
    pcImpresora->setTabVisible(pcImpresora->indexOf(tsForma), cbFormatoV->currentIndex() == 1 || chbxPdfV->isChecked());
    edtFormaV->setEnabled(chbxPdfV->isChecked());
    HabilitaEnviar();
}

void TEmailDoctosTmpltForm::cbFormatoVChange() {
    gbFormatoV->setTitle(cbFormatoV->currentIndex() == 1 ? " Enviar documentos a destinatarios de primer envío en formato "
                                                         : " Enviar documentos en formato ");
}

void TEmailDoctosTmpltForm::edtFormaChange() {
    {
        QSignalBlocker b(edtFormaCtl);
        edtFormaCtl->setText(QString::fromStdString(edtForma));
    }
    (UnEnvio() ? edtFormaU : edtFormaV)->setText(QString::fromStdString(edtForma));
    HabilitaEnviar();
}

void TEmailDoctosTmpltForm::slctrCuentasCorreoChange() {
    int i = slctrCuentasCorreo->currentIndex();
    edtDirCorreoRemU->setText(i >= 0 && i < static_cast<int>(dtstRemitentes.size())
                                  ? QString::fromStdString(dtstRemitentes[i].NombreRemitente + " | " + dtstRemitentes[i].DirCorreo)
                                  : QString());
    HabilitaEnviar();
}

void TEmailDoctosTmpltForm::slctrCuentasCorreoVChange() {
    int i = slctrCuentasCorreoV->currentIndex();
    edtDirCorreoRemV->setText(i >= 0 && i < static_cast<int>(dtstRemitentes.size())
                                  ? QString::fromStdString(dtstRemitentes[i].NombreRemitente + " | " + dtstRemitentes[i].DirCorreo)
                                  : QString());
    HabilitaEnviar();
}

void TEmailDoctosTmpltForm::btbtnImagenesClick() {
    std::string leyenda;
    EjecutaAdjuntarArchivos(this, *mtblAdjuntos, leyenda);
    (UnEnvio() ? edtArchivosAdjuntos : edtArchivosAdjuntos2)->setText(QString::fromStdString(leyenda));
}

void TEmailDoctosTmpltForm::ppmnCuentaCorreoPopup() {
    const Remitente* r = RemitenteActual();
    miAbrirCtaCorreo->setEnabled(r && r->Tipo == "U");
    miNuevaCtaCorreo->setEnabled(!os::EqualsNoCaseAscii(ValoresProceso().NombreUsuario, "SYSDBA"));
}

void TEmailDoctosTmpltForm::RefrescaCuentas(int Elegida) {
    if (trnsConfigCtaCorreo->Active()) trnsConfigCtaCorreo->Commit();
    trnsConfigCtaCorreo->StartTransaction();
    AbreRemitentes();
    EligeRemitente(Elegida);
}

void TEmailDoctosTmpltForm::miAbrirCtaCorreoClick() {
    const Remitente* r = RemitenteActual();
    if (!r || r->Tipo != "U") return;
    int id = r->Id;
    bool modificada = false;
    int res = EjecutaDlgCapturaCuentasCorreo(this, FConfigDb, std::atoi(ValoresProceso().UsuarioId.c_str()), modificada,
                                             false, id);
    if (res == 1 && modificada) {
        RefrescaCuentas(id);
        const Remitente* n = RemitenteActual();
        (UnEnvio() ? edtDirCorreoRemU : edtDirCorreoRemV)
            ->setText(n ? QString::fromStdString(n->DirCorreo + " | " + n->NombreRemitente) : QString());
    }
}

void TEmailDoctosTmpltForm::miNuevaCtaCorreoClick() {
    const Remitente* r = RemitenteActual();
    int id = r ? r->Id : -1;
    bool modificada = false;
    if (EjecutaDlgCapturaCuentasCorreo(this, FConfigDb, std::atoi(ValoresProceso().UsuarioId.c_str()), modificada,
                                       true, 0) == 1)
        RefrescaCuentas(id);
}

void TEmailDoctosTmpltForm::showEvent(QShowEvent* e) {
    TImpFormasTmpltVentana::showEvent(e);
    ui::Protege(this, [&] {
        QSignalBlocker paginas(pcImpresora);
        pcImpresora->setCurrentWidget(UnEnvio() ? tsUnEnvio : tsVariosEnvios);
        if (UnEnvio() && Recorta(Texto(memDirCorreoDestU)).empty()) memDirCorreoDestU->setFocus();
        std::string asunto;
        GetAsunto(asunto);
        edtAsunto->setText(QString::fromStdString(asunto));
        if (!mtblAdjuntos->Active()) mtblAdjuntos->Open();
        QSignalBlocker b(dbgrdReportes);
        int fila = -1;
        for (std::size_t i = 0; i < Formas().size(); ++i)
            if (!edtForma.empty() && Formas()[i].Name == edtForma) fila = static_cast<int>(i);
        dbgrdReportes->setCurrentRow(fila);
        if (fila >= 0) SetFormaActual(fila);
        edtFormaChange();
    });
}

void TEmailDoctosTmpltForm::done(int r) {
    try {
        if (FTrnsEnvios->Active()) FTrnsEnvios->Commit();
        if (trnsConfigCtaCorreo->Active()) trnsConfigCtaCorreo->Commit();
    } catch (...) {
    }
    if (mtblAdjuntos->Active()) mtblAdjuntos->EmptyTable();
    edtArchivosAdjuntos->clear();
    edtArchivosAdjuntos2->clear();
    TImpFormasTmpltVentana::done(r);
}

// ---- Sending ---------------------------------------------------------------------------

bool TEmailDoctosTmpltForm::Conecta(std::string& Msg) {
    if (FCorreoBrl.GetConectado()) return true;
    try {
        return FCorreoBrl.Conectar(Msg, false) == 0;
    } catch (const std::exception& e) {
        Msg = e.what();
        return false;
    }
}

void TEmailDoctosTmpltForm::Desconecta() {
    try {
        FCorreoBrl.Desconectar();
    } catch (...) {
    }
}

void TEmailDoctosTmpltForm::DescartaEventos() {
    if (FPersistorAutorizaciones) FPersistorAutorizaciones->Flush(false);
}

void TEmailDoctosTmpltForm::GuardaEventos() {
    if (FPersistorAutorizaciones) FPersistorAutorizaciones->Flush(true);
}

bool TEmailDoctosTmpltForm::BloqueaDocto(int Id, std::string& Msg) {
    Msg = "No es posible enviar este documento porque\r\nlo está modificando otro usuario.";
    try {
        if (!FTrnsEnvios->Active()) FTrnsEnvios->StartTransaction();
        ibsqlBloqueaDocto->Close();
        ibsqlBloqueaDocto->ParamByName("DOCTO_ID").SetValue(db::Value(Id));
        ibsqlBloqueaDocto->Open();
        ibsqlBloqueaDocto->Close();
        return CargaDatosDocto(Id);
    } catch (const db::DatabaseError& e) {
        Termina(*FTrnsEnvios);
        int n = NumeroErrorIBC(e);
        if (!EsErrorBloqueo(n) && n != 335544466)
            Msg = "No es posible enviar el documento " + FDatosDoctoEmail->FolioSj() + "\r\nError #" + std::to_string(n) +
                  ".\r\n" + e.what();
        return false;
    }
}

bool TEmailDoctosTmpltForm::GeneraPdf(std::string& Msg, std::string& Archivo) {
    Archivo = DirTemporal() + FNomArchStd + ".pdf";
    std::error_code ec;
    std::filesystem::remove(Archivo, ec);
    FImpDirecto.FileName = Archivo;
    const std::string folio = FDatosDoctoEmail->FolioSj();
    try {
        SetDoctoIdActual(FDatosDoctoEmail->DoctoId);
        FEsImpDirecto = true;
        TImpFormasTmpltForm::btnImprimirClick(&FImpDirecto);
        FEsImpDirecto = false;
    } catch (const std::exception& e) {
        FEsImpDirecto = false;
        Msg = "No es posible generar el archivo Pdf del documento " + folio + " debido al siguiente error:\r\n" + e.what();
        std::filesystem::remove(Archivo, ec);
        return false;
    }
    if (!std::filesystem::exists(Archivo, ec)) {
        Msg = "No es posible generar el archivo Pdf del documento " + folio;
        return false;
    }
    return true;
}

bool TEmailDoctosTmpltForm::GeneraXml(std::string& Msg, std::string& Archivo) {
    const std::string folio = FDatosDoctoEmail->FolioSj();
    int usoFolio = 0;
    try {
        if (!FTrnsEmpresa.Active()) FTrnsEmpresa.StartTransaction();
        auto q = Sentencia(FTrnsEmpresa,
                           "SELECT USO_FOLIO_ID, XML\nFROM USOS_FOLIOS_FISCALES\nWHERE SISTEMA = :SISTEMA\nAND DOCTO_ID = :DOCTO_ID");
        q->ParamByName("SISTEMA").SetValue(db::Value(FSistema));
        q->ParamByName("DOCTO_ID").SetValue(db::Value(FDatosDoctoEmail->DoctoId));
        q->Open();
        if (!q->Eof()) usoFolio = q->FieldByName("USO_FOLIO_ID").AsInteger();
        q->Close();
    } catch (const std::exception& e) {
        Msg = "No es posible generar el archivo XML del documento " + folio + " debido al siguiente error:\r\n" + e.what();
        return false;
    }
    std::string error;
    Archivo = usoFolio ? FExportadorCfd->GeneraArchTemp(usoFolio, error) : "";
    if (!usoFolio) error = "El documento no tiene un CFDI registrado.";
    if (!error.empty() || Archivo.empty()) {
        Msg = "No es posible generar el archivo XML del documento " + folio + " debido al siguiente error:\r\n" + error;
        Archivo.clear();
        return false;
    }
    {
        // The exporter writes each file in a folder of its own under the temporary folder.
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path carpeta = fs::path(Archivo).parent_path();
        const fs::path raiz = fs::temp_directory_path(ec);
        if (!carpeta.empty() && !fs::equivalent(carpeta, raiz, ec) && !fs::equivalent(carpeta, fs::path(DirTemporal()), ec))
            FCarpetasTemp.push_back(carpeta.string());
    }
    setResult(1);
    return true;
}

bool TEmailDoctosTmpltForm::GeneraAdjuntos(const std::string& Formatos, std::string& Msg) {
    GetNomArchStd(FNomArchStd);
    BorraAdjuntos();
    bool ok = true;
    for (char f : Formatos) {
        std::string archivo;
        if (f == '1')
            ok = GeneraPdf(Msg, archivo);
        else if (f == '2')
            ok = GeneraXml(Msg, archivo);
        else {
            Msg.clear();
            GenCustomAtachment(f, Msg, archivo);
            ok = Msg.empty() && !archivo.empty();
        }
        if (!ok) break;
        FLstAttachments.push_back(archivo);
    }
    if (!ok) BorraAdjuntos();
    return ok;
}

std::string TEmailDoctosTmpltForm::MensajeExcepcion(const std::string& Texto, bool DireccionMala,
                                                    bool ConexionCerrada) const {
    bool un = UnEnvio();
    const std::string& dest = FDatosDoctoEmail->NombreDestinatario;
    if (DireccionMala || Texto.find("Invalid Address") != std::string::npos)
        return un ? "La dirección de correo del destinatario o del remitente están incorrectas."
                  : "No es posible enviar los documentos seleccionados porque\r\nla dirección de correo del remitente "
                    "o del destinatario\r\n" + dest + "\r\nestán incorrectas.";
    if (ConexionCerrada || Texto.find("Connection Closed Gracefully") != std::string::npos) {
        if (!Recorta(FMensajeCorreo.FromAddress()).empty())
            return un ? "No es posible enviar el documento porque\r\nse perdió la conexión con el servidor de correo."
                      : "No es posible enviar los documentos seleccionados porque\r\nse perdió la conexión con el "
                        "servidor de correo.";
        return un ? "La dirección del remitente está incorrecta."
                  : "No es posible enviar los documentos seleccionados porque\r\nla dirección de correo del remitente "
                    "está incorrecta.";
    }
    return (un ? "No es posible enviar el documento.\r\n" : "No es posible enviar los documentos seleccionados.\r\n") + Texto;
}

bool TEmailDoctosTmpltForm::EnviaCorreo(const std::string& Emails, std::string& Msg) {
    FMensajeCorreo.NuevoMensaje(true);
    std::string asunto;
    GetAsunto(asunto);
    if (UnEnvio()) asunto = Texto(edtAsunto);
    FMensajeCorreo.SetSubject(asunto);
    std::string cuerpo = Texto(UnEnvio() ? memCuerpoMsgU : memCuerpoMsgV);
    if (!cuerpo.empty())
        FMensajeCorreo.AgregaMensajeHtml({Reemplaza(FMensajeHtml, "%msgbrelanto%", TextoAHtml(cuerpo) + "<br>")});
    std::size_t inicio = 0;
    for (;;) {
        std::size_t pc = Emails.find(';', inicio);
        std::string pieza = Recorta(Emails.substr(inicio, pc == std::string::npos ? std::string::npos : pc - inicio));
        if (!pieza.empty()) {
            std::size_t barra = pieza.find('|');
            if (barra != std::string::npos) {
                std::string resto = pieza.substr(barra + 1);
                std::size_t otra = resto.find('|');
                FMensajeCorreo.AgregaDestinatario(Recorta(pieza.substr(0, barra)),
                                                  Recorta(otra == std::string::npos ? resto : resto.substr(0, otra)));
            } else {
                FMensajeCorreo.AgregaDestinatario("", pieza);
            }
        }
        if (pc == std::string::npos) break;
        inicio = pc + 1;
    }
    for (const auto& a : FLstAttachments) FMensajeCorreo.AgregaArchivoAdjunto(a);
    if (mtblAdjuntos->Active())
        for (mtblAdjuntos->First(); !mtblAdjuntos->Eof(); mtblAdjuntos->Next()) {
            std::string ruta = mtblAdjuntos->FieldByName("PATH").AsString();
            std::error_code ec;
            if (std::filesystem::is_regular_file(ruta, ec)) FMensajeCorreo.AgregaArchivoAdjunto(ruta);
        }
    try {
        std::string desc, texto;
        if (!FCorreoBrl.EnviarEmail(FMensajeCorreo, desc, texto)) {
            Msg = MensajeExcepcion(desc, false, false);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        using mail::MailFailure;
        const auto* me = dynamic_cast<const mail::MailError*>(&e);
        bool mala = me && (me->Failure() == MailFailure::RecipientRefused || me->Failure() == MailFailure::SenderRefused ||
                           me->Failure() == MailFailure::BadAddress);
        bool cerrada = me && me->Failure() == MailFailure::ConnectionClosed;
        Msg = MensajeExcepcion(e.what(), mala, cerrada);
        // The next message starts on a fresh session.
        Desconecta();
        return false;
    }
}

bool TEmailDoctosTmpltForm::EnviaDocto(const std::string& Emails, const std::string& Formatos, std::string& Msg) {
    std::string desc;
    GetDescripDocto(desc);
    MuestraDoctoProgreso(desc);
    if (!GeneraAdjuntos(Formatos, Msg)) return false;
    bool ok = EnviaCorreo(Emails, Msg);
    BorraAdjuntos();
    return ok;
}

bool TEmailDoctosTmpltForm::RevisaDoctosAEnviar(std::string& MsgError) {
    FLstIgnorarDoctos.clear();
    FListDetDoctosIgnorados.clear();
    FNumDoctosAEnviar = 0;
    int yaEnviados = 0;
    for (int id : FLstDoctosIds) {
        if (!CargaDatosDocto(id)) {
            MsgError = "No es posible enviar los documentos seleccionados porque\r\nuno de ellos lo está modificando otro usuario.";
            return false;
        }
        if (chbxIgnorarV->isChecked() && FDatosDoctoEmail->Enviado) {
            FLstIgnorarDoctos.push_back("S");
            ++FNumDoctosIgnorados;
            ++yaEnviados;
        } else if (Recorta(FDatosDoctoEmail->Email()).empty()) {
            if (EmailDestRequerido) {
                MsgError = "No es posible enviar los documentos seleccionados porque el destinatario\r\n" +
                           FDatosDoctoEmail->NombreDestinatario +
                           "\r\nno tiene declarada su dirección de correo electrónico.";
                return false;
            }
            FLstIgnorarDoctos.push_back("S");
            std::string det;
            GetDetalleDoctoIgnorado(det);
            if (!det.empty()) FListDetDoctosIgnorados.push_back(det);
            ++FNumDoctosIgnorados;
        } else {
            if (FMarcarDoctosEnvio && !BloqueaDocto(id, MsgError)) return false;
            FLstIgnorarDoctos.push_back("N");
            ++FNumDoctosAEnviar;
        }
    }
    if (yaEnviados == 1)
        FListDetDoctosIgnorados.insert(FListDetDoctosIgnorados.begin(),
                                       "Se ignoró un documento que ya había sido enviado anteriormente.");
    else if (yaEnviados > 1)
        FListDetDoctosIgnorados.insert(FListDetDoctosIgnorados.begin(),
                                       "Se ignoraron " + std::to_string(yaEnviados) +
                                           " documentos que ya habían sido enviados anteriormente.");
    if (FNumDoctosAEnviar == 0) {
        MsgError =
            "No es posible enviar los documentos seleccionados debido a que ningún destinatario\r\ntiene dirección de "
            "correo electrónico o todos los documentos ya fueron enviados.";
        return false;
    }
    return true;
}

void TEmailDoctosTmpltForm::btnImprimirClick() {
    setEnabled(false);
    struct Habilita {
        QWidget* w;
        ~Habilita() { w->setEnabled(true); }
    } habilita{this};
    if (Recorta(FRfcEmpresa).empty()) {
        MsgErrorEnvio(nullptr,
                      "Para enviar documentos es necesario indicar el RFC de la empresa en la Administración del sistema.",
                      "");
        return;
    }
    FNumDoctosAEnviar = FNumDoctosEnviados = FNumDoctosIgnorados = 0;
    if (!FTrnsEnvios->Active()) FTrnsEnvios->StartTransaction();
    const Remitente* rem = RemitenteActual();
    if (!rem) return;
    try {
        auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>(rem->Id, &FConfigDb);
        FCorreoBrl.ConfigFromInterface(cuenta);
    } catch (const std::exception& e) {
        MsgErrorEnvio(nullptr, "No fue posible establecer la conexión al servidor de correo.\r\n" + std::string(e.what()), "");
        return;
    }
    setResult(0);
    if (UnEnvio())
        EnvioUno();
    else
        EnvioVarios();
    // A send that produced the XML leaves the result OK: the window closes.
    if (result() == 1) done(1);
}

void TEmailDoctosTmpltForm::EnvioUno() {
    TBrlDatosDoctoEmail& d = *FDatosDoctoEmail;
    std::string direcciones = Texto(memDirCorreoDestU);
    if (!FDirCorreoOriginal.empty() && !Recorta(direcciones).empty() && Recorta(direcciones) != FDirCorreoOriginal &&
        !d.ClaveDerechoModifEmail.empty()) {
        TbrlChecadorSeguridad* ch = ChecadorSeguridad();
        bool porOtro = false;
        bool autorizado = false;
        try {
            autorizado = ch && ch->DerechoAutorizado(this, d.ClaveDerechoModifEmail, FNombreElemento, porOtro);
        } catch (const std::exception& e) {
            MsgErrorEnvio(nullptr, e.what(), "");
            autorizado = false;
        }
        if (!autorizado) {
            PonTexto(memDirCorreoDestU, d.Email());
            btnImprimir->setFocus();
            return;
        }
        if (porOtro) {
            if (!FPersistorAutorizaciones)
                FPersistorAutorizaciones = std::make_unique<TbrlPersistorAutorizacionesBitacora>(&FEmpresa);
            auto e = std::make_unique<TbrlEventoBitacora>(
                ValoresProceso().TipoEventoBitacora,
                "\"" + ch->DescripAccion() + "\" sobre \"" + FNombreElemento + "\"");
            e->SetParamDescLarga("Autorizador", ch->AutorizadoPor());
            FPersistorAutorizaciones->AddEvent(std::move(e));
        }
    }
    std::string msg;
    if (!Conecta(msg)) {
        MsgErrorEnvio(nullptr, "No fue posible establecer la conexión al servidor de correo.\r\n" + msg, "");
        DescartaEventos();
        return;
    }
    try {
        FFechaHoraEnvio = GetFechaHoraServidor();
        if (FMarcarDoctosEnvio && !BloqueaDocto(d.DoctoId, msg)) {
            Desconecta();
            MsgErrorEnvio(nullptr, msg, "");
            DescartaEventos();
            CierraProgreso();
            return;
        }
        MuestraProgreso("");
        if (EnviaDocto(direcciones, FFormatosSel, msg)) {
            MarcaDoctoEnviado(d.DoctoId, direcciones);
            Desconecta();
            SalvaOpcionesEnvio();
            if (FSalvarOpcFmto) {
                d.SetDefaultFmtosTipo(Recorta(FFormatosSel));
                GuardaDefaultsFmtos();
            }
            CierraProgreso();
            FTrnsEnvios->Commit();
            GuardaEventos();
            return;
        }
    } catch (const std::exception& e) {
        msg = "No es posible enviar el documento.\r\n" + std::string(e.what());
    }
    CierraProgreso();
    Termina(*FTrnsEnvios);
    Desconecta();
    MsgErrorEnvio(nullptr, msg, "");
    DescartaEventos();
}

void TEmailDoctosTmpltForm::EnvioVarios() {
    std::string msg;
    if (!Conecta(msg)) {
        MsgErrorEnvio(nullptr, "No fue posible establecer la conexión al servidor de correo.\r\n" + msg, "");
        return;
    }
    try {
        FFechaHoraEnvio = GetFechaHoraServidor();
        MuestraProgreso("Revisando...");
        if (!RevisaDoctosAEnviar(msg)) {
            CierraProgreso();
            Termina(*FTrnsEnvios);
            Desconecta();
            MsgErrorEnvio(nullptr, msg, "");
            return;
        }
        std::string formatos = cbFormatoV->currentIndex() == 0 ? FFormatosSel : "";
        MuestraProgreso("");
        for (std::size_t i = 0; i < FLstDoctosIds.size(); ++i) {
            QApplication::processEvents();
            auto* c = dynamic_cast<TProgresoEmailCancelaForm*>(ProgresoEmailForm());
            if (c && c->Cancelado) {
                CierraProgreso();
                FTrnsEnvios->Commit();
                Desconecta();
                MsgEnvioCancelado();
                return;
            }
            int id = FLstDoctosIds[i];
            if (!CargaDatosDocto(id) || FLstIgnorarDoctos.at(i) != "N") continue;
            TBrlDatosDoctoEmail& d = *FDatosDoctoEmail;
            if (cbFormatoV->currentIndex() == 1) {
                formatos = Recorta(d.DefaultFmtosTipo());
                if (formatos.empty()) formatos = FFormatosSel;
            }
            std::string email = d.Email();
            if (!EnviaDocto(email, formatos, msg)) {
                // The send stops here; the documents already sent keep their marks.
                CierraProgreso();
                FTrnsEnvios->Commit();
                Desconecta();
                MsgErrorEnvio(nullptr, msg, "");
                return;
            }
            MarcaDoctoEnviado(id, email);
            ++FNumDoctosEnviados;
            SalvaOpcionesEnvio();
            if (FSalvarOpcFmto && Recorta(d.DefaultFmtosTipo()) != formatos) {
                d.SetDefaultFmtosTipo(formatos);
                GuardaDefaultsFmtos();
            }
        }
        FTrnsEnvios->Commit();
        FinEnvioVarios();
        CierraProgreso();
        Desconecta();
    } catch (const std::exception& e) {
        CierraProgreso();
        try {
            if (FTrnsEnvios->Active()) FTrnsEnvios->Commit();
        } catch (...) {
        }
        Desconecta();
        MsgErrorEnvio(nullptr, "No es posible enviar los documentos seleccionados.\r\n" + std::string(e.what()), "");
        return;
    }
}

}  // namespace brl
