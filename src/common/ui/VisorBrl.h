#pragma once
// The viewer grid of a catalogue or document kind: a read-only, multi-select list whose
// SELECT is built from the columns shown, counted with a separate count query, sorted
// by up to three columns; its view state is kept per grid name in the configuration
// registry, its cells follow the columns' formats, its selection exports to XLSX.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>

#include "common/ui/DBGridBrl.h"

class QMenu;

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAQuery;
class TbrlRegistry;
class TbrlVisorModel;
class TbrlImgLst;


namespace db {
class Field;
}

struct TDatosCol {
    std::string FieldName;
    std::string QueryFieldName;
    std::string Titulo;
    int Long = 0;
    bool EsObligatorio = false;
    bool EsCampoInicial = false;
    int SortPicture = 0;  // 0 none, 1 ascending, 2 descending
    int DisplayWidth = 0;
    int TitleImageIndex = -1;
    std::string CheckBoxOnValue;
    bool SiemprePresente = false;
    std::string DisplayFormat;
    std::vector<std::string> ValuesFormat;
    std::string Alias;
};

// One visible column: field name, width in characters, title.
struct TColVisor {
    std::string FieldName;
    int Ancho = 0;
    std::string Titulo;
};

class TbrlVisor : public TbrlDBGrid {
public:
    static constexpr int kMaxCols = 30;

    explicit TbrlVisor(QWidget* parent = nullptr);
    ~TbrlVisor() override;

    // Set-up
    void AddTable(const std::string& Alias);
    void AddSelectLine(const std::string& Alias, const std::string& Linea);
    void AddFromLine(const std::string& Alias, const std::string& Linea);
    void AddQueryLine(const std::string& Linea);
    void AddCountQueryLine(const std::string& Linea);
    void AddCol(const std::string& NomCampo, const std::string& TituloCol, int LongCampo,
                const std::string& NomCampoQuery = "", bool Obligatorio = false, bool CampoInicial = true,
                const std::string& Formato = "", bool ASiemprePresente = false);
    void AddFiltro(const std::string& ID, const std::string& Value);
    void DelFiltro(const std::string& ID);
    void SetNumFiltrosBase(int n) { FNumFiltrosBase = n; }
    void SetOrdenInicial(const std::vector<std::string>& FieldNames);
    void SetColCheckBox(const std::string& FieldName, const std::string& CheckedValue);
    void SetColTitleImg(const std::string& FieldName, int ImgIdx);
    void SetNomGrid(const std::string& Value) { FNomGrid = Value; }
    const std::string& NomGrid() const { return FNomGrid; }
    void SetGridLines(bool Horiz, bool Vert);
    void SetDatabase(TbrlDADatabase* Value);
    // The configuration database's registry that keeps the view state (none: no state).
    void SetRegistry(TbrlRegistry* Value) { FRegistry = Value; }
    // Rows read with smart fetch (the visible plain columns prefetched).
    void SetUsarSmartFetch(bool Value) { FUsarSmartFetch = Value; }
    bool UsarSmartFetch() const { return FUsarSmartFetch; }
    // The pictures of the sort marks and of the title menu (indexes into Imagenes), and
    // the list of the columns' title pictures. Without a picture the sort mark is the
    // style's arrow.
    void SetImagenes(TbrlImgLst* Imagenes) { FImagenes = Imagenes; }
    // The grid takes the focus each time it shows its rows.
    bool Autofocus = true;
    void SetTitleImageList(TbrlImgLst* Imagenes) { FTitleImageList = Imagenes; }
    int FBmpAscFlecha = -1, FBmpDscFlecha = -1, FBmpAscIcono = -1, FBmpDscIcono = -1, FBmpQueEsEsto = -1;
    static constexpr int kHelpContextQueEsEsto = 1389;

    // Queries
    int GetDataCol(const std::string& FieldName) const;
    int PosicionEnVisor(const std::string& AFieldName) const;
    bool EsObligatorio(const std::string& AFieldName) const;
    bool IsEmpty();
    const std::vector<TDatosCol>& DatosCol() const { return FDatosCol; }
    const std::vector<TColVisor>& Columnas() const { return FColumnas; }
    void SetColumnas(std::vector<TColVisor> c) { FColumnas = std::move(c); }
    const std::array<int, 3>& CampoOrden() const { return FCampoOrden; }
    int NumRegTotal() const { return FNumRegTotal; }
    int NumRegFiltro() const { return FNumRegFiltro; }
    TbrlDADataset& DataSet() { return *FDataSet; }
    TbrlDADataset& CountDataSet() { return *FCountDataSet; }
    // The owners' period query, on the viewer's transaction.
    TbrlDAQuery& PeriodoVista() { return *FPeriodoVista; }
    // The sort mark of a visible column (0 none, 1 ascending, 2 descending) and its
    // title picture (null when it shows none).
    int MarcaOrden(int Columna) const;
    QPixmap ImagenTitulo(int Columna) const;
    // The column shows its title picture instead of its title.
    bool MuestraImagenTitulo(int Columna) const;
    // The check-box value of a visible column ("" for a plain column).
    std::string ValorCheckBox(int Columna) const;
    // The text shown as the hint after the last mouse move ("" none).
    const std::string& Hint() const { return FHint; }
    // The mouse at a point of the cells: the cell's text becomes the hint when it does
    // not fit.
    void MouseMove(int X, int Y);
    // The SELECT text last run and its lines.
    std::vector<std::string> LineasConsulta() const;
    bool HorizLines() const { return FLineasHoriz; }
    bool VertLines() const { return FLineasVert; }
    int TitleAlignment() const { return FTitleAlignment; }

    // Life
    void AbreVisor();
    void MuestraGrid();
    // TipoOrden 0 toggles (Add: with Ctrl held), 1 ascending, 2 descending.
    void SetOrden(const std::string& AFieldName, int TipoOrden, bool Add = false);
    bool QuitarEnVisor(const std::string& AFieldName);
    void QuitarColOrder(int DataCol);
    void CierraVisor();
    void BuildQuery();

    // The title menu for a column (sort, remove, help), as the title right-click shows it.
    QMenu* CreaMenuTitulo(const std::string& AFieldName);
    // The owner's menu for the elements (a right-click below the titles).
    void SetPopupMenuElem(QMenu* m) { FPopupMenuElem = m; }
    // Alt + double click: the element menu's enabled "Propiedades" item.
    bool ClickPropiedades();

    // Selection (rows in bookmark order)
    int SelectedCount() const;
    std::vector<int> SelectedRows() const;
    void GotoSelected(int i);
    void SelectRows(const std::vector<int>& rows);
    void UnselectAll();

    // View state and formats
    void ColumnasIniciales();
    bool CargaEstado();
    void GuardaEstado();
    // The display text of a cell of the current record, or of a record read (0-based).
    std::string TextoCelda(const TDatosCol& col, db::Field& campo);
    std::string TextoCelda(const TDatosCol& col, const db::Field& campo, int Fila);
    // Attaches the columns' formats to the result fields (after each query opens).
    void AsignaFormatos();

    // Export: the save dialog, then the file. The dialog can be replaced (tests).
    void ExportarExcel(const std::string& aNombreElemento);
    std::function<std::optional<std::string>(const std::string& propuesta)> PideArchivoExcel;
    // Writes the selection (all rows when none) to an XLSX file.
    void ExportaXlsx(const std::string& aNombreElemento, const std::string& archivo);

    // The incremental search follows the first sort column; the active column's field
    // only while there is none.
    void DefineCampoBusqInc() override;

    // Events
    std::function<void(TbrlVisor&)> OnMuestraGrid, OnSetOrden;
    std::function<void(TbrlVisor&, std::string& OrderBy, bool& OrderByStd)> OnSetOrderBy;
    std::function<void(TbrlVisor&, const std::string& OrderBy)> OnAsignaParametros;

    // View-state fields the owners read and set.
    std::string FFiltroActual, FFiltroDesc;
    int FPeriodoSel = 4, FPeriodoUlt = 1, FPeriodoUltD = 1, FPeriodoDiaIni = 0, FPeriodoDiaFin = 0;
    bool FDefaultHoy = false;
    bool FUsuarioActivo = true;
    std::string FAux0, FAux1, FAux2;
    std::string FAuxAlmacenOrigenVista0, FAuxAlmacenOrigenVista1, FAuxAlmacenOrigenVista2;
    std::string FAuxCajaVista0, FAuxCajaVista1, FAuxCajaVista2;
    int FOpcionSucVista = 1, FSucursalId = -1;
    std::string FSucursalNombre = "Sucursales del usuario";
    int FOpcionSucOrigenVista = 3, FSucursalOrigenId = -1;
    std::string FSucursalOrigenNombre = "Ninguna";
    std::string FVerSolicitudesSinSucOrigen = "N";
    bool FVerOcultos = false;

private:
    struct TTablaQuery {
        std::vector<std::string> FSelectLines, FFromLines;
    };
    void AbreConsulta();
    void AjustaAnchoTitulos();
    void AplicaColumnas();
    // Gives the grid's columns the widths of the column list.
    void AplicaAnchos();
    // The user resized a column.
    void AnchoCambiado(int Columna, int Pixeles);
    int Pixeles(int Caracteres) const;
    std::string Condicion(const std::string& id) const;
    std::string Condiciones(int n) const;
    TTablaQuery& Tabla(const std::string& alias, const char* operacion);

    std::unique_ptr<TbrlDADataset> FDataSet, FCountDataSet;
    std::unique_ptr<TbrlDAQuery> FPeriodoVista;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    std::vector<std::string> FCountQueryBase, FQueryBase, FFiltros, FQueryConstruida;
    std::vector<std::pair<std::string, TTablaQuery>> FTablasQuery;
    std::vector<TDatosCol> FDatosCol;
    std::vector<TColVisor> FColumnas;
    std::array<int, 3> FCampoOrden{1, 0, 0};
    std::string FNomGrid;
    int FNumRegTotal = 0, FNumRegFiltro = 0, FNumFiltrosBase = 0;
    bool FLineasHoriz = true, FLineasVert = true;
    int FTitleAlignment = 0;
    bool FQueryBaseDinamico = true, FIniciando = false;
    TbrlDADatabase* FDatabase = nullptr;
    TbrlRegistry* FRegistry = nullptr;
    TbrlVisorModel* FModel = nullptr;
    QMenu* FPopupMenuElem = nullptr;
    TbrlImgLst* FImagenes = nullptr;
    TbrlImgLst* FTitleImageList = nullptr;
    bool FUsarSmartFetch = false;
    bool FAplicandoAnchos = false;
    int FLastMouseX = -1, FLastMouseY = -1;
    std::string FHint;

protected:
    ui::QueryModel* CreaModelo(db::Query& DataSet, std::vector<std::string> Campos) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    // Moves of the current row by the program select nothing.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* e) const override;
};

// Whether a file exists and cannot be opened exclusively for reading and writing.
bool ArchivoEnUso(const std::string& archivo);

}  // namespace brl
