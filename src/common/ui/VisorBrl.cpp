#include "common/ui/VisorBrl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QAbstractTableModel>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <QWhatsThis>
#include <xlsxwriter.h>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/DatasetModels.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

// The rows the grid shows, read where the view asks: the columns of the column list,
// their titles, check boxes and formatted texts.
class TbrlVisorModel : public ui::QueryModel {
public:
    TbrlVisorModel(TbrlVisor& visor, db::Query& q, std::vector<std::string> campos)
        : ui::QueryModel(q, std::move(campos), &visor), visor_(visor) {}
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(campos_.size()); }
    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid()) return {};
        try {
            const std::string marcado = visor_.ValorCheckBox(i.column());
            if (marcado.empty()) return role == Qt::CheckStateRole ? QVariant() : ui::QueryModel::data(i, role);
            if (role == Qt::CheckStateRole) {
                db::Field* f = Campo(i.column());
                if (!f) return {};
                const db::Value v = f->ValueAt(i.row());
                return !v.IsNull() && v.ToString() == marcado ? Qt::Checked : Qt::Unchecked;
            }
        } catch (const std::exception&) {
            return {};  // a cell the view cannot read shows empty
        }
        if (role == Qt::TextAlignmentRole) return Qt::AlignCenter;
        return {};
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || s < 0 || s >= static_cast<int>(visor_.Columnas().size())) return {};
        if (role == Qt::DisplayRole)
            return visor_.MuestraImagenTitulo(s) ? QString() : QString::fromStdString(visor_.Columnas()[s].Titulo);
        if (role == Qt::TextAlignmentRole) return alineacion;
        return {};
    }
    int alineacion = Qt::AlignLeft | Qt::AlignVCenter;

private:
    TbrlVisor& visor_;
};

namespace {

// Titles with the sort marks and the title pictures, right-aligned in the title.
class TbrlVisorTitulos : public QHeaderView {
public:
    explicit TbrlVisorTitulos(TbrlVisor& visor) : QHeaderView(Qt::Horizontal, &visor), visor_(visor) {}

protected:
    void paintSection(QPainter* p, const QRect& r, int s) const override {
        p->save();
        QHeaderView::paintSection(p, r, s);
        p->restore();
        const QPixmap img = visor_.ImagenTitulo(s);
        const int marca = visor_.MarcaOrden(s);
        const int lado = std::min(16, r.height() - 4);
        const QRect caja(r.right() - lado - 3, r.top() + (r.height() - lado) / 2, lado, lado);
        if (!img.isNull()) {
            p->drawPixmap(caja, img);
        } else if (marca == 1 || marca == 2) {
            QStyleOptionHeader o;
            o.initFrom(this);
            o.rect = caja.adjusted(1, 2, -1, -2);
            o.sortIndicator = marca == 1 ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
            style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &o, p, this);
        }
    }

private:
    TbrlVisor& visor_;
};

}  // namespace

namespace {

std::string Mayus(const std::string& s) { return os::ToUpperText(s); }

std::vector<std::string> Partes(const std::string& s, const std::string& sep = ";") {
    std::vector<std::string> r;
    Separa(s, sep, r);
    return r;
}

int LongTexto(const std::string& s) { return static_cast<int>(os::Utf8ToUtf16(s).size()); }

bool EsEnteroTexto(const std::string& s, int& v) {
    try {
        std::size_t n = 0;
        v = std::stoi(s, &n);
        return n == s.size();
    } catch (const std::exception&) {
        return false;
    }
}

std::string Acumula(const std::vector<std::string>& partes) {
    TbrlAcumuladorTexto a;
    for (std::size_t i = 0; i < partes.size(); ++i) a.AcumulaTexto((i ? ";" : "") + partes[i]);
    return a.TomaTextoAcumulado();
}

}  // namespace

TbrlVisor::TbrlVisor(QWidget* parent)
    : TbrlDBGrid(parent),
      FDataSet(std::make_unique<TbrlDADataset>()),
      FCountDataSet(std::make_unique<TbrlDADataset>()),
      FPeriodoVista(std::make_unique<TbrlDAQuery>()),
      FTransaction(std::make_unique<TbrlDATransaction>()) {
    FTransaction->SetTPBMode(tpbDefault);
    FTransaction->TRParams() = {"read_committed", "rec_version", "nowait", "read"};
    FDataSet->SetTransaction(FTransaction.get());
    FCountDataSet->SetTransaction(FTransaction.get());
    FPeriodoVista->SetTransaction(FTransaction.get());
    PopupMenuStd = false;
    setHorizontalHeader(new TbrlVisorTitulos(*this));
    horizontalHeader()->setHighlightSections(false);
    SetDataSet(FDataSet.get(), {});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMouseTracking(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    ui::Conecta(horizontalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& p) {
        const int s = horizontalHeader()->logicalIndexAt(p);
        if (s < 0 || s >= static_cast<int>(FColumnas.size())) return;
        std::unique_ptr<QMenu> m(CreaMenuTitulo(FColumnas[s].FieldName));
        m->exec(horizontalHeader()->mapToGlobal(p));
    });
    ui::Conecta(horizontalHeader(), &QHeaderView::sectionResized, this,
                [this](int s, int, int ancho) { AnchoCambiado(s, ancho); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    ui::Conecta(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (FPopupMenuElem) FPopupMenuElem->exec(viewport()->mapToGlobal(p));
    });
    ui::Conecta(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) {
        if (s < static_cast<int>(FColumnas.size()))
            SetOrden(FColumnas[s].FieldName, 0, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    });
}

ui::QueryModel* TbrlVisor::CreaModelo(db::Query& DataSet, std::vector<std::string> Campos) {
    auto* m = new TbrlVisorModel(*this, DataSet, std::move(Campos));
    m->alineacion = (FTitleAlignment ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    FModel = m;
    return m;
}

TbrlVisor::~TbrlVisor() {
    SetDataSet(nullptr);  // the model reads the dataset, which goes first
    try {
        FDataSet->Close();
        FCountDataSet->Close();
        if (FTransaction->Active()) FTransaction->Commit();
    } catch (const std::exception&) {
        // the connection went first
    }
}

void TbrlVisor::SetDatabase(TbrlDADatabase* Value) {
    FDatabase = Value;
    FDataSet->SetDatabase(Value);
    FCountDataSet->SetDatabase(Value);
    FPeriodoVista->SetDatabase(Value);
    FTransaction->SetDefaultDatabase(Value);
}

void TbrlVisor::AddTable(const std::string& Alias) { FTablasQuery.push_back({Alias, {}}); }

TbrlVisor::TTablaQuery& TbrlVisor::Tabla(const std::string& alias, const char* operacion) {
    for (auto& [a, t] : FTablasQuery)
        if (a == alias) return t;
    throw TbrlException(std::string("Error en ") + operacion + " del VisorBrl: Alias no existente", 0, "TbrlVisor",
                        operacion, "");
}

void TbrlVisor::AddSelectLine(const std::string& Alias, const std::string& Linea) {
    Tabla(Alias, "AddSelectLine").FSelectLines.push_back(Linea);
}
void TbrlVisor::AddFromLine(const std::string& Alias, const std::string& Linea) {
    Tabla(Alias, "AddFromLine").FFromLines.push_back(Linea);
}
void TbrlVisor::AddQueryLine(const std::string& Linea) { FQueryBase.push_back(Linea); }
void TbrlVisor::AddCountQueryLine(const std::string& Linea) { FCountQueryBase.push_back(Linea); }

void TbrlVisor::AddCol(const std::string& NomCampo, const std::string& TituloCol, int LongCampo,
                       const std::string& NomCampoQuery, bool Obligatorio, bool CampoInicial, const std::string& Formato,
                       bool ASiemprePresente) {
    if (static_cast<int>(FDatosCol.size()) >= kMaxCols) return;
    TDatosCol c;
    c.FieldName = Mayus(NomCampo);
    c.QueryFieldName = NomCampoQuery.empty() ? c.FieldName : Mayus(NomCampoQuery);
    const auto punto = c.QueryFieldName.find('.');
    c.Alias = punto == std::string::npos ? "A" : c.QueryFieldName.substr(0, punto);
    c.Titulo = TituloCol;
    c.Long = LongCampo;
    c.DisplayWidth = LongCampo;
    c.EsObligatorio = Obligatorio;
    c.EsCampoInicial = CampoInicial;
    c.DisplayFormat = Formato;
    c.SiemprePresente = ASiemprePresente;
    if (!Formato.empty() && Formato[0] == '{') {
        const auto fin = Formato.find('}');
        c.ValuesFormat = Partes(Formato.substr(1, fin == std::string::npos ? std::string::npos : fin - 1));
    }
    FDatosCol.push_back(std::move(c));
}

void TbrlVisor::AddFiltro(const std::string& ID, const std::string& Value) { FFiltros.push_back(ID + "=" + Value); }

void TbrlVisor::DelFiltro(const std::string& ID) {
    for (auto it = FFiltros.begin(); it != FFiltros.end(); ++it)
        if (it->substr(0, it->find('=')) == ID) {
            FFiltros.erase(it);
            return;
        }
}

void TbrlVisor::SetOrdenInicial(const std::vector<std::string>& FieldNames) {
    FCampoOrden = {0, 0, 0};
    for (std::size_t i = 0; i < FieldNames.size() && i < 3; ++i) {
        const int c = GetDataCol(FieldNames[i]);
        if (c == 0) throw TbrlException("Campo de orden incorrecto en Visor: " + FieldNames[i], 0, "TbrlVisor",
                                        "SetOrdenInicial", "");
        FCampoOrden[i] = c;
    }
}

void TbrlVisor::SetColCheckBox(const std::string& FieldName, const std::string& CheckedValue) {
    if (int c = GetDataCol(FieldName)) FDatosCol[c - 1].CheckBoxOnValue = CheckedValue;
}

void TbrlVisor::SetColTitleImg(const std::string& FieldName, int ImgIdx) {
    if (int c = GetDataCol(FieldName)) FDatosCol[c - 1].TitleImageIndex = ImgIdx;
}

void TbrlVisor::SetGridLines(bool Horiz, bool Vert) {
    FLineasHoriz = Horiz;
    FLineasVert = Vert;
    setShowGrid(Horiz || Vert);
}

int TbrlVisor::GetDataCol(const std::string& FieldName) const {
    const std::string f = Mayus(FieldName);
    for (std::size_t i = 0; i < FDatosCol.size(); ++i)
        if (FDatosCol[i].FieldName == f) return static_cast<int>(i) + 1;
    return 0;
}

int TbrlVisor::PosicionEnVisor(const std::string& AFieldName) const {
    const std::string f = Mayus(AFieldName);
    for (std::size_t i = 0; i < FColumnas.size(); ++i)
        if (Mayus(FColumnas[i].FieldName) == f) return static_cast<int>(i);
    return -1;
}

bool TbrlVisor::EsObligatorio(const std::string& AFieldName) const {
    const int c = GetDataCol(AFieldName);
    return c > 0 && FDatosCol[c - 1].EsObligatorio;
}

bool TbrlVisor::IsEmpty() { return FNomGrid.empty() || FDataSet->IsEmpty(); }

std::vector<std::string> TbrlVisor::LineasConsulta() const {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < FDataSet->SQL().Count(); ++i) r.push_back(FDataSet->SQL()[i]);
    return r;
}

void TbrlVisor::AbreVisor() {
    if (!FDatabase) throw TbrlException("Error en Visor: Base de datos no asignada", 0, "TbrlVisor", "AbreVisor", "");
    FFiltroActual.clear();
    FFiltroDesc.clear();
    FPeriodoSel = 4;
    FPeriodoUlt = 1;
    FPeriodoUltD = 1;
    FPeriodoDiaIni = FPeriodoDiaFin = 0;
    FVerOcultos = false;
    FAux0 = FAux1 = FAux2 = FAuxAlmacenOrigenVista0 = FAuxAlmacenOrigenVista1 = FAuxAlmacenOrigenVista2 = FAuxCajaVista0 =
        FAuxCajaVista1 = FAuxCajaVista2 = "";
    const bool especial = FNomGrid == "VisorSOLICITUDES" || FNomGrid == "VisorTRASPASOS";
    FOpcionSucVista = especial ? 3 : 1;
    FSucursalId = -1;
    FSucursalNombre = especial ? "Ninguna" : "Sucursales del usuario";
    FUsuarioActivo = !especial;
    FOpcionSucOrigenVista = 3;
    FSucursalOrigenId = -1;
    FSucursalOrigenNombre = "Ninguna";
    FVerSolicitudesSinSucOrigen = "N";
    show();
    ColumnasIniciales();
    FQueryBaseDinamico = FQueryBase.empty();
    FIniciando = true;
    FDataSet->Close();
    FCountDataSet->Close();
    if (!FTransaction->Active()) FTransaction->StartTransaction();
    // Smart fetch: the visible plain columns are prefetched, the rest read as needed.
    auto& o = FDataSet->Options();
    o.AutoPrepare = !FUsarSmartFetch;
    o.SmartFetch = FUsarSmartFetch;
    o.PrefetchedFields.clear();
    if (FUsarSmartFetch)
        for (const auto& c : FColumnas) {
            const int dc = GetDataCol(c.FieldName);
            if (!dc) continue;
            const auto& d = FDatosCol[dc - 1];
            if (d.QueryFieldName.find("*CALCULADO*") == std::string::npos && d.CheckBoxOnValue.empty())
                o.PrefetchedFields += d.FieldName + ";";
        }
}

void TbrlVisor::BuildQuery() {
    if (!FQueryBaseDinamico) return;
    std::vector<std::string> alias = {"A"};
    for (const auto& c : FDatosCol) {
        const bool visible = PosicionEnVisor(c.FieldName) >= 0;
        if ((visible || c.SiemprePresente) && std::find(alias.begin(), alias.end(), c.Alias) == alias.end())
            alias.push_back(c.Alias);
    }
    std::vector<std::string> sql = {"SELECT"};
    for (std::size_t i = 0; i < alias.size(); ++i) {
        if (i) sql.push_back(",");
        for (const auto& l : Tabla(alias[i], "BuildQuery").FSelectLines) sql.push_back(l);
    }
    sql.push_back("FROM");
    for (const auto& a : alias)
        for (const auto& l : Tabla(a, "BuildQuery").FFromLines) sql.push_back(l);
    FQueryConstruida = std::move(sql);
}

// The column list becomes the grid's columns (check-box columns drawn as check boxes).
void TbrlVisor::AplicaColumnas() {
    std::vector<std::string> campos;
    for (const auto& c : FColumnas) campos.push_back(c.FieldName);
    FAplicandoAnchos = true;
    SetDataSet(FDataSet.get(), std::move(campos));
    AplicaAnchos();
}

int TbrlVisor::Pixeles(int Caracteres) const {
    return fontMetrics().horizontalAdvance('0') * std::max(Caracteres, 1) + 8;
}

void TbrlVisor::AplicaAnchos() {
    FAplicandoAnchos = true;
    for (std::size_t i = 0; i < FColumnas.size(); ++i) setColumnWidth(static_cast<int>(i), Pixeles(FColumnas[i].Ancho));
    FAplicandoAnchos = false;
}

void TbrlVisor::AnchoCambiado(int Columna, int Ancho) {
    if (FAplicandoAnchos || Columna < 0 || Columna >= static_cast<int>(FColumnas.size())) return;
    const int porCaracter = std::max(fontMetrics().horizontalAdvance('0'), 1);
    auto& c = FColumnas[Columna];
    c.Ancho = std::max(1, (Ancho - 8 + porCaracter / 2) / porCaracter);
    if (const int dc = GetDataCol(c.FieldName)) FDatosCol[dc - 1].DisplayWidth = c.Ancho;
    AjustaAnchoTitulos();
}

void TbrlVisor::MuestraGrid() {
    UnselectAll();
    FDataSet->Close();
    FCountDataSet->Close();
    if (FTransaction->Active()) FTransaction->Commit();
    AplicaColumnas();
    BuildQuery();
    AbreConsulta();
    viewport()->update();
    if (Autofocus && isVisible()) setFocus();
    if (OnMuestraGrid) OnMuestraGrid(*this);
    if (FIniciando) {
        AjustaAnchoTitulos();
        FIniciando = false;
    }
}

std::string TbrlVisor::Condicion(const std::string& id) const {
    for (const auto& f : FFiltros) {
        const auto k = f.find('=');
        if (f.substr(0, k) == id) return k == std::string::npos ? std::string() : f.substr(k + 1);
    }
    return {};
}

std::string TbrlVisor::Condiciones(int n) const {
    std::string r;
    for (int i = 0; i < n && i < static_cast<int>(FFiltros.size()); ++i) {
        if (i) r += " AND ";
        r += Condicion(FFiltros[i].substr(0, FFiltros[i].find('=')));
    }
    return r;
}

void TbrlVisor::AbreConsulta() {
    std::string orden;
    for (auto& c : FDatosCol) c.SortPicture = 0;
    FNomCampoBusqInc.clear();
    const std::vector<std::string>& lineas = FQueryBaseDinamico ? FQueryConstruida : FQueryBase;
    auto enSelect = [&](const std::string& s) {
        return std::any_of(lineas.begin(), lineas.end(), [&](const std::string& l) { return l.find(s) != std::string::npos; });
    };
    for (int e : FCampoOrden) {
        if (e == 0) break;
        const int idx = std::abs(e) - 1;
        if (idx >= static_cast<int>(FDatosCol.size())) continue;
        auto& c = FDatosCol[idx];
        const bool ok = enSelect(c.QueryFieldName) ||
                        (c.QueryFieldName.size() > 1 && c.QueryFieldName[1] == '.' && enSelect(c.QueryFieldName.substr(0, 2) + "*"));
        if (!ok) {
            orden.clear();
            FCampoOrden = {0, 0, 0};
            for (auto& d : FDatosCol) d.SortPicture = 0;
            FNomCampoBusqInc.clear();
            break;
        }
        if (orden.empty()) FNomCampoBusqInc = c.FieldName;
        orden += ", " + c.QueryFieldName + (e < 0 ? " DESC" : "");
        c.SortPicture = e < 0 ? 2 : 1;
    }
    ui::CursorEspera espera;
    if (!FTransaction->Active()) FTransaction->StartTransaction();
    FNumRegTotal = FNumRegFiltro = 0;
    if (!FCountQueryBase.empty()) {
        auto cuenta = [this](int n) {
            FCountDataSet->Close();
            FCountDataSet->SQL().Clear();
            for (const auto& l : FCountQueryBase) FCountDataSet->SQL().Add(l);
            if (n > 0 && !FFiltros.empty()) FCountDataSet->SQL().Add("WHERE (" + Condiciones(n) + ")");
            FCountDataSet->Open();
            const int r = FCountDataSet->FieldByName("COUNT").AsInteger();
            return r;
        };
        FNumRegTotal = cuenta(FNumFiltrosBase);
        if (FFiltros.empty() || static_cast<int>(FFiltros.size()) <= FNumFiltrosBase)
            FNumRegFiltro = FNumRegTotal;
        else
            FNumRegFiltro = cuenta(static_cast<int>(FFiltros.size()));
        FCountDataSet->Close();
        FCountDataSet->SQL().Clear();
    }
    FDataSet->Close();
    FDataSet->SQL().Clear();
    for (const auto& l : lineas) FDataSet->SQL().Add(l);
    if (!FFiltros.empty()) FDataSet->SQL().Add("WHERE (" + Condiciones(static_cast<int>(FFiltros.size())) + ")");
    bool ordenStd = true;
    if (OnSetOrderBy) OnSetOrderBy(*this, orden, ordenStd);
    if (ordenStd && !orden.empty()) FDataSet->SQL().Add("ORDER BY " + orden.substr(2));
    if (OnAsignaParametros) OnAsignaParametros(*this, orden);
    try {
        FDataSet->Open();
    } catch (...) {
        Recarga();  // the grid shows no rows of the closed dataset
        throw;
    }
    AsignaFormatos();
    FAplicandoAnchos = true;  // the view's own widths during the reset are not the user's
    Recarga();
    AplicaAnchos();
    horizontalHeader()->viewport()->update();
}

void TbrlVisor::DefineCampoBusqInc() {
    if (FNomCampoBusqInc.empty()) TbrlDBGrid::DefineCampoBusqInc();
}

void TbrlVisor::AsignaFormatos() {
    if (!FDataSet->Active()) return;
    for (std::size_t i = 0; i < FDataSet->FieldCount(); ++i) FDataSet->Fields(i).OnGetText = nullptr;
    for (std::size_t i = 0; i < FDatosCol.size(); ++i) {
        if (FDatosCol[i].DisplayFormat.empty()) continue;
        db::Field* f = FDataSet->FindField(FDatosCol[i].FieldName);
        if (!f) continue;
        f->OnGetText = [this, i](const db::Field& campo, int fila, bool) {
            return i < FDatosCol.size() ? TextoCelda(FDatosCol[i], campo, fila) : std::string();
        };
    }
}

std::string TbrlVisor::TextoCelda(const TDatosCol& col, db::Field& campo) { return TextoCelda(col, campo, -1); }

std::string TbrlVisor::TextoCelda(const TDatosCol& col, const db::Field& campo, int Fila) {
    const std::string& f = col.DisplayFormat;
    const db::Value v = campo.ValueAt(Fila);
    const std::string texto = v.IsNull() ? std::string() : v.ToString();
    if (f.empty()) return texto;
    auto otro = [&](const std::string& nombre, db::Value& valor) {
        if (!GetDataCol(nombre)) return false;
        db::Field* o = FDataSet->FindField(nombre);
        if (!o) return false;
        valor = o->ValueAt(Fila);
        return true;
    };
    switch (f[0]) {
        case '{': {
            for (const auto& par : col.ValuesFormat) {
                const auto k = par.find('=');
                if (k != std::string::npos && par.substr(0, k) == texto) return par.substr(k + 1);
            }
            return {};
        }
        case '[': {
            if (v.IsNull()) return {};
            const auto fin = f.find(']');
            const auto p = Partes(f.substr(1, fin == std::string::npos ? std::string::npos : fin - 1));
            int w = 0, d = 0, m = 0;
            if (p.size() < 3 || !EsEnteroTexto(p[0], w) || !EsEnteroTexto(p[1], d) || !EsEnteroTexto(p[2], m))
                return "Error";
            return FormateaNumero(true, w, d, v.ToDouble(), m, p.size() > 3 ? p[3] : "");
        }
        case '@': {
            db::Value o;
            if (!otro(f.substr(1), o)) return "Error";
            return o.IsNull() ? std::string() : o.ToString();
        }
        case '>': {
            db::Value o;
            if (!otro(f.substr(1), o)) return "Error";
            if (v.IsNull()) return {};
            const int n = o.IsNull() ? 0 : o.ToInt32();
            return std::string(n > 1 ? 2 * (n - 1) : 0, ' ') + texto;
        }
        default:
            break;
    }
    if (f == "F") return v.IsNull() ? std::string() : DesjustificaFolio(texto);
    if (f == "P") {
        if (v.IsNull()) return {};
        if (ValidaFolio(texto, true)) return DesjustificaFolio(texto);
        return os::Trim(texto) == "-" ? std::string() : texto;
    }
    return texto;
}

void TbrlVisor::SetOrden(const std::string& AFieldName, int TipoOrden, bool Add) {
    Add = Add && TipoOrden == 0;
    UnselectAll();
    const int col = GetDataCol(AFieldName);
    if (!col || FDatosCol[col - 1].QueryFieldName.find("*CALCULADO*") != std::string::npos) return;
    int slot = -1;
    if (Add) {
        for (int i = 0; i < 3 && slot < 0; ++i)
            if (std::abs(FCampoOrden[i]) == col) slot = i;
        for (int i = 0; i < 3 && slot < 0; ++i)
            if (FCampoOrden[i] == 0) slot = i;
        if (slot < 0) return;
    } else {
        const int previo = [&] {
            for (int e : FCampoOrden)
                if (std::abs(e) == col) return e;
            return 0;
        }();
        FCampoOrden = {previo, 0, 0};
        slot = 0;
    }
    const int actual = FCampoOrden[slot];
    if (TipoOrden == 1)
        FCampoOrden[slot] = col;
    else if (TipoOrden == 2)
        FCampoOrden[slot] = -col;
    else if (actual == col)
        FCampoOrden[slot] = -col;
    else if (Add && actual == -col) {
        QuitarColOrder(col);
    } else
        FCampoOrden[slot] = col;
    AbreConsulta();
    viewport()->update();
    AjustaAnchoTitulos();
    if (OnSetOrden) OnSetOrden(*this);
}

void TbrlVisor::QuitarColOrder(int DataCol) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(FCampoOrden[i]) == DataCol) {
            for (int j = i; j < 2; ++j) FCampoOrden[j] = FCampoOrden[j + 1];
            FCampoOrden[2] = 0;
            return;
        }
}

bool TbrlVisor::QuitarEnVisor(const std::string& AFieldName) {
    const int pos = PosicionEnVisor(AFieldName);
    if (pos < 0) return false;
    QuitarColOrder(GetDataCol(AFieldName));
    FColumnas.erase(FColumnas.begin() + pos);
    MuestraGrid();
    return true;
}

void TbrlVisor::AjustaAnchoTitulos() {
    for (auto& c : FColumnas) {
        const int dc = GetDataCol(c.FieldName);
        if (!dc) continue;
        const auto& d = FDatosCol[dc - 1];
        if (d.SortPicture != 0 && d.TitleImageIndex < 0 && c.Ancho < LongTexto(d.Titulo) + 4) c.Ancho = LongTexto(d.Titulo) + 4;
    }
    AplicaAnchos();
}

void TbrlVisor::CierraVisor() {
    GuardaEstado();
    FColumnas.clear();
    AplicaColumnas();
    hide();
    FPeriodoVista->Close();
    FDataSet->Close();
    FCountDataSet->Close();
    if (FTransaction->Active()) FTransaction->Commit();
    FNumRegTotal = FNumRegFiltro = FNumFiltrosBase = 0;
    FNomGrid.clear();
    FQueryBase.clear();
    FQueryConstruida.clear();
    FTablasQuery.clear();
    FCountQueryBase.clear();
    FFiltros.clear();
    FDatosCol.clear();
    FCampoOrden = {1, 0, 0};
    FNomCampoBusqInc.clear();
    FUsarSmartFetch = false;
}

QMenu* TbrlVisor::CreaMenuTitulo(const std::string& AFieldName) {
    auto* m = new QMenu(this);
    const int dc = GetDataCol(AFieldName);
    const TDatosCol* c = dc ? &FDatosCol[dc - 1] : nullptr;
    const bool calculado = c && c->QueryFieldName.find("*CALCULADO*") != std::string::npos;
    QAction* asc = m->addAction("Orden &ascendente");
    QAction* desc = m->addAction("Orden &descendente");
    asc->setProperty("HelpContext", 1386);
    desc->setProperty("HelpContext", 1387);
    for (auto [a, marca, tipo] : {std::tuple{asc, 1, 1}, std::tuple{desc, 2, 2}}) {
        a->setCheckable(true);
        a->setChecked(c && c->SortPicture == marca);
        a->setEnabled(!calculado);
        ui::Conecta(a, &QAction::triggered, this, [this, AFieldName, tipo = tipo] { SetOrden(AFieldName, tipo); });
    }
    m->addSeparator();
    QAction* quitar = m->addAction("Q&uitar esta columna");
    quitar->setProperty("HelpContext", 1388);
    quitar->setEnabled(c && !c->EsObligatorio);
    ui::Conecta(quitar, &QAction::triggered, this, [this, AFieldName] { QuitarEnVisor(AFieldName); });
    QAction* ayuda = m->addAction("¿&Qué es esto?");
    ayuda->setProperty("HelpContext", 1384);
    auto icono = [this](int i) { return FImagenes && i >= 0 && i < FImagenes->Count() ? FImagenes->Icon(i) : QIcon(); };
    asc->setIcon(icono(FBmpAscIcono));
    desc->setIcon(icono(FBmpDscIcono));
    ayuda->setIcon(icono(FBmpQueEsEsto));
    // The grid's own help topic, as a pop-up at its origin.
    ui::Conecta(ayuda, &QAction::triggered, this, [this] {
        MuestraAyudaContexto(kHelpContextQueEsEsto);
        if (!whatsThis().isEmpty()) QWhatsThis::showText(mapToGlobal(QPoint(0, 0)), whatsThis(), this);
    });
    return m;
}

int TbrlVisor::MarcaOrden(int Columna) const {
    if (Columna < 0 || Columna >= static_cast<int>(FColumnas.size())) return 0;
    const int dc = GetDataCol(FColumnas[Columna].FieldName);
    return dc ? FDatosCol[dc - 1].SortPicture : 0;
}

bool TbrlVisor::MuestraImagenTitulo(int Columna) const {
    if (!FTitleImageList || Columna < 0 || Columna >= static_cast<int>(FColumnas.size())) return false;
    const int dc = GetDataCol(FColumnas[Columna].FieldName);
    if (!dc) return false;
    const int i = FDatosCol[dc - 1].TitleImageIndex;
    return i >= 0 && i < FTitleImageList->Count();
}

QPixmap TbrlVisor::ImagenTitulo(int Columna) const {
    if (MuestraImagenTitulo(Columna))
        return FTitleImageList->Pixmap(FDatosCol[GetDataCol(FColumnas[Columna].FieldName) - 1].TitleImageIndex);
    if (FTitleImageList) return {};
    const int marca = MarcaOrden(Columna);
    const int i = marca == 1 ? FBmpAscFlecha : marca == 2 ? FBmpDscFlecha : -1;
    return FImagenes && i >= 0 && i < FImagenes->Count() ? FImagenes->Pixmap(i) : QPixmap();
}

std::string TbrlVisor::ValorCheckBox(int Columna) const {
    if (Columna < 0 || Columna >= static_cast<int>(FColumnas.size())) return {};
    const int dc = GetDataCol(FColumnas[Columna].FieldName);
    return dc ? FDatosCol[dc - 1].CheckBoxOnValue : std::string();
}

void TbrlVisor::MouseMove(int X, int Y) {
    const QModelIndex i = indexAt(QPoint(X, Y));
    const QModelIndex previo = indexAt(QPoint(FLastMouseX, FLastMouseY));
    FLastMouseX = X;
    FLastMouseY = Y;
    if (i == previo && FLastMouseX >= 0) return;
    if (!FHint.empty()) QToolTip::hideText();
    FHint.clear();
    if (!i.isValid() || !ValorCheckBox(i.column()).empty()) return;
    const QString texto = i.data(Qt::DisplayRole).toString();
    if (fontMetrics().horizontalAdvance(texto) > columnWidth(i.column()) - 5) FHint = texto.toStdString();
}

void TbrlVisor::mouseMoveEvent(QMouseEvent* e) {
    MouseMove(e->position().toPoint().x(), e->position().toPoint().y());
    TbrlDBGrid::mouseMoveEvent(e);
}

bool TbrlVisor::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        if (FHint.empty()) QToolTip::hideText();
        else QToolTip::showText(h->globalPos(), QString::fromStdString(FHint), viewport());
        return true;
    }
    return TbrlDBGrid::viewportEvent(e);
}

QItemSelectionModel::SelectionFlags TbrlVisor::selectionCommand(const QModelIndex& index, const QEvent* e) const {
    if (!e) return QItemSelectionModel::NoUpdate;
    return TbrlDBGrid::selectionCommand(index, e);
}

bool TbrlVisor::ClickPropiedades() {
    if (!FPopupMenuElem) return false;
    for (QAction* a : FPopupMenuElem->actions())
        if (a->isEnabled() && a->text().remove('&') == "Propiedades") {
            a->trigger();
            return true;
        }
    return false;
}

void TbrlVisor::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->modifiers() & Qt::AltModifier) {
        ClickPropiedades();
        return;
    }
    TbrlDBGrid::mouseDoubleClickEvent(e);
}

// ---- selection ----

std::vector<int> TbrlVisor::SelectedRows() const {
    std::vector<int> r;
    if (!selectionModel()) return r;
    for (const auto& i : selectionModel()->selectedRows()) r.push_back(i.row());
    std::sort(r.begin(), r.end());
    return r;
}

int TbrlVisor::SelectedCount() const { return static_cast<int>(SelectedRows().size()); }

void TbrlVisor::GotoSelected(int i) {
    const auto rows = SelectedRows();
    if (i < 0 || i >= static_cast<int>(rows.size())) return;
    FDataSet->First();
    FDataSet->MoveBy(rows[i]);
}

void TbrlVisor::SelectRows(const std::vector<int>& rows) {
    UnselectAll();
    for (int r : rows)
        selectionModel()->select(FModel->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TbrlVisor::UnselectAll() {
    if (selectionModel()) selectionModel()->clearSelection();
}

// ---- view state ----

void TbrlVisor::ColumnasIniciales() {
    if (CargaEstado()) return;
    FColumnas.clear();
    for (const auto& c : FDatosCol) {
        if (!c.EsCampoInicial) continue;
        const bool img = c.TitleImageIndex >= 0;
        FColumnas.push_back({c.FieldName, std::max(c.Long, img ? 3 : LongTexto(c.Titulo)), img ? "000" : c.Titulo});
    }
}

bool TbrlVisor::CargaEstado() {
    if (!FRegistry || FNomGrid.empty()) return false;
    if (FDefaultHoy) FPeriodoSel = 5;
    ui::CursorEspera espera;
    try {
        if (!FRegistry->OpenKey(PrefijoRegistroUsuario + "\\" + FNomGrid, false)) return false;
        auto lee = [&](const char* n) { return FRegistry->ValueExists(n) ? Partes(FRegistry->ReadString(n)) : std::vector<std::string>{}; };
        auto ent = [](const std::vector<std::string>& p, std::size_t i) {
            int v = 0;
            return i < p.size() && EsEnteroTexto(p[i], v) ? v : 0;
        };
        auto txt = [](const std::vector<std::string>& p, std::size_t i) { return i < p.size() ? p[i] : std::string(); };
        const auto estado = lee("Estado");
        if (estado.size() <= 4) return false;
        const auto orden = Partes(estado[4], "/");
        std::array<int, 3> campoOrden{0, 0, 0};
        std::vector<TColVisor> columnas;
        std::vector<int> anchos;
        if (orden.size() == 3) {
            int n = 0;
            if (!EsEnteroTexto(estado[0], n)) return false;
            for (int i = 0; i < 3; ++i)
                if (!EsEnteroTexto(orden[i], campoOrden[i]) || std::abs(campoOrden[i]) > static_cast<int>(FDatosCol.size()))
                    return false;
            for (int i = 0; i < n; ++i) {
                const auto p = lee(("Columna " + std::to_string(i)).c_str());
                int ancho = 0;
                if (p.size() < 3 || !GetDataCol(p[0]) || !EsEnteroTexto(p[1], ancho)) return false;
                columnas.push_back({p[0], ancho, p[2]});
            }
        } else {
            return false;
        }
        const auto filtros = lee("Filtros");
        const auto periodo = lee("Período");
        const auto aux = lee("Auxiliares");
        const auto almacen = lee("AlmacenOrigenVista");
        const auto caja = lee("CajaVista");
        const auto suc = lee("SucursalVista");
        const auto sucOrigen = lee("SucursalOrigenVista");
        const std::string activo = FRegistry->ValueExists("Usuario activo") ? FRegistry->ReadString("Usuario activo") : "";
        const std::string ocultos = FRegistry->ValueExists("Ver ocultos") ? FRegistry->ReadString("Ver ocultos") : "";
        // Every stored column was read: apply.
        FLineasHoriz = estado[1] == "1";
        FLineasVert = estado[2] == "1";
        FTitleAlignment = ent(estado, 3) != 0 ? 2 : 0;
        FColumnas = columnas;
        for (const auto& c : FColumnas) FDatosCol[GetDataCol(c.FieldName) - 1].DisplayWidth = c.Ancho;
        FCampoOrden = campoOrden;
        FFiltroActual = filtros.size() > 1 ? txt(filtros, 0) : "";
        FFiltroDesc = filtros.size() > 1 ? txt(filtros, 1) : "";
        if (periodo.size() > 3) {
            FPeriodoSel = ent(periodo, 0);
            FPeriodoUlt = ent(periodo, 1);
            if (periodo.size() == 4) {
                const int mes = ent(periodo, 2), anio = ent(periodo, 3);
                FPeriodoUltD = 1;
                if (mes > 0 && anio > 0 && mes <= 12) {
                    FPeriodoDiaIni = static_cast<int>(TDateTime::FromDate(anio, mes, 1).Serial());
                    FPeriodoDiaFin = static_cast<int>(UltimoDiaMes(TDateTime::FromDate(anio, mes, 1)).Serial());
                } else {
                    FPeriodoDiaIni = FPeriodoDiaFin = 0;
                }
            } else {
                FPeriodoUltD = ent(periodo, 2);
                FPeriodoDiaIni = ent(periodo, 3);
                FPeriodoDiaFin = ent(periodo, 4);
            }
        } else {
            FPeriodoSel = FPeriodoUlt = FPeriodoUltD = FPeriodoDiaIni = FPeriodoDiaFin = 0;
        }
        const bool a3 = aux.size() > 2, al3 = almacen.size() > 2, c3 = caja.size() > 2;
        FAux0 = a3 ? aux[0] : "";
        FAux1 = a3 ? aux[1] : "";
        FAux2 = a3 ? aux[2] : "";
        FAuxAlmacenOrigenVista0 = al3 ? almacen[0] : "";
        FAuxAlmacenOrigenVista1 = al3 ? almacen[1] : "";
        FAuxAlmacenOrigenVista2 = al3 ? almacen[2] : "";
        FAuxCajaVista0 = c3 ? caja[0] : "";
        FAuxCajaVista1 = c3 ? caja[1] : "";
        FAuxCajaVista2 = c3 ? caja[2] : "";
        FUsuarioActivo = activo.empty() || activo == "1";
        FVerOcultos = ocultos == "1";
        if (suc.size() < 3) {
            FOpcionSucVista = 1;
            FSucursalId = -1;
            FSucursalNombre = "Sucursales del usuario";
        } else {
            FOpcionSucVista = ent(suc, 0);
            FSucursalId = ent(suc, 1);
            FSucursalNombre = suc[2];
        }
        if (sucOrigen.size() < 4) {
            FOpcionSucOrigenVista = 1;
            FSucursalOrigenId = -1;
            FSucursalOrigenNombre = "Sucursales del usuario";
            FVerSolicitudesSinSucOrigen = "N";
        } else {
            FOpcionSucOrigenVista = ent(sucOrigen, 0);
            FSucursalOrigenId = ent(sucOrigen, 1);
            FSucursalOrigenNombre = sucOrigen[2];
            FVerSolicitudesSinSucOrigen = sucOrigen[3];
        }
        setShowGrid(FLineasHoriz || FLineasVert);
        return true;
    } catch (const std::exception&) {
        return false;  // a damaged state is dropped
    }
}

void TbrlVisor::GuardaEstado() {
    if (!FRegistry || FNomGrid.empty()) return;
    ui::CursorEspera espera;
    const std::string clave = PrefijoRegistroUsuario + "\\" + FNomGrid;
    FRegistry->DeleteKey(clave);
    if (!FRegistry->OpenKey(clave, true)) return;
    auto escribe = [&](const char* nombre, const std::vector<std::string>& partes, bool guardar = false) {
        FRegistry->WriteString(nombre, Acumula(partes), guardar);
    };
    auto s = [](int v) { return std::to_string(v); };
    escribe("Estado", {s(static_cast<int>(FColumnas.size())), FLineasHoriz ? "1" : "0", FLineasVert ? "1" : "0",
                       s(FTitleAlignment), s(FCampoOrden[0]) + "/" + s(FCampoOrden[1]) + "/" + s(FCampoOrden[2])});
    escribe("Filtros", {FFiltroActual, FFiltroDesc});
    escribe("Período", {s(FPeriodoSel), s(FPeriodoUlt), s(FPeriodoUltD), s(FPeriodoDiaIni), s(FPeriodoDiaFin)});
    escribe("Auxiliares", {FAux0, FAux1, FAux2});
    escribe("AlmacenOrigenVista", {FAuxAlmacenOrigenVista0, FAuxAlmacenOrigenVista1, FAuxAlmacenOrigenVista2});
    escribe("CajaVista", {FAuxCajaVista0, FAuxCajaVista1, FAuxCajaVista2});
    escribe("Usuario activo", {FUsuarioActivo ? "1" : "0"});
    escribe("Ver ocultos", {FVerOcultos ? "1" : "0"});
    escribe("SucursalVista", {s(FOpcionSucVista), s(FSucursalId), FSucursalNombre});
    escribe("SucursalOrigenVista",
            {s(FOpcionSucOrigenVista), s(FSucursalOrigenId), FSucursalOrigenNombre, FVerSolicitudesSinSucOrigen});
    for (std::size_t i = 0; i < FColumnas.size(); ++i)
        escribe(("Columna " + std::to_string(i)).c_str(),
                {FColumnas[i].FieldName, s(FColumnas[i].Ancho), FColumnas[i].Titulo}, i + 1 == FColumnas.size());
    if (FColumnas.empty()) FRegistry->CommitTrn();
}

// ---- export ----

bool ArchivoEnUso(const std::string& archivo) {
    if (!std::filesystem::exists(archivo)) return false;
    const int fd = ::open(archivo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    const bool enUso = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return enUso;
}

void TbrlVisor::ExportarExcel(const std::string& aNombreElemento) {
    std::optional<std::string> elegido;
    if (PideArchivoExcel) {
        elegido = PideArchivoExcel(aNombreElemento);
    } else {
        const QString f = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(aNombreElemento),
                                                       "Libro de Excel (*.xlsx)");
        if (!f.isEmpty()) elegido = f.toStdString();
    }
    if (!elegido) return;
    std::string archivo = std::filesystem::path(*elegido).replace_extension(".xlsx").string();
    if (ArchivoEnUso(archivo)) {
        MensajeError(this, "La generación del archivo se interrumpió por un error encontrado:\rEl archivo está siendo "
                           "utilizado por otro proceso.");
        return;
    }
    ExportaXlsx(aNombreElemento, archivo);
}

void TbrlVisor::ExportaXlsx(const std::string& aNombreElemento, const std::string& archivo) {
    lxw_workbook* wb = workbook_new(archivo.c_str());
    if (!wb) throw TbrlException("No es posible crear el archivo " + archivo, 0, "TbrlVisor", "ExportarExcel", "");
    struct Cierre {
        lxw_workbook* wb;
        bool hecho = false;
        ~Cierre() {
            if (!hecho) workbook_close(wb);
        }
    } cierre{wb};
    lxw_worksheet* ws = workbook_add_worksheet(wb, aNombreElemento.c_str());
    if (!ws) throw TbrlException("Nombre de hoja no válido: " + aNombreElemento, 0, "TbrlVisor", "ExportarExcel", "");
    lxw_format* titulo = workbook_add_format(wb);
    format_set_bold(titulo);
    format_set_font_color(titulo, LXW_COLOR_WHITE);
    format_set_bg_color(titulo, 0x00008B);
    format_set_pattern(titulo, LXW_PATTERN_SOLID);
    lxw_format* entero = workbook_add_format(wb);
    format_set_num_format(entero, "#,##0;[Red]-#,##0");
    lxw_format* real = workbook_add_format(wb);
    format_set_num_format(real, "#,##0.00;[Red]-#,##0.00");
    lxw_format* fecha = workbook_add_format(wb);
    format_set_num_format(fecha, "dd/mm/yyyy");
    lxw_format* hora = workbook_add_format(wb);
    format_set_num_format(hora, "hh:mm:ss");
    lxw_format* fechaHora = workbook_add_format(wb);
    format_set_num_format(fechaHora, "dd/mm/yyyy hh:mm:ss");

    std::vector<int> anchos(FColumnas.size(), 0);
    for (std::size_t c = 0; c < FColumnas.size(); ++c) {
        const int dc = GetDataCol(FColumnas[c].FieldName);
        const std::string t = dc ? FDatosCol[dc - 1].Titulo : FColumnas[c].Titulo;
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), t.c_str(), titulo);
        anchos[c] = LongTexto(t);
    }
    worksheet_freeze_panes(ws, 1, 0);

    std::vector<int> filas = SelectedRows();
    const bool todas = filas.empty();
    if (todas)
        for (int i = 0; i < FModel->rowCount(); ++i) filas.push_back(i);
    lxw_row_t fila = 1;
    for (int r : filas) {
        FDataSet->First();
        FDataSet->MoveBy(r);
        for (std::size_t c = 0; c < FColumnas.size(); ++c) {
            db::Field* f = FDataSet->FindField(FColumnas[c].FieldName);
            const auto col = static_cast<lxw_col_t>(c);
            if (!f || f->IsNull()) continue;
            std::string texto;
            switch (f->GetDataType()) {
                case db::DataType::Smallint:
                case db::DataType::Integer:
                case db::DataType::Largeint:
                    worksheet_write_number(ws, fila, col, static_cast<double>(f->AsLargeInt()), entero);
                    texto = FormateaNumero(true, 0, 0, f->AsLargeInt(), 0, "");
                    break;
                case db::DataType::Boolean:
                    worksheet_write_boolean(ws, fila, col, f->AsBoolean(), nullptr);
                    texto = "FALSE";
                    break;
                case db::DataType::Float:
                case db::DataType::Bcd:
                case db::DataType::Currency:
                    worksheet_write_number(ws, fila, col, f->AsFloat(), real);
                    texto = FormateaNumero(true, 0, 2, f->AsFloat(), 2, "");
                    break;
                case db::DataType::Date:
                    worksheet_write_number(ws, fila, col, f->AsDateTime().DatePart().Serial(), fecha);
                    texto = "00/00/0000";
                    break;
                case db::DataType::Time:
                    worksheet_write_number(ws, fila, col, f->AsDateTime().TimePart().Serial(), hora);
                    texto = "00:00:00";
                    break;
                case db::DataType::DateTime:
                    worksheet_write_number(ws, fila, col, f->AsDateTime().Serial(), fechaHora);
                    texto = "00/00/0000 00:00:00";
                    break;
                default: {
                    const int dc = GetDataCol(FColumnas[c].FieldName);
                    texto = dc ? TextoCelda(FDatosCol[dc - 1], *f) : f->AsString();
                    worksheet_write_string(ws, fila, col, texto.c_str(), nullptr);
                }
            }
            anchos[c] = std::max(anchos[c], LongTexto(texto));
        }
        ++fila;
    }
    for (std::size_t c = 0; c < anchos.size(); ++c)
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), anchos[c] + 2, nullptr);
    if (todas) UnselectAll();
    cierre.hecho = true;
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR)
        throw TbrlException(std::string("No es posible escribir el archivo ") + archivo + ": " + lxw_strerror(e), 0,
                            "TbrlVisor", "ExportarExcel", "");
}

}  // namespace brl
