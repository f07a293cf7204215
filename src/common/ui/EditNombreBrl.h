#pragma once
// The edit of a catalogue element's name: on leaving, the name must exist; F4 or its
// button opens the search dialog, which lists the elements whose name matches a text
// (optionally with the element's picture). The chosen element's name, id and key go
// into the record being captured.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QLineEdit>

#include "common/ui/ControlBrl.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace brl {

class TbrlDADataset;
class TbrlDataObject;
class TbrlDBGrid;
class TbrlGeneradorCondicionBusqueda;
class TbrlSelImgLst16;
class TbrlSelector;

class TbrlDBEditNombre : public QLineEdit, public TbrlControlStd {
public:
    explicit TbrlDBEditNombre(QWidget* parent = nullptr);
    ~TbrlDBEditNombre() override;

    std::string DataFieldId;
    std::string DataFieldClave;
    std::vector<std::string> QueryBusqueda;
    std::vector<std::string> FiltrosAdicionales;
    TbrlDADataset* LookupDataSet = nullptr;
    std::string LookupDataField;
    std::string LookupDataFieldId;
    bool PermiteAbrir = true;
    bool PermiteNuevo = true;
    bool EditarCampoClave = true;
    std::string ImagenesCfg;
    std::function<void()> OnNombreAsignado;

    TbrlDataObject* DataObject = nullptr;
    int FieldId = -1;
    std::string FieldClave;
    TbrlDataObject* DataObjectBuscarElemento = nullptr;
    std::string PermisoBuscarElemento;

    TbrlFieldLink& DataLink() { return FLink; }
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);

    virtual void Inicializa();
    void AbrirObjeto(bool EsNuevo);
    bool NombreExiste(bool Msg);
    void CambiarFiltro();
    // The search of F4, the button and "&Buscar".
    void Buscar();
    // Runs the checks of leaving the edit; false when the focus stays.
    bool Sale();
    bool OcultarElementos() const { return FOcultarElementos; }
    bool PermiteOcultar() const { return FPermiteOcultar; }
    void PreparaMenu();

    QMenu* FPopupMenu;
    QAction *FmiAbrir, *FmiNuevo, *FmiSep, *FmiMostrarOcultos, *FmiBuscar, *FmiQueEsEsto;

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ChecaLookup() const;
    std::string Tabla() const;
    // Reopens the lookup on the edit's text; true when a row was found.
    bool RefrescaLookup();
    void Asigna(const std::string& Nombre, int Id, const std::string& Clave, bool Nulos);
    bool EnGrid() const;
    void SeleccionaTodo();

    TbrlFieldLink FLink;
    TbrlSelImgLst16* FImageList = nullptr;
    QAction* FBoton = nullptr;
    std::string FValorBusqueda;
    bool FPermiteOcultar = false;
    bool FOcultarElementos = true;
};

class TBusquedaNombreForm : public QDialog {
public:
    explicit TBusquedaNombreForm(QWidget* owner = nullptr);
    ~TBusquedaNombreForm() override;

    // Prepares the dialog for its dataset and options (before it shows).
    void PreparaBusqueda();
    // The search of "&Buscar".
    void BuscarElementos();
    // The picture of the current row, when pictures are shown.
    void CargaImagen();
    void AjustaDisposicion(bool SinImagen);
    void Aceptar();

    TbrlDADataset* FDataSet = nullptr;
    TbrlDataObject* FDataObject = nullptr;
    std::string FCampoId, FCampoNombre, FCampoClave, FTabla, FValor;
    int FIdEncontrado = -1;
    std::string FNombreEncontrado, FClaveEncontrada;
    std::vector<std::string> FQueryBusqueda, FFiltrosAdicionales;
    std::string FImagenesCfg, FObjetoImg, FObjetoClaveImg, FTipoImg;
    bool FPermiteOcultarElem = false, FOcultarElementos = true, FEntrada = true;

    QLabel* lblNombre;
    QLineEdit* edtBuscar;
    QPushButton* btnBuscar;
    QCheckBox *chkbxMayMin, *chkbxWords, *chkbxImg;
    QLabel* lblLista;
    TbrlDBGrid* dbgrdBuscar;
    QPushButton *btnAceptar, *btnCancelar, *btnAmpliar;
    QWidget* pnlImagenActual;
    QLabel *imgImagen, *lblNoReg, *lblImagen, *lblImg;
    TbrlSelector* slctrTiposImg;
    std::unique_ptr<TbrlDADataset> dtstTiposImg, dtstImg;
    QImage FImagen;
    // The grid's column lines (field, tab, width, tab, title).
    std::vector<std::string> Columnas;

    std::string ClaveOpcionesPublica() const { return ClaveOpciones(); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::string ClaveOpciones() const;
    void ActualizaAceptar();
    std::unique_ptr<TbrlGeneradorCondicionBusqueda> FGenerador;
};

// The search dialog over an element dataset; 1 when an element was accepted.
int BuscaElementoPorNombre(QWidget* AOwner, TbrlDADataset* ADataSet, const std::vector<std::string>& AQueryBusqueda,
                           TbrlDataObject* ADataObject, const std::string& ACampoId, const std::string& ACampoClave,
                           const std::string& ACampoNombre, const std::string& AValor,
                           const std::vector<std::string>& AFiltrosAdicionales, int& AIdEncontrado,
                           std::string& AClaveEncontrada, std::string& ANombreEncontrado,
                           const std::string& AImagenesCfg, bool APermiteOcultarElem, bool AOcultarElementos);

// One picture, enlarged.
class TPreviewForm : public QDialog {
public:
    explicit TPreviewForm(QWidget* owner = nullptr);
    QLabel* ImagenBrl;
    // Keeps the window inside the desktop's work area.
    void AjustaAlEscritorio();
    int TopDesktop = 0, LeftDesktop = 0, HeightDesktop = 0, WidthDesktop = 0;

protected:
    void showEvent(QShowEvent* e) override;
};

}  // namespace brl
