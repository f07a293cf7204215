#include "common/ui/EditNombreBrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/DBGridBrl.h"
#include "common/ui/DataObjectBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/GeneradorCondicionBusqueda.h"
#include "common/ui/HelpBrl.h"
#include "common/ui/IBDataSetBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "common/ui/SelectorBrl.h"
#include "platform/db/Query.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {
constexpr const char* kSinObjeto = "No esta asignado el objeto Brelanto (TbrlDataObject)";

QAction* Item(QMenu* m, const std::string& caption, TbrlSelImgLst16* imgs, int imagen, int help) {
    QAction* a = m->addAction(QString::fromStdString(caption));
    if (imgs && imagen >= 0) a->setIcon(imgs->Icon(imagen));
    a->setProperty("HelpContext", help);
    return a;
}

void Escribe(db::Query* ds, const std::string& campo, const db::Value& v) {
    if (campo.empty()) return;
    if (db::Field* f = ds->FindField(campo)) f->SetValue(v);
}
}  // namespace

TbrlDBEditNombre::TbrlDBEditNombre(QWidget* parent) : QLineEdit(parent) {
    PopupMenuStd = false;
    try {
        FImageList = new TbrlSelImgLst16();
    } catch (...) {
    }
    FBoton = addAction(FImageList ? FImageList->Icon(3) : QIcon(), QLineEdit::TrailingPosition);
    ui::Conecta(FBoton, &QAction::triggered, this, [this] { Buscar(); });
    FPopupMenu = new QMenu(this);
    FmiAbrir = Item(FPopupMenu, "", FImageList, 1, 1050);
    FPopupMenu->setDefaultAction(FmiAbrir);
    FmiNuevo = Item(FPopupMenu, "", FImageList, 2, 1051);
    FmiSep = FPopupMenu->addSeparator();
    FmiMostrarOcultos = Item(FPopupMenu, "&Mostrar ocultos", FImageList, -1, 100700);
    FmiBuscar = Item(FPopupMenu, "", FImageList, 3, 1055);
    FmiQueEsEsto = Item(FPopupMenu, "¿&Qué es esto?", FImageList, 0, 1384);
    ui::Conecta(FmiAbrir, &QAction::triggered, this, [this] { AbrirObjeto(false); });
    ui::Conecta(FmiNuevo, &QAction::triggered, this, [this] { AbrirObjeto(true); });
    ui::Conecta(FmiMostrarOcultos, &QAction::triggered, this, [this] { CambiarFiltro(); });
    ui::Conecta(FmiBuscar, &QAction::triggered, this, [this] { Buscar(); });
    ui::Conecta(FmiQueEsEsto, &QAction::triggered, this, [this] { MuestraAyudaControl(this); });
}

TbrlDBEditNombre::~TbrlDBEditNombre() {
    for (QAction* a : FPopupMenu->actions()) a->disconnect();
    delete FImageList;
}

void TbrlDBEditNombre::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    setText(QString::fromStdString(FLink.Texto()));
}

std::string TbrlDBEditNombre::Tabla() const { return DataObject ? DataObject->NombreTabla() : std::string(); }

void TbrlDBEditNombre::ChecaLookup() const {
    if (!LookupDataSet) throw TbrlException("Error en EditNombre: LookupDataSet no asignado", 0, "TbrlDBEditNombre");
    if (!dynamic_cast<TbrlIBDataSet*>(LookupDataSet))
        throw TbrlException("Error en EditNombre: LookupDataSet no es TbrlIBDataSet", 0, "TbrlDBEditNombre");
}

void TbrlDBEditNombre::Inicializa() {
    ChecaLookup();
    auto* ib = dynamic_cast<TbrlIBDataSet*>(LookupDataSet);
    const std::string n = ib->NombreElemento();
    FmiAbrir->setText(QString::fromStdString("&Abrir " + n));
    FmiNuevo->setText(QString::fromStdString(std::string("&Nuev") + ib->NatChar() + " " + n));
    FmiBuscar->setText(QString::fromStdString("&Buscar " + n));
    if (!DataObject) setContextMenuPolicy(Qt::NoContextMenu);
}

bool TbrlDBEditNombre::RefrescaLookup() {
    ChecaLookup();
    ui::CursorEspera espera;
    try {
        TbrlDADataset& l = *LookupDataSet;
        l.Close();
        db::SqlLines& sql = l.SelectSQL();
        sql.Clear();
        if (!QueryBusqueda.empty()) {
            for (const auto& s : QueryBusqueda) sql.Add(s);
        } else {
            sql.Add("SELECT A.*");
            sql.Add("FROM " + Tabla() + " A");
        }
        sql.Add("WHERE A." + LookupDataField + "=:" + LookupDataField);
        l.Params()[0].SetAsString(text().trimmed().toStdString());
        l.Open();
        l.FetchAll();
        l.First();
        FPermiteOcultar = l.FindField("OCULTO") != nullptr;
        if (FLink.Bounded() && !DataFieldClave.empty()) {
            db::Field* clave = FLink.DataSet->FindField(DataFieldClave);
            if (!clave || !l.Locate(DataFieldClave, clave->AsVariant())) l.First();
        } else if (!FLink.Bounded() && l.RecordCount() > 1 && FieldId != -1) {
            if (!l.Locate(LookupDataFieldId, db::Value(FieldId))) l.First();
        }
        return !l.IsEmpty();
    } catch (const std::exception&) {
        throw TbrlException("No se pudo abrir la tabla " + Tabla(), 0, "TbrlDBEditNombre");
    }
}

bool TbrlDBEditNombre::NombreExiste(bool Msg) {
    const bool hay = RefrescaLookup();
    if (!hay && Msg && DataObject)
        MensajeError(window(), "Para buscar " + DataObject->LosNElementos(osMinuscula, 1) +
                                   " por medio del nombre oprima la tecla F4.");
    return hay;
}

void TbrlDBEditNombre::CambiarFiltro() {
    FmiMostrarOcultos->setIcon(FOcultarElementos && FImageList ? FImageList->Icon(5) : QIcon());
    FOcultarElementos = !FOcultarElementos;
}

void TbrlDBEditNombre::AbrirObjeto(bool EsNuevo) {
    if (!DataObject) return MensajeError(nullptr, kSinObjeto);
    RefrescaLookup();
    DataObject->Abrir(window(), nullptr, LookupDataSet, EsNuevo, true);
}

// Writes name, id and key into the edit and, bound, into the record.
void TbrlDBEditNombre::Asigna(const std::string& Nombre, int Id, const std::string& Clave, bool Nulos) {
    setText(QString::fromStdString(Nombre));
    FieldId = Id;
    FieldClave = Clave;
    if (!FLink.Bounded()) return;
    db::Query* ds = FLink.DataSet;
    if (Nulos) {
        Escribe(ds, FLink.DataField, db::Value());
        Escribe(ds, DataFieldId, db::Value());
        Escribe(ds, DataFieldClave, db::Value());
        return;
    }
    Escribe(ds, FLink.DataField, db::Value(Nombre));
    Escribe(ds, DataFieldId, db::Value(Id));
    if (!DataFieldClave.empty() && EditarCampoClave)
        Escribe(ds, DataFieldClave, Clave.empty() ? db::Value() : db::Value(Clave));
}

void TbrlDBEditNombre::SeleccionaTodo() {
    end(false);
    SimulaTecla(Qt::Key_Home, Qt::ShiftModifier, false, this);
}

void TbrlDBEditNombre::Buscar() {
    FValorBusqueda = text().toStdString();
    if (!DataObject) return MensajeError(nullptr, kSinObjeto);
    if (DataObjectBuscarElemento) {
        bool otro = false;
        if (!DataObjectBuscarElemento->ChecaPermisoAutorizado(
                window(), PermisoBuscarElemento, DataObjectBuscarElemento->NombreElemento(osMayuscula, ocPlural), otro,
                false, false))
            return;
    }
    RefrescaLookup();
    int id = -1;
    std::string clave, nombre;
    const int r = BuscaElementoPorNombre(window(), LookupDataSet, QueryBusqueda, DataObject, LookupDataFieldId,
                                         DataFieldClave, LookupDataField, FValorBusqueda, FiltrosAdicionales, id,
                                         clave, nombre, ImagenesCfg, FPermiteOcultar, FOcultarElementos);
    if (r == 1 && !FNoEditable) {
        if (FLink.Bounded() && !FLink.Editando() && !FLink.Edita()) return;
        Asigna(nombre, id, clave, false);
        if (OnNombreAsignado) OnNombreAsignado();
    }
    SeleccionaTodo();
}

bool TbrlDBEditNombre::EnGrid() const {
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (dynamic_cast<TbrlCustomDBGrid*>(p)) return true;
    return false;
}

bool TbrlDBEditNombre::Sale() {
    if (FNoEditable || isReadOnly()) return true;
    if (FLink.Activo() && !FLink.Editando()) return true;
    const QString t = text().trimmed();
    setText(t);
    if (t.isEmpty()) {
        Asigna("", -1, "", true);
        setText(QString());
        return true;
    }
    if (!RefrescaLookup()) {
        if (EnGrid()) return true;
        if (DataObject)
            MensajeError(window(), "Para buscar " + DataObject->LosNElementos(osMinuscula, 1) +
                                       " por medio del nombre oprima la tecla F4.");
        RegresaFoco(this);
        selectAll();
        return false;
    }
    TbrlDADataset& l = *LookupDataSet;
    const std::string clave = DataFieldClave.empty() ? std::string() : l.FieldByName(DataFieldClave).AsString();
    Asigna(l.FieldByName(LookupDataField).AsString(), l.FieldByName(LookupDataFieldId).AsInteger(), clave, false);
    if (OnNombreAsignado) OnNombreAsignado();
    return true;
}

void TbrlDBEditNombre::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
    ui::Protege(this, [&] { Sale(); });
}

void TbrlDBEditNombre::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F4 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        ui::Protege(this, [&] { Buscar(); });
        return;
    }
    if (isReadOnly() && (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                         e->matches(QKeySequence::Undo)))
        return;
    QLineEdit::keyPressEvent(e);
}

void TbrlDBEditNombre::mouseDoubleClickEvent(QMouseEvent* e) {
    QLineEdit::mouseDoubleClickEvent(e);
    ui::Protege(this, [&] {
        if (PermiteAbrir && DataObject && NombreExiste(false)) AbrirObjeto(false);
    });
}

void TbrlDBEditNombre::PreparaMenu() {
    FValorBusqueda = text().toStdString();
    if (DataObject) {
        FmiAbrir->setEnabled(PermiteAbrir && NombreExiste(false));
        FmiNuevo->setEnabled(PermiteNuevo);
        FmiBuscar->setEnabled(true);
    } else {
        for (QAction* a : {FmiAbrir, FmiNuevo, FmiBuscar}) a->setEnabled(false);
    }
    FmiMostrarOcultos->setVisible(FPermiteOcultar);
}

void TbrlDBEditNombre::contextMenuEvent(QContextMenuEvent* e) {
    if (!ui::Protege(this, [&] { PreparaMenu(); })) return;
    FPopupMenu->popup(e->globalPos());
    SimulaTecla(Qt::Key_Down, Qt::NoModifier, false, FPopupMenu);
}

void TbrlDBEditNombre::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlDBEditNombre::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

// Search dialog

TBusquedaNombreForm::TBusquedaNombreForm(QWidget* owner)
    : QDialog(owner), FGenerador(std::make_unique<TbrlGeneradorCondicionBusqueda>()) {
    setWindowTitle("Buscar elemento por nombre");
    lblNombre = new QLabel("&Nombre:", this);
    edtBuscar = new QLineEdit(this);
    lblNombre->setBuddy(edtBuscar);
    btnBuscar = new QPushButton("&Buscar", this);
    chkbxMayMin = new QCheckBox("&Coincidir mayúsculas y minúsculas", this);
    chkbxWords = new QCheckBox("&Palabras en cualquier posición", this);
    chkbxImg = new QCheckBox("&Mostrar la imagen del elemento", this);
    lblLista = new QLabel(this);
    dbgrdBuscar = new TbrlDBGrid(this);
    dbgrdBuscar->SetNoEditable(true);
    dbgrdBuscar->setFocusPolicy(Qt::StrongFocus);
    btnAceptar = new QPushButton("&Aceptar", this);
    btnCancelar = new QPushButton("Cancelar", this);
    pnlImagenActual = new QWidget(this);
    pnlImagenActual->setAutoFillBackground(true);
    imgImagen = new QLabel(pnlImagenActual);
    imgImagen->setAlignment(Qt::AlignCenter);
    lblNoReg = new QLabel("(No registrada)", pnlImagenActual);
    lblNoReg->setAlignment(Qt::AlignCenter);
    lblNoReg->hide();
    lblImagen = new QLabel(this);
    lblImg = new QLabel("&Tipo de imagen:", this);
    slctrTiposImg = new TbrlSelector(this);
    btnAmpliar = new QPushButton("Amplia&r", this);

    lblNombre->setGeometry(8, 12, 60, 20);
    edtBuscar->setGeometry(70, 10, 321, 22);
    chkbxMayMin->setGeometry(8, 40, 300, 20);
    chkbxWords->setGeometry(8, 60, 300, 20);
    chkbxImg->setGeometry(8, 80, 300, 20);
    lblLista->setGeometry(8, 104, 400, 18);
    dbgrdBuscar->setGeometry(8, 124, 463, 220);
    btnAceptar->setGeometry(310, 354, 75, 25);
    btnCancelar->setGeometry(396, 354, 75, 25);
    btnBuscar->setGeometry(396, 9, 75, 25);
    lblImagen->setGeometry(440, 104, 190, 18);
    pnlImagenActual->setGeometry(440, 124, 190, 150);
    imgImagen->setGeometry(0, 0, 190, 150);
    lblNoReg->setGeometry(0, 0, 190, 150);
    lblImg->setGeometry(440, 280, 190, 18);
    slctrTiposImg->setGeometry(440, 298, 190, 22);
    btnAmpliar->setGeometry(555, 324, 75, 25);
    resize(487, 390);

    ui::Conecta(btnBuscar, &QPushButton::clicked, this, [this] { BuscarElementos(); });
    ui::Conecta(edtBuscar, &QLineEdit::textChanged, this, [this] { btnBuscar->setEnabled(!edtBuscar->text().isEmpty()); });
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(2); });
    ui::Conecta(dbgrdBuscar, &QAbstractItemView::doubleClicked, this, [this] {
        if (btnAceptar->isEnabled()) Aceptar();
    });
    dbgrdBuscar->OnEnterKey = [this] {
        if (btnAceptar->isEnabled()) Aceptar();
    };
    ui::Conecta(chkbxImg, &QCheckBox::toggled, this, [this](bool v) {
        AjustaDisposicion(!v);
        if (v) CargaImagen();
    });
    ui::Conecta(slctrTiposImg, &QComboBox::currentTextChanged, this, [this] { CargaImagen(); });
    ui::Conecta(btnAmpliar, &QPushButton::clicked, this, [this] {
        CargaImagen();
        if (FImagen.isNull()) return;
        TPreviewForm p(this);
        p.setWindowTitle(slctrTiposImg->currentText() + " - " + QString::fromStdString(FNombreEncontrado));
        p.ImagenBrl->setPixmap(QPixmap::fromImage(FImagen));
        p.resize(FImagen.width() + 10, FImagen.height() + 26);
        p.exec();
    });
    AsignaContextosAyuda({{edtBuscar, 1625}, {chkbxMayMin, 1626}, {chkbxWords, 1627}, {dbgrdBuscar, 1628},
                          {btnBuscar, 1629}, {btnAceptar, 1001}, {btnCancelar, 1002}, {chkbxImg, 1633},
                          {pnlImagenActual, 1634}, {lblNoReg, 1634}, {btnAmpliar, 1635}, {slctrTiposImg, 1636}});
    btnBuscar->setEnabled(false);
    btnAceptar->setEnabled(false);
}

TBusquedaNombreForm::~TBusquedaNombreForm() = default;

std::string TBusquedaNombreForm::ClaveOpciones() const {
    // Per user and program: the login name and the system name.
    return "\\" + ValoresProceso().NombreUsuario + "\\" + NombreSistema() + "\\Buscar elemento\\" +
           os::ToUpperText(FTabla);
}

void TBusquedaNombreForm::AjustaDisposicion(bool SinImagen) {
    edtBuscar->resize(SinImagen ? 321 : 289, edtBuscar->height());
    btnBuscar->move(SinImagen ? 396 : 356, btnBuscar->y());
    dbgrdBuscar->resize(SinImagen ? 463 : 421, dbgrdBuscar->height());
    btnAceptar->move(SinImagen ? 310 : 270, btnAceptar->y());
    btnCancelar->move(SinImagen ? 396 : 356, btnCancelar->y());
    for (QWidget* w : {static_cast<QWidget*>(pnlImagenActual), static_cast<QWidget*>(lblImg),
                       static_cast<QWidget*>(slctrTiposImg), static_cast<QWidget*>(btnAmpliar),
                       static_cast<QWidget*>(lblImagen)})
        w->setVisible(!SinImagen);
    resize(SinImagen ? 487 : 640, height());
    Columnas.clear();
    if (!FCampoClave.empty()) {
        Columnas.push_back(FCampoNombre + "\t" + (SinImagen ? "58" : "51") + "\tNombre");
        Columnas.push_back(FCampoClave + "\t14\tClave");
    } else {
        Columnas.push_back(FCampoNombre + "\t" + (SinImagen ? "73" : "66") + "\tNombre");
    }
}

void TBusquedaNombreForm::PreparaBusqueda() {
    ui::CursorEspera espera;
    chkbxImg->setVisible(!FImagenesCfg.empty());
    chkbxImg->setChecked(false);
    TbrlRegistry* reg = RegistryConfig;
    if (reg && reg->OpenKey(ClaveOpciones(), false)) {
        chkbxMayMin->setChecked(reg->ReadString("MayMin") == "1");
        chkbxWords->setChecked(reg->ReadString("Pos") == "1");
        if (chkbxImg->isVisible() || !FImagenesCfg.empty()) chkbxImg->setChecked(reg->ReadString("Img") == "1");
        FTipoImg = reg->ReadString("TipoImg");
    }
    AjustaDisposicion(!chkbxImg->isChecked());
    if (!FImagenesCfg.empty()) {
        std::vector<std::string> partes;
        Separa(FImagenesCfg, ";", partes);
        if (partes.size() != 2)
            throw TbrlException("BusquedaClaveForm: Error en la definición de imágenes del objeto.", 0,
                                "TBusquedaNombreForm");
        FObjetoImg = partes[0];
        FObjetoClaveImg = partes[1];
        dtstImg = std::make_unique<TbrlDADataset>();
        dtstImg->SetDatabase(FDataSet->GetDatabase());
        dtstImg->SetTransaction(FDataSet->GetTransaction());
        dtstImg->SelectSQL().Add("SELECT IMAGEN FROM IMAGENES_" + FObjetoImg);
        dtstImg->SelectSQL().Add("WHERE (ROL_IMAGEN_" + FObjetoClaveImg + "_ID = :ROL_ID)");
        dtstImg->SelectSQL().Add(" AND (" + FCampoId + " = :ELEM_ID)");
        dtstTiposImg = std::make_unique<TbrlDADataset>();
        dtstTiposImg->SetDatabase(FDataSet->GetDatabase());
        dtstTiposImg->SetTransaction(FDataSet->GetTransaction());
        dtstTiposImg->SelectSQL().Add("SELECT * FROM ROLES_IMAGENES_" + FObjetoImg);
        dtstTiposImg->SelectSQL().Add("ORDER BY NOMBRE");
        dtstTiposImg->Open();
        dtstTiposImg->FetchAll();
        bool hay = !FTipoImg.empty() && dtstTiposImg->Locate("NOMBRE", db::Value(FTipoImg));
        if (!hay) dtstTiposImg->Locate("ES_PPAL", db::Value("S"));
        const std::string nombre = dtstTiposImg->IsEmpty() ? "" : dtstTiposImg->FieldByName("NOMBRE").AsString();
        slctrTiposImg->LookupTable = dtstTiposImg.get();
        slctrTiposImg->LookupField = "NOMBRE";
        slctrTiposImg->Selected = {"NOMBRE\t20\tNombre"};
        slctrTiposImg->Recarga();
        slctrTiposImg->setEditText(QString::fromStdString(nombre));
        slctrTiposImg->SetNoEditable(dtstTiposImg->RecordCount() < 2);
    }
    FGenerador->SetTransaction(FDataSet->GetTransaction());
    FGenerador->SetCampoCharset(FCampoNombre);
    FGenerador->SetTablaCharset(FTabla);
    FDataSet->Close();
    db::SqlLines& sql = FDataSet->SelectSQL();
    sql.Clear();
    if (!FQueryBusqueda.empty())
        for (const auto& s : FQueryBusqueda) sql.Add(s);
    else
        sql.Add("SELECT A." + FCampoId + ", A." + FCampoNombre + " FROM " + FTabla + " A");
    sql.Add("WHERE A." + FCampoNombre);
    sql.Add("LIKE '#$@%'");
    if (!FFiltrosAdicionales.empty()) {
        std::string f;
        for (const auto& s : FFiltrosAdicionales) f += (f.empty() ? "" : " ") + s;
        sql.Add("AND " + f);
    }
    if (FPermiteOcultarElem && FOcultarElementos) sql.Add("AND A.OCULTO = 'N'");
    sql.Add("ORDER BY A." + FCampoNombre);
    FDataSet->Open();
    std::vector<std::string> campos;
    for (const auto& c : Columnas) campos.push_back(c.substr(0, c.find('\t')));
    dbgrdBuscar->SetDataSet(FDataSet, campos);
    edtBuscar->setText(QString::fromStdString(FValor));
    FEntrada = true;
    ActualizaAceptar();
}

void TBusquedaNombreForm::BuscarElementos() {
    ui::CursorEspera espera;
    const bool pos = chkbxWords->isChecked();
    const bool may = chkbxMayMin->isChecked();
    const std::string texto = edtBuscar->text().toStdString();
    FDataSet->Close();
    db::SqlLines& sql = FDataSet->SelectSQL();
    sql.Clear();
    if (!FQueryBusqueda.empty())
        for (const auto& s : FQueryBusqueda) sql.Add(s);
    else
        sql.Add("SELECT A.* FROM " + FTabla + " A");
    std::vector<std::string> valores;
    if (FGenerador->TieneCharset()) {
        // The database builds the accent-aware condition; the text stays a quoted literal.
        sql.Add("WHERE (" + FGenerador->GetCondicionBusqueda(FCampoNombre, may ? "S" : "N", pos ? "S" : "N", texto) +
                ")");
    } else {
        // LIKE conditions whose patterns are parameters.
        const std::string col = may ? "A." + FCampoNombre : "UPPER(A." + FCampoNombre + ")";
        std::vector<std::string> palabras = TbrlGeneradorCondicionBusqueda::Palabras(texto, pos);
        if (palabras.empty()) palabras.push_back("");
        for (size_t i = 0; i < palabras.size(); ++i) {
            std::string p = may ? palabras[i] : os::ToUpperText(palabras[i]);
            valores.push_back(pos ? "%" + p + "%" : p + "%");
            sql.Add((i == 0 ? "WHERE " : "  AND ") + col + " LIKE :BUSQUEDA" + std::to_string(i + 1));
        }
    }
    if (!FFiltrosAdicionales.empty()) {
        std::string f;
        for (const auto& s : FFiltrosAdicionales) f += (f.empty() ? "" : " ") + s;
        sql.Add("AND " + f);
    }
    if (FPermiteOcultarElem && FOcultarElementos) sql.Add("AND A.OCULTO = 'N'");
    sql.Add("ORDER BY A." + FCampoNombre);
    for (size_t i = 0; i < valores.size(); ++i)
        FDataSet->ParamByName("BUSQUEDA" + std::to_string(i + 1)).SetAsString(valores[i]);
    FDataSet->Open();
    FDataSet->First();
    dbgrdBuscar->Recarga();
    ui::CursorNormal();
    edtBuscar->setFocus();
    edtBuscar->selectAll();
    if (!FDataSet->IsEmpty()) dbgrdBuscar->setFocus();
    ActualizaAceptar();
    CargaImagen();
}

void TBusquedaNombreForm::ActualizaAceptar() { btnAceptar->setEnabled(FDataSet && FDataSet->Active() && !FDataSet->IsEmpty()); }

void TBusquedaNombreForm::Aceptar() {
    if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty()) return;
    FIdEncontrado = FDataSet->FieldByName(FCampoId).AsInteger();
    FNombreEncontrado = FDataSet->FieldByName(FCampoNombre).AsString();
    FClaveEncontrada = FCampoClave.empty() || !FDataSet->FindField(FCampoClave)
                           ? std::string()
                           : FDataSet->FieldByName(FCampoClave).AsString();
    done(1);
}

void TBusquedaNombreForm::CargaImagen() {
    if (!chkbxImg->isVisible() || !chkbxImg->isChecked() || !dtstImg || !dtstTiposImg) return;
    imgImagen->clear();
    lblNoReg->hide();
    FImagen = QImage();
    btnAmpliar->setEnabled(false);
    if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty()) return;
    ui::CursorEspera espera;
    if (!dtstTiposImg->Locate("NOMBRE", db::Value(slctrTiposImg->currentText().toStdString()))) return;
    dtstImg->Close();
    dtstImg->ParamByName("ROL_ID").SetValue(dtstTiposImg->FieldByName("ROL_IMAGEN_" + FObjetoClaveImg + "_ID").AsVariant());
    dtstImg->ParamByName("ELEM_ID").SetValue(FDataSet->FieldByName(FCampoId).AsVariant());
    dtstImg->Open();
    if (dtstImg->IsEmpty()) {
        lblNoReg->show();
        return;
    }
    const std::string bytes = dtstImg->FieldByName("IMAGEN").RawBytes();
    if (bytes.empty() || !FImagen.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        return;
    QPixmap p = QPixmap::fromImage(FImagen);
    if (p.width() > imgImagen->width() || p.height() > imgImagen->height())
        p = p.scaled(imgImagen->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    imgImagen->setPixmap(p);
    btnAmpliar->setEnabled(true);
}

void TBusquedaNombreForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!edtBuscar->text().isEmpty()) ui::Protege(this, [&] { BuscarElementos(); });
    edtBuscar->setFocus();
    if (FEntrada) {
        edtBuscar->deselect();
        edtBuscar->end(false);
        FEntrada = false;
    }
}

int BuscaElementoPorNombre(QWidget* AOwner, TbrlDADataset* ADataSet, const std::vector<std::string>& AQueryBusqueda,
                           TbrlDataObject* ADataObject, const std::string& ACampoId, const std::string& ACampoClave,
                           const std::string& ACampoNombre, const std::string& AValor,
                           const std::vector<std::string>& AFiltrosAdicionales, int& AIdEncontrado,
                           std::string& AClaveEncontrada, std::string& ANombreEncontrado,
                           const std::string& AImagenesCfg, bool APermiteOcultarElem, bool AOcultarElementos) {
    TBusquedaNombreForm f(AOwner);
    int r = 0;
    try {
        if (ADataObject) {
            f.setWindowTitle(QString::fromStdString("Buscar " + ADataObject->NombreElemento(osMinuscula, ocSingular) +
                                                    " por nombre"));
            f.lblLista->setText(QString::fromStdString(
                "&Lista de " + ADataObject->NombreElemento(osMinuscula, ocPlural) +
                (ADataObject->Naturaleza() == onFemenino ? " encontradas:" : " encontrados:")));
            f.chkbxImg->setText(QString::fromStdString("&Mostrar la imagen " + ADataObject->DelElemento(ocSingular)));
            f.lblImagen->setText(QString::fromStdString("Imagen " + ADataObject->DelElemento(ocSingular) + ":"));
            f.FTabla = ADataObject->NombreTabla();
        }
        f.FDataSet = ADataSet;
        f.FDataObject = ADataObject;
        f.FCampoId = ACampoId;
        f.FCampoClave = ACampoClave;
        f.FCampoNombre = ACampoNombre;
        f.FValor = AValor;
        f.FQueryBusqueda = AQueryBusqueda;
        f.FFiltrosAdicionales = AFiltrosAdicionales;
        f.FImagenesCfg = AImagenesCfg;
        f.FPermiteOcultarElem = APermiteOcultarElem;
        f.FOcultarElementos = AOcultarElementos;
        f.PreparaBusqueda();
        r = f.exec();
        if (r == 1) {
            if (TbrlRegistry* reg = RegistryConfig; reg && reg->OpenKey(f.ClaveOpcionesPublica(), true)) {
                reg->WriteString("MayMin", f.chkbxMayMin->isChecked() ? "1" : "0", true);
                reg->WriteString("Pos", f.chkbxWords->isChecked() ? "1" : "0", true);
                if (!AImagenesCfg.empty()) {
                    reg->WriteString("Img", f.chkbxImg->isChecked() ? "1" : "0", true);
                    reg->WriteString("TipoImg", f.slctrTiposImg->currentText().toStdString(), true);
                }
            }
            AIdEncontrado = f.FIdEncontrado;
            ANombreEncontrado = f.FNombreEncontrado;
            AClaveEncontrada = f.FClaveEncontrada;
        }
    } catch (...) {
        if (ADataSet) ADataSet->Close();
        throw;
    }
    if (ADataSet) ADataSet->Close();
    return r;
}

// Preview

TPreviewForm::TPreviewForm(QWidget* owner) : QDialog(owner) {
    setWindowFlag(Qt::Tool, true);
    auto* panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    ImagenBrl = new QLabel(panel);
    ImagenBrl->setAlignment(Qt::AlignCenter);
    ImagenBrl->setScaledContents(true);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(panel);
    auto* lp = new QVBoxLayout(panel);
    lp->addWidget(ImagenBrl);
}

void TPreviewForm::AjustaAlEscritorio() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    QRect a = s->availableGeometry();
    if (a.isEmpty()) a = s->geometry();
    TopDesktop = a.top();
    LeftDesktop = a.left();
    HeightDesktop = a.height();
    WidthDesktop = a.width();
    QRect g = frameGeometry();
    if (g.height() > a.height()) resize(width(), a.height());
    if (g.width() > a.width()) resize(a.width(), height());
    g = frameGeometry();
    int x = std::max(g.left(), a.left()), y = std::max(g.top(), a.top());
    if (x + g.width() > a.right() + 1) x = a.right() + 1 - g.width();
    if (y + g.height() > a.bottom() + 1) y = a.bottom() + 1 - g.height();
    move(x, y);
}

void TPreviewForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    QTimer::singleShot(10, this, ui::Seguro(this, [this] { AjustaAlEscritorio(); }));
}

}  // namespace brl
