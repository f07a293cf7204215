#include "serverconfig/SarmeskFrm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QValidator>
#include <QVBoxLayout>

#include "appsserver/attendance/LectorBiometricoBrl.h"
#include "common/XmlRegistryBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/db/Connection.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"
#include "serverconfig/ConexionesBrl.h"
#include "serverconfig/ProcesandoModalFrm.h"

namespace brl::sarmesk {

namespace {

using memtable::FieldType;
using memtable::MemTable;

constexpr int kColConexion = 0, kColUsuario = 1, kColPassword = 2;
constexpr int kColNombre = 0, kColDireccion = 1;
// Grid cells of the password column keep the text here and show asterisks.
constexpr int kRolValor = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Asteriscos(const std::string& s) { return std::string(os::Utf8ToCodePoints(s).size(), '*'); }

std::string Celda(const QTableWidget* grid, int fila, int col, bool oculta = false) {
    const QTableWidgetItem* item = grid->item(fila, col);
    if (!item) return {};
    return (oculta ? item->data(kRolValor).toString() : item->text()).toStdString();
}

void PonCelda(QTableWidget* grid, int fila, int col, const std::string& valor, bool oculta = false) {
    auto* item = grid->item(fila, col);
    if (!item) {
        item = new QTableWidgetItem();
        grid->setItem(fila, col, item);
    }
    if (oculta) {
        item->setData(kRolValor, Q(valor));
        item->setText(Q(Asteriscos(valor)));
    } else {
        item->setText(Q(valor));
    }
}

// The drop-down list of the connection column.
class DelegadoConexiones : public QStyledItemDelegate {
public:
    DelegadoConexiones(QObject* parent, const std::vector<std::string>& nombres)
        : QStyledItemDelegate(parent), nombres_(nombres) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* cmb = new QComboBox(parent);
        cmb->setObjectName("cmbxConexiones");
        for (const auto& n : nombres_) cmb->addItem(Q(n));
        return cmb;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* cmb = static_cast<QComboBox*>(editor);
        cmb->setCurrentIndex(cmb->findText(index.data(Qt::DisplayRole).toString()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::DisplayRole);
    }

private:
    const std::vector<std::string>& nombres_;
};

// The password column: typed behind '*', shown as '*'.
class DelegadoPassword : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edt = new QLineEdit(parent);
        edt->setEchoMode(QLineEdit::Password);
        edt->setMaxLength(20);
        return edt;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QLineEdit*>(editor)->setText(index.data(kRolValor).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        std::string v = static_cast<QLineEdit*>(editor)->text().toStdString();
        model->setData(index, Q(v), kRolValor);
        model->setData(index, Q(Asteriscos(v)), Qt::DisplayRole);
    }
};

// Reader names become element names of the settings file.
class ValidadorNombreLector : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar c : input)
            if (!TSarmeskForm::TeclaNombreLectorValida(c.unicode())) return Invalid;
        return Acceptable;
    }
};

class DelegadoNombreLector : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edt = new QLineEdit(parent);
        edt->setObjectName("edtNombreLector");
        edt->setMaxLength(50);
        edt->setValidator(new ValidadorNombreLector(edt));
        return edt;
    }
};

QTableWidget* NuevoGrid(QWidget* parent, const char* nombre, const std::vector<std::pair<const char*, int>>& columnas) {
    auto* grid = new QTableWidget(0, static_cast<int>(columnas.size()), parent);
    grid->setObjectName(nombre);
    QStringList titulos;
    // A header shows no mnemonic: the "&" is left out.
    for (const auto& c : columnas) titulos << QString::fromUtf8(c.first).remove(QLatin1Char('&'));
    grid->setHorizontalHeaderLabels(titulos);
    int ancho = grid->fontMetrics().averageCharWidth();
    for (std::size_t i = 0; i < columnas.size(); ++i)
        grid->setColumnWidth(static_cast<int>(i), columnas[i].second * ancho + 8);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

}  // namespace

TSarmeskForm::TSarmeskForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName("SarmeskForm");
    CreaTablas();
    // FormCreate
    TbrlConexiones conexiones(this);
    try {
        conexiones.GetNames(FNombresConexiones);
    } catch (const std::exception& e) {
        MensajeError(this, e.what());
    }
    FConfigServicio = std::make_unique<TbrlConfigServicio>();
    try {
        FConfigServicio->Load();
    } catch (const std::exception& e) {
        MensajeError(this, e.what());
    }
    CreaControles();
}

TSarmeskForm::~TSarmeskForm() = default;

void TSarmeskForm::CreaTablas() {
    FConfiguracion.AddFieldDef("CONEXION", FieldType::String, 100);
    FConfiguracion.AddFieldDef("USUARIO", FieldType::String, 30);
    FConfiguracion.AddFieldDef("PASSWORD", FieldType::String, 20);
    FConfiguracion.CreateTable();
    FConfiguracion.AddIndex("indexConexion", "CONEXION", {true, false, true});
    FDispositivos.AddFieldDef("NOMBRE", FieldType::String, 50);
    FDispositivos.AddFieldDef("DIRECCION", FieldType::String, 50);
    FDispositivos.CreateTable();
    FDispositivos.AddIndex("indexNombreDispositivo", "NOMBRE", {true, false, true});
}

void TSarmeskForm::CreaControles() {
    setWindowTitle(QString::fromUtf8(Titulo));
    auto* principal = new QVBoxLayout(this);
    auto* encabezado = new QHBoxLayout();
    auto* logo = new QLabel(this);
    logo->setObjectName("imgLogo");
    logo->setText(QString::fromUtf8("<b><font size=\"6\" color=\"#1f5f9f\">B</font></b>"));
    encabezado->addWidget(logo);
    auto* titulo = new QLabel(QString::fromUtf8(Titulo), this);
    titulo->setObjectName("lblTitulo");
    QFont f = titulo->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    titulo->setFont(f);
    encabezado->addWidget(titulo, 1);
    principal->addLayout(encabezado);

    FPaginas = new QTabWidget(this);
    FPaginas->setObjectName("pgcConfiguracion");
    principal->addWidget(FPaginas, 1);

    // General
    auto* general = new QWidget(FPaginas);
    auto* lg = new QVBoxLayout(general);
    auto* textoG = new QLabel(QString::fromUtf8(
        "Indique las conexiones Brelanto que pueden accederse desde la Apps de \"Nomivela\" y \"Control asistencia\". "
        "\nPara cada conexión indique el usuario Brelanto y la contraseña que se usarán para conectarse a las "
        "empresas."), general);
    textoG->setWordWrap(true);
    lg->addWidget(textoG);
    FGridConexiones = NuevoGrid(general, "gridConexiones", {{"&Conexión", 22}, {"Usuario", 14}, {"Contraseña", 14}});
    FGridConexiones->setItemDelegateForColumn(kColConexion, new DelegadoConexiones(FGridConexiones, FNombresConexiones));
    FGridConexiones->setItemDelegateForColumn(kColPassword, new DelegadoPassword(FGridConexiones));
    lg->addWidget(FGridConexiones, 1);
    FPaginas->addTab(general, QString::fromUtf8("General"));

    // Control de asistencia
    auto* asistencia = new QWidget(FPaginas);
    auto* la = new QVBoxLayout(asistencia);
    auto* textoA = new QLabel(QString::fromUtf8(
        "Indique la configuración de los lectores biometricos que utilizará la App \"Control asistencia\". "
        "\nPara cada lector indique un nombre identificador y la dirección IP."), asistencia);
    textoA->setWordWrap(true);
    la->addWidget(textoA);
    FGridDispositivos = NuevoGrid(asistencia, "gridDispositivos", {{"&Nombre", 31}, {"Dirección IP", 20}});
    FGridDispositivos->setItemDelegateForColumn(kColNombre, new DelegadoNombreLector(FGridDispositivos));
    la->addWidget(FGridDispositivos, 1);
    auto* grupo = new QGroupBox(QString::fromUtf8("  Tipo de autenticación:  "), asistencia);
    auto* lgr = new QVBoxLayout(grupo);
    FChkBiometrico = new QCheckBox(QString::fromUtf8("&Autenticación biométrica "), grupo);
    FChkBiometrico->setObjectName("chkbxBiometrico");
    FChkCredenciales = new QCheckBox(QString::fromUtf8("A&utenticación por credenciales"), grupo);
    FChkCredenciales->setObjectName("chkbxCredenciales");
    lgr->addWidget(FChkBiometrico);
    lgr->addWidget(FChkCredenciales);
    auto* filaA = new QHBoxLayout();
    filaA->addWidget(grupo);
    filaA->addStretch(1);
    FBtnFaltasAut = new QPushButton(QString::fromUtf8("Actualizar &turnos"), asistencia);
    FBtnFaltasAut->setObjectName("btnFaltasAut");
    filaA->addWidget(FBtnFaltasAut, 0, Qt::AlignBottom);
    la->addLayout(filaA);
    FPaginas->addTab(asistencia, QString::fromUtf8("Control de asistencia"));

    auto* botones = new QHBoxLayout();
    botones->addStretch(1);
    FBtnAceptar = new QPushButton(QString::fromUtf8("&Guardar"), this);
    FBtnAceptar->setObjectName("btnAceptar");
    FBtnAceptar->setAutoDefault(false);
    botones->addWidget(FBtnAceptar);
    principal->addLayout(botones);
    resize(560, 420);

    ui::Conecta(FBtnAceptar, &QPushButton::clicked, this, [this] { btnAceptarClick(); });
    ui::Conecta(FBtnFaltasAut, &QPushButton::clicked, this, [this] { btnFaltasAutClick(); });

    // Context menus: the delete entries only with a current row.
    auto menu = [this](QTableWidget* grid, const char* agregar, const char* eliminar, void (TSarmeskForm::*alta)(),
                       void (TSarmeskForm::*baja)()) {
        ui::Conecta(grid, &QWidget::customContextMenuRequested, this, [=, this](const QPoint& p) {
            QMenu m(grid);
            m.addAction(QString::fromUtf8(agregar), this, ui::Seguro(this, [=, this] { (this->*alta)(); }));
            QAction* e = m.addAction(QString::fromUtf8(eliminar), this, ui::Seguro(this, [=, this] { (this->*baja)(); }));
            e->setEnabled(grid->currentRow() >= 0 && grid->rowCount() > 0);
            m.exec(grid->viewport()->mapToGlobal(p));
        });
    };
    menu(FGridConexiones, "&Agregar conexión", "&Eliminar conexión", &TSarmeskForm::miAgregarConexionClick,
         &TSarmeskForm::miEliminarConexionClick);
    menu(FGridDispositivos, "&Agregar dispositivo", "&Eliminar dispositivo", &TSarmeskForm::miAgregarDispositivoClick,
         &TSarmeskForm::miEliminarDispositivoClick);

    // Leaving an edited row posts it; a refused post brings the focus back.
    auto alSalir = [this](QTableWidget* grid, bool (TSarmeskForm::*post)()) {
        ui::Conecta(grid, &QTableWidget::currentCellChanged, this, [=, this](int fila, int, int anterior, int) {
            if (FRefrescando || fila == anterior || anterior < 0) return;
            (this->*post)();
        });
    };
    alSalir(FGridConexiones, &TSarmeskForm::PostConexion);
    alSalir(FGridDispositivos, &TSarmeskForm::PostDispositivo);
    ui::Conecta(FGridConexiones, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) {
        if (!FRefrescando) FGridConexiones->setProperty("filaPendiente", i->row());
    });
    ui::Conecta(FGridDispositivos, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) {
        if (!FRefrescando) FGridDispositivos->setProperty("filaPendiente", i->row());
    });
}

namespace {

int FilaPendiente(const QTableWidget* grid) {
    QVariant v = grid->property("filaPendiente");
    return v.isValid() ? v.toInt() : -1;
}

void SinPendiente(QTableWidget* grid) { grid->setProperty("filaPendiente", QVariant()); }

}  // namespace

void TSarmeskForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ui::Protege(this, [&] { FormShow(); });
}

bool TSarmeskForm::ConexionIncompleta(const std::string& AConexion) const {
    for (const auto& n : FIncompletas)
        if (os::SameTextNoCase(n, AConexion)) return true;
    return false;
}

void TSarmeskForm::FormShow() {
    if (!FConfiguracion.Active()) FConfiguracion.Open();
    if (!FDispositivos.Active()) FDispositivos.Open();
    FConfiguracion.Cancel();
    FDispositivos.Cancel();
    FConfiguracion.EmptyTable();
    FDispositivos.EmptyTable();
    FIncompletas.clear();
    FCargaInicial = true;
    try {
        for (const std::string& nombre : FConfigServicio->GetNombresConexiones()) {
            const TConexion& c = FConfigServicio->GetDatosConexion(nombre);
            FConfiguracion.Append();
            FConfiguracion.FieldByName("CONEXION").SetAsString(c.NombreConexion);
            FConfiguracion.FieldByName("USUARIO").SetAsString(c.Usuario);
            FConfiguracion.FieldByName("PASSWORD").SetAsString(c.Contrasena);
            if (dtstConfiguracionBeforePost())
                FConfiguracion.Post();
            else
                FConfiguracion.Cancel();
        }
        for (const std::string& nombre : FConfigServicio->GetNombresLectoresBiometricos()) {
            const TLectorBiometrico& l = FConfigServicio->GetDatosLectorBiometrico(nombre);
            FDispositivos.Append();
            FDispositivos.FieldByName("NOMBRE").SetAsString(l.Nombre);
            FDispositivos.FieldByName("DIRECCION").SetAsString(l.DireccionIP);
            FDispositivos.Post();
        }
    } catch (const std::exception& e) {
        FConfiguracion.Cancel();
        FDispositivos.Cancel();
        MensajeError(this, e.what());
    }
    const std::string& tipo = FConfigServicio->TipoAutenticacion();
    FChkBiometrico->setChecked(tipo == "A" || tipo == "B");
    FChkCredenciales->setChecked(tipo == "A" || tipo == "C" || tipo.empty());
    FConfiguracion.First();
    FDispositivos.First();
    FCargaInicial = false;
    RefrescaGrids();
    FPaginas->setCurrentIndex(0);
}

void TSarmeskForm::RefrescaGrids() {
    FRefrescando = true;
    auto llena = [](QTableWidget* grid, MemTable& t, const std::vector<const char*>& campos, int oculta) {
        grid->setRowCount(0);
        MemTable::Bookmark b = t.GetBookmark();
        int fila = 0;
        for (t.First(); !t.Eof(); t.Next(), ++fila) {
            grid->insertRow(fila);
            for (std::size_t c = 0; c < campos.size(); ++c)
                PonCelda(grid, fila, static_cast<int>(c), t.FieldByName(campos[c]).AsString(),
                         static_cast<int>(c) == oculta);
        }
        if (b) t.GotoBookmark(b);
        SinPendiente(grid);
    };
    llena(FGridConexiones, FConfiguracion, {"CONEXION", "USUARIO", "PASSWORD"}, kColPassword);
    llena(FGridDispositivos, FDispositivos, {"NOMBRE", "DIRECCION"}, -1);
    for (int fila = 0; fila < FGridConexiones->rowCount(); ++fila) {
        bool incompleta = ConexionIncompleta(Celda(FGridConexiones, fila, kColConexion));
        for (int c = 0; c < 3; ++c)
            if (auto* i = FGridConexiones->item(fila, c))
                i->setData(Qt::BackgroundRole, incompleta ? QVariant(QColor(255, 224, 224)) : QVariant());
    }
    FRefrescando = false;
    actnBiometricoUpdate();
}

void TSarmeskForm::MensajePlano(const std::string& AMensaje) {
    MensajeDlg(this, AMensaje, mtSinIcono, "", BotonDlg(mbAceptar), mbAceptar, mbAceptar, 0);
}

void TSarmeskForm::EnfocaConexion(int AColumna) {
    FPaginas->setCurrentIndex(0);
    int fila = FilaPendiente(FGridConexiones);
    if (fila < 0) fila = FConfiguracion.RecNo() - 1;
    FRefrescando = true;
    if (fila >= 0) FGridConexiones->setCurrentCell(fila, AColumna);
    FRefrescando = false;
    FGridConexiones->setFocus();
}

void TSarmeskForm::EnfocaDispositivo(int AColumna) {
    FPaginas->setCurrentIndex(1);
    int fila = FilaPendiente(FGridDispositivos);
    if (fila < 0) fila = FDispositivos.RecNo() - 1;
    FRefrescando = true;
    if (fila >= 0) FGridDispositivos->setCurrentCell(fila, AColumna);
    FRefrescando = false;
    FGridDispositivos->setFocus();
}

bool TSarmeskForm::ValidaCamposConexion() {
    struct Campo {
        const char* nombre;
        int columna;
        const char* mensaje;
    };
    for (const Campo& c : {Campo{"CONEXION", kColConexion, "La conexión no ha sido indicada"},
                           Campo{"USUARIO", kColUsuario, "El usuario no ha sido indicado"},
                           Campo{"PASSWORD", kColPassword, "La contraseña no ha sido indicada"}}) {
        if (!FConfiguracion.FieldByName(c.nombre).AsString().empty()) continue;
        EnfocaConexion(c.columna);
        MensajeError(this, c.mensaje);
        return false;
    }
    return true;
}

bool TSarmeskForm::dtstConfiguracionBeforePost() {
    memtable::Field& usuario = FConfiguracion.FieldByName("USUARIO");
    usuario.SetAsString(QString::fromStdString(usuario.AsString()).toUpper().toStdString());
    std::string conexion = FConfiguracion.FieldByName("CONEXION").AsString();
    if (FCargaInicial) {
        // A stored row without user or password is kept (and flagged), so that saving
        // asks for the value instead of dropping the rows after it.
        if (conexion.empty()) return false;
        if (usuario.AsString().empty() || FConfiguracion.FieldByName("PASSWORD").AsString().empty())
            FIncompletas.insert(conexion);
        return true;
    }
    if (!ValidaCamposConexion()) return false;
    if (!ProbarConexion(conexion, usuario.AsString(), FConfiguracion.FieldByName("PASSWORD").AsString())) {
        EnfocaConexion(kColConexion);
        return false;
    }
    return true;
}

bool TSarmeskForm::dtstDispositivosBeforePost() {
    if (FCargaInicial) return true;
    if (FDispositivos.FieldByName("NOMBRE").AsString().empty()) {
        EnfocaDispositivo(kColNombre);
        MensajeError(this, "El nombre no ha sido indicado");
        return false;
    }
    if (FDispositivos.FieldByName("DIRECCION").AsString().empty()) {
        EnfocaDispositivo(kColDireccion);
        MensajeError(this, "La dirección IP no ha sido indicada");
        return false;
    }
    if (!ProbarLector(FDispositivos.FieldByName("DIRECCION").AsString())) {
        EnfocaDispositivo(kColDireccion);
        return false;
    }
    return true;
}

bool TSarmeskForm::PostConexion() {
    int fila = FilaPendiente(FGridConexiones);
    if (fila < 0) return true;
    if (fila < FConfiguracion.RecordCount()) {
        FConfiguracion.SetRecNo(fila + 1);
        FConfiguracion.Edit();
    } else {
        FConfiguracion.Append();
    }
    std::string anterior = FConfiguracion.FieldByName("CONEXION").AsString();
    FConfiguracion.FieldByName("CONEXION").SetAsString(Celda(FGridConexiones, fila, kColConexion));
    FConfiguracion.FieldByName("USUARIO").SetAsString(Celda(FGridConexiones, fila, kColUsuario));
    FConfiguracion.FieldByName("PASSWORD").SetAsString(Celda(FGridConexiones, fila, kColPassword, true));
    if (!dtstConfiguracionBeforePost()) {
        FConfiguracion.Cancel();
        return false;
    }
    try {
        FConfiguracion.Post();
    } catch (const memtable::KeyViolation&) {
        FConfiguracion.Cancel();
        EnfocaConexion(kColConexion);
        MensajeError(this, "Esta conexión ya se encuentra registrado en la configuración.\rVerifíquela antes de "
                           "continuar.");
        return false;
    }
    for (auto it = FIncompletas.begin(); it != FIncompletas.end();)
        it = (os::SameTextNoCase(*it, anterior) || os::SameTextNoCase(*it, Celda(FGridConexiones, fila, 0)))
                 ? FIncompletas.erase(it)
                 : std::next(it);
    RefrescaGrids();
    return true;
}

bool TSarmeskForm::PostDispositivo() {
    int fila = FilaPendiente(FGridDispositivos);
    if (fila < 0) return true;
    if (fila < FDispositivos.RecordCount()) {
        FDispositivos.SetRecNo(fila + 1);
        FDispositivos.Edit();
    } else {
        FDispositivos.Append();
    }
    FDispositivos.FieldByName("NOMBRE").SetAsString(Celda(FGridDispositivos, fila, kColNombre));
    FDispositivos.FieldByName("DIRECCION").SetAsString(Celda(FGridDispositivos, fila, kColDireccion));
    if (!dtstDispositivosBeforePost()) {
        FDispositivos.Cancel();
        return false;
    }
    try {
        FDispositivos.Post();
    } catch (const memtable::KeyViolation&) {
        FDispositivos.Cancel();
        EnfocaDispositivo(kColNombre);
        MensajeError(this, "Este dispositivo ya se encuentra registrado en la configuración.\rVerifíquelo antes de "
                           "continuar.");
        return false;
    }
    RefrescaGrids();
    return true;
}

void TSarmeskForm::miAgregarConexionClick() {
    if (!PostConexion()) return;
    FRefrescando = true;
    int fila = FGridConexiones->rowCount();
    FGridConexiones->insertRow(fila);
    for (int c = 0; c < 3; ++c) PonCelda(FGridConexiones, fila, c, "", c == kColPassword);
    FGridConexiones->setCurrentCell(fila, kColConexion);
    FRefrescando = false;
    FGridConexiones->setProperty("filaPendiente", fila);
}

void TSarmeskForm::miAgregarDispositivoClick() {
    if (!PostDispositivo()) return;
    FRefrescando = true;
    int fila = FGridDispositivos->rowCount();
    FGridDispositivos->insertRow(fila);
    for (int c = 0; c < 2; ++c) PonCelda(FGridDispositivos, fila, c, "");
    FGridDispositivos->setCurrentCell(fila, kColNombre);
    FRefrescando = false;
    FGridDispositivos->setProperty("filaPendiente", fila);
}

void TSarmeskForm::QuitaFila(QTableWidget* AGrid, int AFila) {
    int pendiente = FilaPendiente(AGrid);
    if (pendiente < 0) {
        RefrescaGrids();
        return;
    }
    // The row being edited stays in the grid, one place up when it was below.
    FRefrescando = true;
    AGrid->removeRow(AFila);
    FRefrescando = false;
    if (pendiente > AFila) AGrid->setProperty("filaPendiente", pendiente - 1);
    actnBiometricoUpdate();
}

void TSarmeskForm::miEliminarConexionClick() {
    int fila = FGridConexiones->currentRow();
    if (fila < 0) return;
    if (FilaPendiente(FGridConexiones) == fila) SinPendiente(FGridConexiones);
    if (fila < FConfiguracion.RecordCount()) {
        FConfiguracion.SetRecNo(fila + 1);
        FIncompletas.erase(FConfiguracion.FieldByName("CONEXION").AsString());
        FConfiguracion.Delete();
    }
    QuitaFila(FGridConexiones, fila);
}

void TSarmeskForm::miEliminarDispositivoClick() {
    int fila = FGridDispositivos->currentRow();
    if (fila < 0) return;
    if (FilaPendiente(FGridDispositivos) == fila) SinPendiente(FGridDispositivos);
    if (fila < FDispositivos.RecordCount()) {
        FDispositivos.SetRecNo(fila + 1);
        FDispositivos.Delete();
    }
    QuitaFila(FGridDispositivos, fila);
}

bool TSarmeskForm::CapturaConexion(const std::string& AConexion, const std::string& AUsuario,
                                   const std::string& APassword) {
    if (FilaPendiente(FGridConexiones) < 0) miAgregarConexionClick();
    int fila = FilaPendiente(FGridConexiones);
    if (fila < 0) return false;
    PonCelda(FGridConexiones, fila, kColConexion, AConexion);
    PonCelda(FGridConexiones, fila, kColUsuario, AUsuario);
    PonCelda(FGridConexiones, fila, kColPassword, APassword, true);
    return PostConexion();
}

bool TSarmeskForm::CapturaDispositivo(const std::string& ANombre, const std::string& ADireccion) {
    if (FilaPendiente(FGridDispositivos) < 0) miAgregarDispositivoClick();
    int fila = FilaPendiente(FGridDispositivos);
    if (fila < 0) return false;
    PonCelda(FGridDispositivos, fila, kColNombre, ANombre);
    PonCelda(FGridDispositivos, fila, kColDireccion, ADireccion);
    return PostDispositivo();
}

bool TSarmeskForm::TeclaNombreLectorValida(char32_t c) {
    return c == 8 || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

void TSarmeskForm::actnBiometricoUpdate() {
    bool hay = FDispositivos.Active() && FDispositivos.RecordCount() > 0;
    FChkBiometrico->setEnabled(hay);
    if (!hay) FChkBiometrico->setChecked(false);
}

bool TSarmeskForm::ProbarConexion(const std::string& AConexion, const std::string& AUsuario,
                                  const std::string& APassword) {
    std::string ruta;
    try {
        TbrlConexiones conexiones(this);
        conexiones.Load();
        conexiones.SetConexionActual(AConexion);
        ruta = conexiones.DataBasePath() + "/System/Config.fdb";
    } catch (const std::exception& e) {
        MensajeError(this, e.what());
        return false;
    }
    try {
        db::Connection conexion;
        conexion.SetDatabase(ruta);
        conexion.Options().Charset = "ISO8859_1";
        conexion.Params().clear();
        conexion.Params().push_back("user_name=" + AUsuario);
        conexion.Params().push_back("password=" + APassword);
        conexion.Open();
        conexion.Close();
        return true;
    } catch (const std::exception&) {
        MensajePlano("No es posible establecer comunicación con la conexión");
        return false;
    }
}

bool TSarmeskForm::ProbarLector(const std::string& ADireccion) {
    FDireccionIp = ADireccion;
    MuestraProcesandoModal(this, windowTitle().toStdString(), "Verificando la conexión con el lector biométrico...",
                           [this] { ProbarLectorProceso(); });
    return FHayConexionLector;
}

void TSarmeskForm::ProbarLectorProceso() {
    FHayConexionLector = false;
    ui::CursorEspera espera;
    QApplication::processEvents();
    try {
        std::unique_ptr<IbrlLectorBiometrico> lector = std::make_unique<TbrlLectorBiometricoZkteco>();
        TConfigLectorBiometrico config;
        config.SetServidor(FDireccionIp);
        lector->SetConfigLectorBiometrico(&config);
        FHayConexionLector = lector->PruebaConexion();
    } catch (const std::exception&) {
        FHayConexionLector = false;
    }
    if (!FHayConexionLector) MensajeError(this, "No fue posible establecer comunicación con el lector biométrico.");
}

bool TSarmeskForm::btnAceptarClick() {
    ui::CursorEspera espera;
    if (!PostConexion() || !PostDispositivo()) return false;
    FConfigServicio->Clear();
    for (FConfiguracion.First(); !FConfiguracion.Eof(); FConfiguracion.Next()) {
        QApplication::processEvents();
        // A row loaded without user or password asks for it here.
        if (!ValidaCamposConexion()) return false;
        std::string conexion = FConfiguracion.FieldByName("CONEXION").AsString();
        std::string usuario = FConfiguracion.FieldByName("USUARIO").AsString();
        std::string password = FConfiguracion.FieldByName("PASSWORD").AsString();
        if (!ProbarConexion(conexion, usuario, password)) {
            EnfocaConexion(kColConexion);
            return false;
        }
        FConfigServicio->AddConexion(conexion, usuario, password, true);
    }
    if (!FChkBiometrico->isChecked() && !FChkCredenciales->isChecked()) {
        FPaginas->setCurrentIndex(1);
        FChkCredenciales->setFocus();
        MensajePlano("Debe seleccionar al menos un tipo de autenticación.");
        return false;
    }
    FConfigServicio->SetTipoAutenticacion(FChkBiometrico->isChecked() && FChkCredenciales->isChecked() ? "A"
                                          : FChkBiometrico->isChecked()                               ? "B"
                                                                                                      : "C");
    for (FDispositivos.First(); !FDispositivos.Eof(); FDispositivos.Next()) {
        QApplication::processEvents();
        std::string direccion = FDispositivos.FieldByName("DIRECCION").AsString();
        if (direccion.empty()) {
            EnfocaDispositivo(kColDireccion);
            MensajeError(this, "La dirección IP no ha sido indicada");
            return false;
        }
        if (!ProbarLector(direccion)) {
            EnfocaDispositivo(kColDireccion);
            return false;
        }
        FConfigServicio->AddLectorBiometrico(FDispositivos.FieldByName("NOMBRE").AsString(), direccion);
    }
    try {
        // The previous file is kept beside the new one.
        std::string archivo = FConfigServicio->PathXml() + TbrlConfigServicio::NombreArchivo;
        std::error_code ec;
        if (std::filesystem::exists(archivo, ec))
            std::filesystem::copy_file(archivo, TbrlAppXMLFileStorage::BackupName(archivo),
                                       std::filesystem::copy_options::overwrite_existing, ec);
        FConfigServicio->Save();
    } catch (const std::exception& e) {
        MensajeError(this, e.what());
        return false;
    }
    MensajeInformacion(this, "Configuración guardada correctamente.");
    return true;
}

bool TSarmeskForm::btnFaltasAutClick() {
    try {
        const char* base = std::getenv("APP_NOMINA_BRELANTO");
        if (!base || !*base) throw std::runtime_error("La variable de entorno APP_NOMINA_BRELANTO no está definida.");
        std::string programa = std::string(base) + "/Faltrino";
        struct stat st {};
        if (::stat(programa.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(programa.c_str(), X_OK) != 0)
            throw std::runtime_error("No se encontró el programa " + programa + ".");
        // Its own process, no shell, not waited for, nothing of this program's console.
        QProcess proceso;
        proceso.setProgram(Q(programa));
        proceso.setStandardInputFile(QProcess::nullDevice());
        proceso.setStandardOutputFile(QProcess::nullDevice());
        proceso.setStandardErrorFile(QProcess::nullDevice());
        if (!proceso.startDetached())
            throw std::runtime_error("No fue posible iniciar el programa " + programa + ".");
        MensajeInformacion(this, "Se actualizaron los turnos correctamente.");
        return true;
    } catch (const std::exception& e) {
        MensajeError(this, std::string("Hubo un problema al actualizar los turnos. ") + e.what());
        return false;
    }
}

}  // namespace brl::sarmesk
