#include "common/ui/PropiedadesFrm.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/HelpBrl.h"
#include "platform/os/DateTime.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {

QLabel* Label(QWidget* padre, const char* nombre, const char* texto, int x, int y, int w = 120) {
    auto* l = new QLabel(QString::fromUtf8(texto), padre);
    l->setObjectName(nombre);
    l->setGeometry(x, y, w, 16);
    return l;
}

}  // namespace

std::string TPropiedadesForm::TextoOrigen(const std::string& c) {
    static const std::pair<const char*, const char*> kOrigenes[] = {
        {"CC", "Cuentas por cobrar"}, {"IN", "Inventarios"}, {"VE", "Ventas"}, {"CP", "Cuentas por pagar"},
        {"CM", "Compras"}, {"PV", "Punto de venta"}, {"CO", "Contabilidad"}, {"BA", "Bancos"}, {"NO", "Nómina"},
        {"IF", "Inventario físico"}, {"XX", "Conversión versión 6 DOS"}};
    for (const auto& [k, v] : kOrigenes)
        if (c == k) return v;
    return {};
}

std::string TPropiedadesForm::FechaLarga(const TDateTime& t) {
    static const char* kDias[] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
    return std::string(kDias[t.DayOfWeek() - 1]) + ", " + t.Format("d 'de' mmmm 'de' yyyy") + "   " + t.Format("hh:nn");
}

TPropiedadesForm::TPropiedadesForm(QWidget* parent)
    : QDialog(parent), trnsProps(std::make_unique<TbrlDATransaction>()), dtstProps(std::make_unique<TbrlDADataset>()) {
    setObjectName("PropiedadesForm");
    setWindowTitle("Propiedades");
    resize(377, 356);
    trnsProps->SetTPBMode(tpbDefault);
    trnsProps->TRParams() = {"read_committed", "rec_version", "nowait"};
    trnsProps->SetTimeoutAction(taRollback);
    dtstProps->SetTransaction(trnsProps.get());
    pgctrlProps = new QTabWidget(this);
    pgctrlProps->setObjectName("pgctrlProps");
    pgctrlProps->setGeometry(8, 8, 361, 300);
    tbsGeneral = new QWidget;
    tbsGeneral->setObjectName("tbsGeneral");
    tbsEnvio = new QWidget;
    tbsEnvio->setObjectName("tbsEnvio");
    pgctrlProps->addTab(tbsGeneral, "General");
    pgctrlProps->addTab(tbsEnvio, "Envío por correo");
    btnAceptar = new QPushButton("&Aceptar", this);
    btnAceptar->setObjectName("btnAceptar");
    AsignaContextosAyuda({{btnAceptar, 1001}});
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { done(1); });
    auto* g = tbsGeneral;
    auto* img = new QLabel(g);
    img->setObjectName("imgBrl");
    img->setGeometry(8, 8, 32, 32);
    const char* titulos[] = {"lblTitulo1", "lblTitulo2", "lblTitulo3"};
    const char* datos[] = {"dbtxtDato1", "dbtxtDato2", "dbtxtDato3"};
    const char* textos[] = {"Almacén:", "Concepto:", "Folio:"};
    for (int i = 0; i < 3; ++i) {
        Label(g, titulos[i], textos[i], 48, 8 + 16 * i, 80);
        Label(g, datos[i], "", 130, 8 + 16 * i, 220);
    }
    Label(g, "lblIdentificador", "Identificador:", 8, 64, 90);
    Label(g, "dbtxtId", "", 130, 64, 220);
    Label(g, "lblCreado", "Creado el:", 8, 88, 90);
    Label(g, "lblCreadoEl", "", 130, 88, 220);
    Label(g, "lblEn", "En:", 8, 104, 90)->hide();
    Label(g, "lblCreadoEn", "", 130, 104, 220)->hide();
    Label(g, "lblPor", "Por:", 8, 104, 90);
    Label(g, "dbtxtCreadoPor", "", 130, 104, 220);
    Label(g, "lblAutorizo", "Autorizó:", 8, 120, 90);
    Label(g, "dbtxtAutCrea", "", 130, 120, 220);
    Label(g, "lblModificado", "Modificado el:", 8, 144, 90);
    Label(g, "lblModificadoEl", "", 130, 144, 220);
    Label(g, "lblPorModif", "Por:", 8, 160, 90);
    Label(g, "dbtxtModificadoPor", "", 130, 160, 220);
    Label(g, "lblAutorizoModif", "Autorizó:", 8, 176, 90);
    Label(g, "dbtxtAutModif", "", 130, 176, 220);
    Label(g, "lblCancelado", "Cancelado el:", 8, 200, 90);
    Label(g, "lblCanceladoEl", "", 130, 200, 220);
    Label(g, "lblPorCancel", "Por:", 8, 216, 90);
    Label(g, "dbtxtCanceladoPor", "", 130, 216, 220);
    Label(g, "lblAutorizoCancel", "Autorizó:", 8, 232, 90);
    Label(g, "dbtxtAutCancel", "", 130, 232, 220);
    Label(tbsEnvio, "lblEnviado", "Enviado el:", 8, 64, 90);
    Label(tbsEnvio, "lblEnviadoEl", "", 130, 64, 220);
    Label(tbsEnvio, "lblDireccion", "Dirección:", 8, 80, 90);
    Label(tbsEnvio, "lblEnviadoAl", "", 130, 80, 220)->setWordWrap(true);
}

TPropiedadesForm::~TPropiedadesForm() {
    try {
        dtstProps->Close();
        if (trnsProps->Active()) trnsProps->Rollback();
    } catch (const std::exception&) {
        // the connection went away first
    }
}

QLabel* TPropiedadesForm::Etiqueta(const char* nombre) const { return findChild<QLabel*>(nombre); }

void TPropiedadesForm::Prepara(TbrlDADataset& DataSet, const std::string& Titulo, const std::string& NombreTabla,
                               const std::string& CampoNombre, const std::string& QryProps,
                               const std::string& QryFormatos, int Icono) {
    (void)QryFormatos;
    trnsProps->SetDefaultDatabase(DataSet.GetDatabase());
    dtstProps->SetDatabase(DataSet.GetDatabase());
    if (!trnsProps->Active()) trnsProps->StartTransaction();
    std::vector<std::string> partes;
    Separa(CampoNombre, ";", partes);
    const std::string id = DataSet.Fields(0).FieldName();
    auto& sql = dtstProps->SelectSQL();
    dtstProps->Close();
    sql.Clear();
    if (partes.size() == 1 && QryProps.empty()) {
        sql << "SELECT " + id + ", " + CampoNombre + "," << "USUARIO_CREADOR, FECHA_HORA_CREACION, USUARIO_AUT_CREACION,"
            << "USUARIO_ULT_MODIF, FECHA_HORA_ULT_MODIF, USUARIO_AUT_MODIF" << "FROM " + NombreTabla
            << "WHERE " + id + "=:" + id;
    } else {
        sql.SetText(QryProps);
    }
    dtstProps->GetParams()[0].SetAsInteger(DataSet.Fields(0).AsInteger());
    dtstProps->Open();
    const std::string texto = sql.Text();
    auto tiene = [&](const char* s) { return texto.find(s) != std::string::npos; };
    auto noNulo = [&](const char* campo) {
        db::Field* f = dtstProps->FindField(campo);
        return f && !f->IsNull();
    };
    auto valor = [&](const std::string& campo) {
        db::Field* f = dtstProps->FindField(campo);
        return f && !f->IsNull() ? f->AsString() : std::string();
    };
    auto pon = [&](const char* nombre, const std::string& t) { Etiqueta(nombre)->setText(QString::fromStdString(t)); };
    const bool origen = tiene("SISTEMA_ORIGEN");
    const bool autCrea = tiene("USUARIO_AUT_CREACION") && noNulo("USUARIO_AUT_CREACION");
    const bool autModif = tiene("USUARIO_AUT_MODIF") && noNulo("USUARIO_AUT_MODIF");
    const bool cancelado = tiene("USUARIO_CANCELACION") && noNulo("USUARIO_CANCELACION");
    const bool enviado = tiene("ENVIADO") && valor("ENVIADO") == "S";

    const char* titulos[] = {"lblTitulo1", "lblTitulo2", "lblTitulo3"};
    const char* datos[] = {"dbtxtDato1", "dbtxtDato2", "dbtxtDato3"};
    if (partes.size() == 1) {
        Etiqueta("lblTitulo1")->hide();
        Etiqueta("dbtxtDato1")->hide();
        Etiqueta("lblTitulo3")->hide();
        Etiqueta("dbtxtDato3")->hide();
        Etiqueta("lblTitulo2")->hide();
        Etiqueta("dbtxtDato2")->setGeometry(60, Etiqueta("dbtxtDato2")->y(), 290, 16);
        pon("dbtxtDato2", valor(CampoNombre));
    } else if (partes.size() == 4) {
        Etiqueta("lblTitulo1")->move(Etiqueta("lblTitulo1")->x(), Etiqueta("lblTitulo1")->y() + 4);
        Etiqueta("dbtxtDato1")->move(Etiqueta("dbtxtDato1")->x(), Etiqueta("dbtxtDato1")->y() + 4);
        pon("lblTitulo1", partes[0] + ":");
        pon("dbtxtDato1", valor(partes[1]));
        Etiqueta("lblTitulo2")->hide();
        Etiqueta("dbtxtDato2")->hide();
        Etiqueta("lblTitulo3")->move(Etiqueta("lblTitulo3")->x(), Etiqueta("lblTitulo3")->y() - 4);
        Etiqueta("dbtxtDato3")->move(Etiqueta("dbtxtDato3")->x(), Etiqueta("dbtxtDato3")->y() - 4);
        pon("lblTitulo3", partes[2] + ":");
        pon("dbtxtDato3", valor(partes[3]));
    } else if (partes.size() >= 6) {
        for (int i = 0; i < 3; ++i) {
            pon(titulos[i], partes[2 * i] + ":");
            pon(datos[i], valor(partes[2 * i + 1]));
        }
    }
    pon("dbtxtId", valor(id));
    auto fecha = [&](const char* campo) {
        db::Field* f = dtstProps->FindField(campo);
        return f && !f->IsNull() ? FechaLarga(f->AsDateTime()) : std::string();
    };
    pon("lblCreadoEl", fecha("FECHA_HORA_CREACION"));
    int y = Etiqueta("lblCreado")->y();
    auto fila = [&](const char* cap, const char* dato, int top, bool visible) {
        Etiqueta(cap)->setVisible(visible);
        Etiqueta(dato)->setVisible(visible);
        Etiqueta(cap)->move(Etiqueta(cap)->x(), top);
        Etiqueta(dato)->move(Etiqueta(dato)->x(), top);
    };
    fila("lblEn", "lblCreadoEn", y + 16, origen);
    if (origen) {
        y += 16;
        pon("lblCreadoEn", TextoOrigen(valor("SISTEMA_ORIGEN")));
    }
    fila("lblPor", "dbtxtCreadoPor", y + 16, true);
    pon("dbtxtCreadoPor", valor("USUARIO_CREADOR"));
    y += 16;
    fila("lblAutorizo", "dbtxtAutCrea", y + 16, autCrea);
    if (autCrea) {
        y += 16;
        pon("dbtxtAutCrea", valor("USUARIO_AUT_CREACION"));
    }
    const bool modificado = valor("FECHA_HORA_ULT_MODIF") != valor("FECHA_HORA_CREACION");
    fila("lblModificado", "lblModificadoEl", y + 24, modificado);
    fila("lblPorModif", "dbtxtModificadoPor", y + 40, modificado);
    if (modificado) {
        y += 40;
        pon("lblModificadoEl", fecha("FECHA_HORA_ULT_MODIF"));
        pon("dbtxtModificadoPor", valor("USUARIO_ULT_MODIF"));
    }
    fila("lblAutorizoModif", "dbtxtAutModif", y + 16, autModif && modificado);
    if (autModif && modificado) {
        y += 16;
        pon("dbtxtAutModif", valor("USUARIO_AUT_MODIF"));
    }
    fila("lblCancelado", "lblCanceladoEl", y + 24, cancelado);
    fila("lblPorCancel", "dbtxtCanceladoPor", y + 40, cancelado);
    const bool autCancel = cancelado && noNulo("USUARIO_AUT_CANCELACION");
    fila("lblAutorizoCancel", "dbtxtAutCancel", y + 56, autCancel);
    if (cancelado) {
        pon("lblCanceladoEl", fecha("FECHA_HORA_CANCELACION"));
        pon("dbtxtCanceladoPor", valor("USUARIO_CANCELACION"));
        y += 40;
        if (autCancel) {
            pon("dbtxtAutCancel", valor("USUARIO_AUT_CANCELACION"));
            y += 16;
        }
    }
    pgctrlProps->setGeometry(pgctrlProps->x(), pgctrlProps->y(), pgctrlProps->width(), y + 61);
    btnAceptar->setGeometry(294, y + 72, 75, 25);
    resize(width(), btnAceptar->y() + btnAceptar->height() + 6);
    setWindowTitle(QString::fromStdString(Titulo));
    if (Icono < 0) Etiqueta("imgBrl")->hide();
    pgctrlProps->setTabVisible(1, enviado);
    if (enviado) {
        pgctrlProps->setFocusPolicy(Qt::TabFocus);
        pon("lblEnviadoEl", fecha("FECHA_HORA_ENVIO"));
        pon("lblEnviadoAl", valor("EMAIL_ENVIO"));
    }
}

int TPropiedadesForm::ShowPropiedades(TbrlDADataset& DataSet, const std::string& Titulo,
                                      const std::string& NombreTabla, const std::string& CampoNombre,
                                      const std::string& QryProps, const std::string& QryFormatos, int Icono) {
    Prepara(DataSet, Titulo, NombreTabla, CampoNombre, QryProps, QryFormatos, Icono);
    const int r = ui::HayPantalla() ? exec() : 1;
    dtstProps->Close();
    if (trnsProps->Active()) trnsProps->Rollback();
    return r;
}

}  // namespace brl
