#pragma once
// The branch picker: the tree of the branches a user may see, loaded once; a typed name
// must be a node of that tree; F4 or the button opens a dialog with the tree.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QDialog>
#include <QLineEdit>
#include <QTreeWidget>

#include "common/ui/ControlBrl.h"

class QAction;
class QMenu;
class QPushButton;

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;
class TbrlDADataset;
class TbrlSelImgLst16;

class TbrlTreeView : public QTreeWidget, public TbrlControlStd {
public:
    explicit TbrlTreeView(QWidget* parent = nullptr);
    // A node's data: text, first datum (the id as text) and second datum (the type).
    static QString Dato(const QTreeWidgetItem* n, int i);
    static void SetDato(QTreeWidgetItem* n, int i, const QString& v);
    // The first node whose text equals Texto (nullptr when none).
    QTreeWidgetItem* BuscaTexto(const QString& Texto) const;
    // Copies the nodes of another tree.
    void CopiaDe(const QTreeWidget& Otro);
    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void Colores();
};

class TbrlDBEditSucursales : public QLineEdit, public TbrlControlStd {
public:
    explicit TbrlDBEditSucursales(QWidget* parent = nullptr);
    ~TbrlDBEditSucursales() override;

    bool DatoOpcional = false;
    std::string Usuario;
    TbrlDADatabase* Database() const { return FDatabase; }
    void SetDatabase(TbrlDADatabase* d) { FDatabase = d; }
    std::string DataFieldId;
    std::function<void()> OnNombreAsignado;
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);

    int FieldId() const { return FFieldId; }
    void SetFieldId(int Id);
    const std::string& TipoElemento() const { return FTipoElemento; }

    virtual void Inicializa();
    bool NombreExiste(bool Msg);
    void Buscar();
    // The checks of leaving the edit; false when the focus stays.
    bool Sale();
    TbrlTreeView* Arbol() const { return FTreeViewSucursales; }
    bool ArbolCargado() const { return FArbolCargado; }
    void PreparaMenu();

    QMenu* FPopupMenu;
    QAction *FmiSep, *FmiBuscar, *FmiQueEsEsto;

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ChecaDatabase();
    void AbreSucursales();
    void CargaArbolSucursales();
    void AgregaHijos(int PadreId, QTreeWidgetItem* Nodo);
    QTreeWidgetItem* AgregaNodo(QTreeWidgetItem* Padre);
    bool EsDelUsuario(int Id);
    bool EnGrid() const;
    void EscribeCampos(bool Nulos);

    TbrlFieldLink FLink;
    TbrlDADatabase* FDatabase = nullptr;
    TbrlTreeView* FTreeViewSucursales;
    std::unique_ptr<TbrlDATransaction> FTrnsLectura;
    std::unique_ptr<TbrlDAQuery> FQueryGetSucursales;
    std::unique_ptr<TbrlDADataset> FDtstSucursales;
    TbrlSelImgLst16* FImageList = nullptr;
    QAction* FBoton = nullptr;
    bool FArbolCargado = false;
    std::string FValorBusqueda;
    int FFieldId = -1;
    std::string FTipoElemento;
    std::set<int> FVisitadas;
};

class TBusquedaSucursalForm : public QDialog {
public:
    explicit TBusquedaSucursalForm(QWidget* owner = nullptr);
    TbrlTreeView* tvArbolSucursalUsuario;
    QPushButton *btnAceptar, *btnCancelar;
    QMenu* FMenu;
    QAction *miExpandir, *miContraer, *miQueEsEsto;
    QString FValor;
    int FIdEncontrado = -1;
    QString FNombreEncontrado, FTipoElemento;
    void Aceptar();

protected:
    void showEvent(QShowEvent* e) override;
};

int BuscaSucursalEnArbol(QWidget* AOwner, const QTreeWidget& Arbol, const std::string& Texto, int& Id,
                         std::string& Nombre, std::string& Tipo);

}  // namespace brl
