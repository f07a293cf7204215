#pragma once
// The data grids: the common base with the read-only look, the browsing grid with
// incremental search by typing, and the grid of a capture form's detail lines.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QPointer>
#include <QTableView>

#include "common/ui/ControlBrl.h"
#include "platform/db/Value.h"

class QMenu;
class QAction;

namespace brl {

namespace ui {
class QueryModel;
}
class TbrlSelImgLst16;

class TbrlCustomDBGrid : public QTableView, public TbrlControlStd {
public:
    explicit TbrlCustomDBGrid(QWidget* parent = nullptr);
    // The dataset shown (all fields, or the ones named).
    void SetDataSet(db::Query* DataSet, std::vector<std::string> Campos = {});
    db::Query* DataSet() const { return FDataSet; }
    // The view follows the dataset's current record, and the reverse.
    void SincronizaVista();
    void Recarga();
    // The field of a column of the view.
    std::string CampoColumna(int Columna) const;
    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }

    // Ends the pending insert or edit: posts a modified record (its shown required
    // fields filled), cancels an unmodified one. False, with the error shown, when the
    // record stays pending.
    bool ConcluyePendiente();

protected:
    // The model over the dataset shown; a grid with texts of its own gives its own.
    virtual ui::QueryModel* CreaModelo(db::Query& DataSet, std::vector<std::string> Campos);
    void changeEvent(QEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool Navegando() const;
    // The view learns of records the dataset added or took (at the row given).
    void AjustaModelo(int Fila);
    db::Query* FDataSet = nullptr;
    ui::QueryModel* FModel = nullptr;
    std::vector<std::string> FCampos;
    bool FMoviendo = false;
    bool FEditaCeldas = false;     // cells edited in place (the detail grid)
    bool FFalloEscritura = false;  // the last write of a cell failed
};

class TbrlDBGrid : public TbrlCustomDBGrid {
public:
    explicit TbrlDBGrid(QWidget* parent = nullptr);

    bool UsarScrollHrz = true;
    std::function<void()> OnEnterKey;
    const std::string& SearchText() const { return FSearchText; }
    // One keystroke of the incremental search.
    void ProcessSearchKey(QChar Key);
    // The field searched by typing: the active column's.
    virtual void DefineCampoBusqInc();
    std::string FNomCampoBusqInc;

    // The clock of the search (milliseconds); tests give their own.
    static void SetRelojBusqueda(std::function<std::int64_t()> Reloj);
    static constexpr std::int64_t kPausaBusqueda = 2000;
    static constexpr int kMaxBusqueda = 32;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::string FSearchText;
};

class TbrlDBGridDetalle : public TbrlCustomDBGrid {
public:
    explicit TbrlDBGridDetalle(QWidget* parent = nullptr);
    ~TbrlDBGridDetalle() override;

    bool PopupMenuEsp = false;
    std::string CampoSalida;
    std::string UltimoCampo;
    bool PermiteInsertar = true;
    bool PermiteEliminar = true;
    virtual void Inicializa();
    // Enables the menu items as when it pops up.
    void PreparaMenu();

    QMenu* FPopupMenuStd;
    QAction *FMenuItemInsertar, *FMenuItemEliminar, *FMenuItemSep, *FMenuItemQueEsEsto;

    void SetNoEditable(bool Value) override;
    // A key pressed in a cell's in-place editor that the grid's rules handle: the
    // editor's text is written (Esc: dropped), the editor closes, the grid takes the key.
    void TeclaEditor(QWidget* Editor, QKeyEvent* e);
    static bool EsTeclaDeRejilla(const QKeyEvent* e);

    // The in-place control of a column, by its field: a TbrlSelector, TbrlDBEditDate,
    // TbrlDBEditNombre, TbrlDBComboBox or TbrlDBEditCalc edits its cells instead of the
    // text editor. The grid takes the control (a child of its viewport from then on)
    // and binds it to the field of the record being edited. nullptr takes it away.
    void SetControlColumna(const std::string& Campo, QWidget* Control);
    QWidget* ControlColumna(int Columna) const;
    // The in-place control of the current cell, when the cell can be edited.
    QWidget* ControlCelda() const;

    // The delegate's steps for an in-place control: opening on a row (false: no
    // editor), writing what it holds, closing.
    bool AbreControl(QWidget* Control, int Fila, int Columna);
    void EscribeControl(QWidget* Control);
    void CierraControl(QWidget* Control);
    bool EsControl(const QWidget* w) const;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void DefVars();
    bool CeldaSalidaVacia() const;
    bool RenglonNuevoVacio() const;
    void Cancela();
    void Sale(bool Adelante);
    // A new record at the end, when inserting is allowed; a pending one is posted first.
    void AgregaAlFinal();
    void AplicaEdicion();
    bool bDefVars = false, bCampoSalida = false, bSoloEdit = false;
    int AColSalida = 0, AUltimaCol = -1;
    TbrlSelImgLst16* FImageList = nullptr;
    std::map<std::string, QPointer<QWidget>> FControles;  // by field, upper case
    bool FEditaPorControl = false;  // the dataset went to edit when a control opened
    std::vector<db::Value> FValoresAlAbrir;  // the record's values then
    bool SinCambios() const;
};

}  // namespace brl
