#include "payrolllib/correo/DlgAdjuntarArchivosEmail.h"

#include <filesystem>

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/memtable/MemTable.h"
#include "platform/ui/DatasetModels.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {

TMuestraAdjuntar gMuestra;

class ModeloArchivos : public ui::MemTableModel {
public:
    using ui::MemTableModel::MemTableModel;
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section == 0) return QString("Archivo");
        return ui::MemTableModel::headerData(section, o, role);
    }
};

std::vector<std::string> PideArchivosDialogo(QWidget* owner) {
    QFileDialog d(owner, "Adjuntar archivos");
    d.setFileMode(QFileDialog::ExistingFiles);
    d.setNameFilters({"Todos los archivos (*)"});
    d.setDirectory(QDir::homePath());
    d.setOption(QFileDialog::ReadOnly, false);
    std::vector<std::string> r;
    if (d.exec() == QDialog::Accepted)
        for (const QString& f : d.selectedFiles()) r.push_back(f.toStdString());
    return r;
}

}  // namespace

void SetMuestraAdjuntar(TMuestraAdjuntar Muestra) { gMuestra = std::move(Muestra); }

TAdjuntarArchivosEmailForm::TAdjuntarArchivosEmailForm(QWidget* AOwner) : QDialog(AOwner) {
    setWindowTitle("Adjuntar archivos");
    resize(420, 300);
    PideArchivos = PideArchivosDialogo;
    auto* l = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    grdArchivosAdjuntos = new QTableView(this);
    grdArchivosAdjuntos->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdArchivosAdjuntos->setSelectionMode(QAbstractItemView::SingleSelection);
    grdArchivosAdjuntos->horizontalHeader()->setStretchLastSection(true);
    grdArchivosAdjuntos->verticalHeader()->setVisible(false);
    grdArchivosAdjuntos->setContextMenuPolicy(Qt::CustomContextMenu);
    fila->addWidget(grdArchivosAdjuntos, 1);
    auto* botones = new QVBoxLayout;
    btnAgregar = new QPushButton("Agr&egar", this);
    btnEliminar = new QPushButton("E&liminar", this);
    botones->addWidget(btnAgregar);
    botones->addWidget(btnEliminar);
    botones->addStretch();
    fila->addLayout(botones);
    l->addLayout(fila);
    lblTotales = new QLabel("0 archivos", this);
    l->addWidget(lblTotales);
    auto* pie = new QHBoxLayout;
    pie->addStretch();
    btnAceptar = new QPushButton("&Aceptar", this);
    btnCancelar = new QPushButton("Cancelar", this);
    btnAceptar->setDefault(true);
    pie->addWidget(btnAceptar);
    pie->addWidget(btnCancelar);
    l->addLayout(pie);
    ui::Conecta(btnAgregar, &QPushButton::clicked, this, [this] { btnAgregarClick(); });
    ui::Conecta(btnEliminar, &QPushButton::clicked, this, [this] { btnEliminarClick(); });
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { actnAceptarExecute(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { btnCancelarClick(); });
    ui::Conecta(grdArchivosAdjuntos, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu m(this);
        m.addAction("E&liminar renglón", this, ui::Seguro(this, [this] { btnEliminarClick(); }));
        m.exec(grdArchivosAdjuntos->viewport()->mapToGlobal(p));
    });
}

TAdjuntarArchivosEmailForm::~TAdjuntarArchivosEmailForm() {
    grdArchivosAdjuntos->setModel(nullptr);
}

void TAdjuntarArchivosEmailForm::SetDataSource(memtable::MemTable* Tabla) {
    FDtstArchivos = Tabla;
    grdArchivosAdjuntos->setModel(nullptr);
    FModelo.reset();
    if (Tabla) {
        FModelo = std::make_unique<ModeloArchivos>(*Tabla, std::vector<std::string>{"ARCHIVO"});
        grdArchivosAdjuntos->setModel(FModelo.get());
    }
    AjustaLeyendaTotales();
}

void TAdjuntarArchivosEmailForm::Recarga() {
    if (FModelo) FModelo->Recarga();
    AjustaLeyendaTotales();
}

void TAdjuntarArchivosEmailForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    grdArchivosAdjuntos->setFocus();
}

void TAdjuntarArchivosEmailForm::GeneraLeyenda(std::string& Texto) const {
    Texto.clear();
    if (!FDtstArchivos || !FDtstArchivos->Active()) return;
    auto marca = FDtstArchivos->GetBookmark();
    bool primero = true;
    for (FDtstArchivos->First(); !FDtstArchivos->Eof(); FDtstArchivos->Next()) {
        if (!primero) Texto += "; ";
        Texto += FDtstArchivos->FieldByName("ARCHIVO").AsString();
        primero = false;
    }
    if (marca) FDtstArchivos->GotoBookmark(marca);
}

void TAdjuntarArchivosEmailForm::AjustaLeyendaTotales() {
    int n = FDtstArchivos && FDtstArchivos->Active() ? FDtstArchivos->RecordCount() : 0;
    lblTotales->setText(QString::number(n) + (n == 1 ? " archivo" : " archivos"));
}

void TAdjuntarArchivosEmailForm::ConcluyeDetalle(memtable::MemTable& Tabla) {
    if (Tabla.State() == memtable::DataSetState::Edit || Tabla.State() == memtable::DataSetState::Insert) {
        FIgnorarValidacionRenglon = true;
        try {
            Tabla.Post();
        } catch (...) {
            FIgnorarValidacionRenglon = false;
            throw;
        }
        FIgnorarValidacionRenglon = false;
    }
}

void TAdjuntarArchivosEmailForm::btnAgregarClick() {
    if (FDtstArchivos && PideArchivos) {
        for (const std::string& ruta : PideArchivos(this)) {
            FDtstArchivos->Append();
            FDtstArchivos->FieldByName("ARCHIVO").SetAsString(std::filesystem::path(ruta).filename().string());
            FDtstArchivos->FieldByName("PATH").SetAsString(ruta);
            FDtstArchivos->Post();
        }
    }
    Recarga();
}

void TAdjuntarArchivosEmailForm::btnEliminarClick() {
    if (!FDtstArchivos || !FDtstArchivos->Active() || FDtstArchivos->IsEmpty()) return;
    QModelIndex i = grdArchivosAdjuntos->currentIndex();
    if (i.isValid()) FDtstArchivos->SetRecNo(i.row() + 1);
    FDtstArchivos->Delete();
    Recarga();
}

void TAdjuntarArchivosEmailForm::actnAceptarExecute() {
    FAceptado = true;
    done(1);
}

void TAdjuntarArchivosEmailForm::btnCancelarClick() { done(2); }

void TAdjuntarArchivosEmailForm::done(int r) {
    if (FDtstArchivos) ConcluyeDetalle(*FDtstArchivos);
    if (r == 1 && FAceptado) {
        if (FDtstArchivos && FDtstArchivos->TransactionLevel() > 0) FDtstArchivos->Commit();
    } else {
        r = 2;
    }
    FAceptado = false;
    QDialog::done(r);
}

int EjecutaAdjuntarArchivos(QWidget* AOwner, memtable::MemTable& Tabla, std::string& Texto) {
    TAdjuntarArchivosEmailForm f(AOwner);
    if (!Tabla.Active()) Tabla.Open();
    f.SetDataSource(&Tabla);
    int nivel = Tabla.TransactionLevel();
    Tabla.StartTransaction();
    int r = gMuestra ? gMuestra(f) : f.exec();
    if (r != 1) r = 2;
    while (Tabla.TransactionLevel() > nivel) Tabla.Rollback();
    f.GeneraLeyenda(Texto);
    f.SetDataSource(nullptr);
    return r;
}

}  // namespace brl
