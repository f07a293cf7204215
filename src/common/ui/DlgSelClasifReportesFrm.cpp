#include "common/ui/DlgSelClasifReportesFrm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/memtable/MemTable.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {

constexpr int kMaxRenglones = 3;

std::string Texto(memtable::MemTable& t, const char* campo) {
    memtable::Field* f = t.FindField(campo);
    return f && !f->IsNull() ? f->AsString() : std::string();
}

int Entero(memtable::MemTable& t, const char* campo) {
    memtable::Field* f = t.FindField(campo);
    return f && !f->IsNull() ? f->AsInteger() : -1;
}

memtable::Value ValorId(int id) { return id < 0 ? memtable::Value() : memtable::Value(id); }
memtable::Value ValorTexto(const std::string& s) { return s.empty() ? memtable::Value() : memtable::Value(s); }

}  // namespace

TSelClasifReportesForm::TSelClasifReportesForm(TbrlDADatabase& company, QWidget* owner)
    : QDialog(owner), FCompany(company) {
    setObjectName(QStringLiteral("SelClasifReportesForm"));
    lblGridClasificadores = new QLabel(QStringLiteral("&Clasificadores"), this);
    grdClasificadores = new QTableWidget(0, 2, this);
    grdClasificadores->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdClasificadores->setSelectionMode(QAbstractItemView::SingleSelection);
    grdClasificadores->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdClasificadores->verticalHeader()->hide();
    grdClasificadores->horizontalHeader()->setStretchLastSection(true);
    grdClasificadores->setContextMenuPolicy(Qt::CustomContextMenu);
    lblGridClasificadores->setBuddy(grdClasificadores);
    slctrClasificador = new QComboBox(this);
    slctrClasificador->setObjectName(QStringLiteral("slctrClasificador"));
    slctrValor = new QComboBox(this);
    slctrValor->setObjectName(QStringLiteral("slctrValor"));
    btnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    btnAceptar->setDefault(true);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    ppmClasificadores = new QMenu(this);
    mniInsertar = ppmClasificadores->addAction(QStringLiteral("&Insertar renglón"));
    mniEliminar = ppmClasificadores->addAction(QStringLiteral("&Eliminar renglón"));

    auto* g = new QGridLayout(this);
    g->addWidget(lblGridClasificadores, 0, 0, 1, 4);
    g->addWidget(grdClasificadores, 1, 0, 1, 4);
    g->addWidget(slctrClasificador, 2, 0, 1, 2);
    g->addWidget(slctrValor, 2, 2, 1, 2);
    g->addWidget(btnAceptar, 3, 2);
    g->addWidget(btnCancelar, 3, 3);

    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { actnAceptar(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { reject(); });
    ui::Conecta(mniInsertar, &QAction::triggered, this, [this] { InsertaRenglon(); });
    ui::Conecta(mniEliminar, &QAction::triggered, this, [this] { EliminaRenglon(); });
    ui::Conecta(grdClasificadores, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        mniEliminar->setEnabled(FActual >= 0);
        ppmClasificadores->popup(grdClasificadores->viewport()->mapToGlobal(p));
    });
    ui::Conecta(grdClasificadores, &QTableWidget::currentCellChanged, this, [this](int fila, int, int anterior, int) {
        if (fila == anterior || fila < 0) return;
        if (!Posiciona(fila)) grdClasificadores->setCurrentCell(anterior, 0);
    });
    ui::Conecta(slctrClasificador, &QComboBox::activated, this,
                [this](int) { SetClasificador(slctrClasificador->currentText().toStdString()); });
    ui::Conecta(slctrValor, &QComboBox::activated, this, [this](int) { SetValor(slctrValor->currentText().toStdString()); });
}

TSelClasifReportesForm::~TSelClasifReportesForm() {
    try {
        if (FTransaccion && FDtstClasificadores) FDtstClasificadores->Rollback();
    } catch (const std::exception&) {
    }
}

std::string TSelClasifReportesForm::GetNombreTipoClasificador(const std::string& tipo) {
    if (tipo == "A") return "artículos";
    if (tipo == "C") return "clientes";
    if (tipo == "E") return "empleados";
    if (tipo == "P") return "proveedores";
    return "";
}

void TSelClasifReportesForm::Inicializa() {
    TbrlDATransaction trnsLocal;
    trnsLocal.SetDefaultDatabase(&FCompany);
    trnsLocal.TRParams() = {"read_committed", "rec_version", "nowait"};
    TbrlDAQuery q;
    q.SetTransaction(&trnsLocal);
    q.SQL().SetText(
        "SELECT CLASIFICADOR_ID, NOMBRE\nFROM CLASIFICADORES_CAT\nWHERE TIPO_OBJETO = :TIPO_CLASIFICADOR\nORDER BY NOMBRE");
    q.ParamByName("TIPO_CLASIFICADOR").SetValue(db::Value(FTipoClasificador));
    FClasificadores.clear();
    slctrClasificador->clear();
    for (q.Open(); !q.Eof(); q.Next()) {
        FClasificadores.push_back({q.FieldByName("CLASIFICADOR_ID").AsInteger(), q.FieldByName("NOMBRE").AsString()});
        slctrClasificador->addItem(QString::fromStdString(FClasificadores.back().nombre));
    }
    q.Close();
    if (trnsLocal.Active()) trnsLocal.Rollback();

    FRenglones.clear();
    auto& t = *FDtstClasificadores;
    for (t.First(); !t.Eof(); t.Next()) {
        Renglon r;
        r.clasificadorId = Entero(t, "CLASIFICADOR_ID");
        r.clasificador = Texto(t, "NOMBRE_CLASIFICADOR");
        r.valorId = Entero(t, "VALOR_CLASIF_ID");
        r.valor = Texto(t, "NOMBRE_VALOR");
        r.nuevo = false;
        FRenglones.push_back(r);
    }
    t.StartTransaction();
    FTransaccion = true;

    if (FSolicitaValor) {
        grdClasificadores->setColumnCount(2);
        grdClasificadores->setHorizontalHeaderLabels({QStringLiteral("Clasificador"), QStringLiteral("Valor")});
        const int w = fontMetrics().horizontalAdvance(QLatin1Char('0'));
        grdClasificadores->setColumnWidth(0, 35 * w);
        grdClasificadores->setColumnWidth(1, 25 * w);
        setWindowTitle(QString::fromStdString("Clasificadores de " + GetNombreTipoClasificador(FTipoClasificador)));
        resize(520, 200);
    } else {
        grdClasificadores->setColumnCount(1);
        grdClasificadores->setHorizontalHeaderLabels({QStringLiteral("Clasificador")});
        grdClasificadores->setColumnWidth(0, 47 * fontMetrics().horizontalAdvance(QLatin1Char('0')));
        slctrValor->hide();
        setWindowTitle(QStringLiteral("Orden del reporte"));
        resize(312, 126 + 60);
    }
    MuestraRenglones();
    if (!FRenglones.empty()) Posiciona(0);
    grdClasificadores->setFocus();
}

void TSelClasifReportesForm::MuestraRenglones() {
    QSignalBlocker b(grdClasificadores);
    grdClasificadores->setRowCount(static_cast<int>(FRenglones.size()));
    for (int i = 0; i < static_cast<int>(FRenglones.size()); ++i) {
        grdClasificadores->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(FRenglones[i].clasificador)));
        if (FSolicitaValor)
            grdClasificadores->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(FRenglones[i].valor)));
    }
    if (FActual >= 0) grdClasificadores->setCurrentCell(FActual, 0);
}

int TSelClasifReportesForm::IdClasificador(const std::string& nombre) const {
    for (const auto& c : FClasificadores)
        if (c.nombre == nombre) return c.id;
    return -1;
}

void TSelClasifReportesForm::CargaValores(int clasificadorId) {
    FValores.clear();
    slctrValor->clear();
    if (clasificadorId < 0 || !FSolicitaValor) return;
    TbrlDATransaction trnsLocal;
    trnsLocal.SetDefaultDatabase(&FCompany);
    trnsLocal.TRParams() = {"read_committed", "rec_version", "nowait"};
    TbrlDAQuery q;
    q.SetTransaction(&trnsLocal);
    q.SQL().SetText(
        "SELECT \n  VALOR_CLASIF_ID,  \n  VALOR,\n  POSICION\nFROM CLASIFICADORES_CAT_VALORES\nWHERE CLASIFICADOR_ID = "
        ":CLASIFICADOR_ID\nORDER BY POSICION");
    q.ParamByName("CLASIFICADOR_ID").SetValue(db::Value(clasificadorId));
    int ancho = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        FValores.emplace_back(q.FieldByName("VALOR_CLASIF_ID").AsInteger(), q.FieldByName("VALOR").AsString());
        slctrValor->addItem(QString::fromStdString(FValores.back().second));
        ancho = std::max(ancho, slctrValor->fontMetrics().horizontalAdvance(QString::fromStdString(FValores.back().second)));
    }
    q.Close();
    if (trnsLocal.Active()) trnsLocal.Rollback();
    // The drop-down fits the widest value, never narrower than the selector.
    ancho += 8;
    if (static_cast<int>(FValores.size()) > slctrValor->maxVisibleItems())
        ancho += slctrValor->view()->verticalScrollBar()->sizeHint().width();
    slctrValor->view()->setMinimumWidth(std::max(ancho, slctrValor->width()));
}

std::vector<std::string> TSelClasifReportesForm::ValoresOfrecidos() const {
    std::vector<std::string> v;
    for (const auto& p : FValores) v.push_back(p.second);
    return v;
}

bool TSelClasifReportesForm::Posiciona(int renglon) {
    if (renglon == FActual) return true;
    if (!ConcluyeDetalle()) return false;
    if (renglon < 0 || renglon >= static_cast<int>(FRenglones.size())) return false;
    FActual = renglon;
    const Renglon& r = FRenglones[static_cast<std::size_t>(renglon)];
    // With values, an existing row keeps its classifier; only its value changes.
    slctrClasificador->setEnabled(!(FSolicitaValor && !r.nuevo));
    slctrClasificador->setCurrentIndex(slctrClasificador->findText(QString::fromStdString(r.clasificador)));
    CargaValores(r.clasificadorId >= 0 ? r.clasificadorId : IdClasificador(r.clasificador));
    slctrValor->setCurrentIndex(slctrValor->findText(QString::fromStdString(r.valor)));
    QSignalBlocker b(grdClasificadores);
    grdClasificadores->setCurrentCell(renglon, 0);
    return true;
}

bool TSelClasifReportesForm::InsertaRenglon() {
    if (!ConcluyeDetalle()) return false;
    const int n = static_cast<int>(FRenglones.size());
    if (n >= kMaxRenglones || (!FSolicitaValor && n >= FNumNiveles)) {
        btnAceptar->setFocus();
        return false;
    }
    FRenglones.push_back(Renglon());
    FActual = n;
    slctrClasificador->setEnabled(true);
    slctrClasificador->setCurrentIndex(-1);
    CargaValores(-1);
    MuestraRenglones();
    return true;
}

void TSelClasifReportesForm::EliminaRenglon() {
    if (FActual < 0) return;
    Renglon& r = FRenglones[static_cast<std::size_t>(FActual)];
    if (!r.nuevo) {
        // The caller's rows are in the grid's order.
        auto& t = *FDtstClasificadores;
        int pos = 0;
        for (int i = 0; i < FActual; ++i)
            if (!FRenglones[static_cast<std::size_t>(i)].nuevo) ++pos;
        t.First();
        t.MoveBy(pos);
        t.Delete();
    }
    FRenglones.erase(FRenglones.begin() + FActual);
    FActual = -1;
    MuestraRenglones();
    slctrClasificador->setEnabled(true);
    if (!FRenglones.empty()) Posiciona(0);
}

void TSelClasifReportesForm::SetClasificador(const std::string& nombre) {
    if (FActual < 0 && !InsertaRenglon()) return;
    Renglon& r = FRenglones[static_cast<std::size_t>(FActual)];
    if (FSolicitaValor && !r.nuevo) return;  // read-only for an existing row
    if (nombre != r.clasificador) {
        r.valor.clear();
        r.valorId = -1;
        r.clasificador = nombre;
        r.clasificadorId = IdClasificador(nombre);
        r.pendiente = true;
        CargaValores(r.clasificadorId);
    }
    slctrClasificador->setCurrentText(QString::fromStdString(nombre));
    slctrValor->setCurrentIndex(slctrValor->findText(QString::fromStdString(r.valor)));
    MuestraRenglones();
}

void TSelClasifReportesForm::SetValor(const std::string& valor) {
    if (FActual < 0) return;
    FRenglones[static_cast<std::size_t>(FActual)].valor = valor;
    FRenglones[static_cast<std::size_t>(FActual)].pendiente = true;
    slctrValor->setCurrentIndex(slctrValor->findText(QString::fromStdString(valor)));
    MuestraRenglones();
}

bool TSelClasifReportesForm::ConcluyeDetalle() {
    if (FActual < 0) return true;
    Renglon& r = FRenglones[static_cast<std::size_t>(FActual)];
    if (!r.nuevo && !r.pendiente) return true;
    if (r.clasificador.empty() && r.valor.empty()) {
        if (r.nuevo) {
            FRenglones.erase(FRenglones.begin() + FActual);
            FActual = -1;
            MuestraRenglones();
        }
        return true;
    }
    r.clasificadorId = IdClasificador(r.clasificador);
    if (FSolicitaValor) {
        r.valorId = -1;
        for (const auto& [id, v] : FValores)
            if (v == r.valor) r.valorId = id;
        if (r.valor.find_first_not_of(' ') == std::string::npos || r.valorId < 0) {
            MensajeError(this, "El valor del clasificador no ha sido indicado.\rIndíquelo antes de continuar.");
            grdClasificadores->setFocus();
            return false;
        }
    }
    auto& t = *FDtstClasificadores;
    try {
        if (r.nuevo) {
            t.Append();
        } else {
            int pos = 0;
            for (int i = 0; i < FActual; ++i)
                if (!FRenglones[static_cast<std::size_t>(i)].nuevo) ++pos;
            t.First();
            t.MoveBy(pos);
            t.Edit();
        }
        t.FieldByName("CLASIFICADOR_ID").SetValue(ValorId(r.clasificadorId));
        t.FieldByName("NOMBRE_CLASIFICADOR").SetValue(ValorTexto(r.clasificador));
        if (FSolicitaValor) {
            t.FieldByName("VALOR_CLASIF_ID").SetValue(ValorId(r.valorId));
            t.FieldByName("NOMBRE_VALOR").SetValue(ValorTexto(r.valor));
        }
        t.Post();
    } catch (const memtable::MemTableError&) {
        t.Cancel();
        MensajeError(this, "Este clasificador ya se encuentra registrado.");
        grdClasificadores->setFocus();
        return false;
    }
    r.nuevo = false;
    r.pendiente = false;
    return true;
}

std::string TSelClasifReportesForm::GeneraLeyenda() const {
    auto& t = *FDtstClasificadores;
    if (t.IsEmpty()) return "<Seleccione los clasificadores>";
    std::string s;
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.RecNo() > 1) s += "; ";
        s += Texto(t, FSolicitaValor ? "NOMBRE_VALOR" : "NOMBRE_CLASIFICADOR");
    }
    return s;
}

void TSelClasifReportesForm::actnAceptar() {
    if (FCerrado || !ConcluyeDetalle()) return;
    FCerrado = true;
    FDtstClasificadores->Commit();
    FTransaccion = false;
    done(mrOk);
}

void TSelClasifReportesForm::reject() {
    ui::Protege(this, [&] {
        if (FCerrado) return;
        FCerrado = true;
        if (FTransaccion) {
            if (FDtstClasificadores->State() != memtable::DataSetState::Browse) FDtstClasificadores->Cancel();
            FDtstClasificadores->Rollback();
            FTransaccion = false;
        }
        done(mrCancel);
    });
}

int SeleccionaClasificadores(QWidget* owner, TbrlDADatabase& company, const std::string& tipoClasificador,
                             memtable::MemTable& tabla, std::string& leyenda, bool solicitaValor, int numNiveles) {
    TSelClasifReportesForm dlg(company, owner);
    dlg.FDtstClasificadores = &tabla;
    dlg.FTipoClasificador = tipoClasificador;
    dlg.FNumNiveles = numNiveles;
    dlg.FSolicitaValor = solicitaValor;
    dlg.Inicializa();
    int r = dlg.exec();
    if (r != mrOk) r = mrCancel;
    leyenda = dlg.GeneraLeyenda();
    return r;
}

}  // namespace brl
