#pragma once
// The catalogue picker: a combo over a catalogue dataset that accepts only elements of
// the catalogue, hides the hidden ones unless asked, and opens or creates elements
// through the catalogue's business object; and the date edit with its calendar.
#include <string>
#include <vector>

#include <QComboBox>
#include <QDateEdit>

#include "common/ui/ControlBrl.h"

class QMenu;
class QAction;

namespace brl {

class TbrlDADataset;
class TbrlDataObject;
class TbrlSelImgLst16;

class TbrlSelector : public QComboBox, public TbrlControlStd {
public:
    explicit TbrlSelector(QWidget* parent = nullptr);
    ~TbrlSelector() override;

    bool Opcional = false;
    bool DatoOpcional = false;
    bool PermiteAbrir = true;
    bool PermiteNuevo = true;
    TbrlDataObject* DataObject = nullptr;
    bool OcultarElementos() const { return FOcultarElementos; }
    void SetOcultarElementos(bool v);

    // The catalogue: its dataset, the key field (the selector's value) and the
    // displayed columns (field, a tab, width, a tab, title; the first is shown).
    TbrlDADataset* LookupTable = nullptr;
    std::string LookupField;
    std::vector<std::string> Selected;
    TbrlFieldLink& DataLink() { return FLink; }
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);

    void Inicializa();
    bool DatoExiste();
    void AbrirObjeto(bool EsNuevo);
    void ChecaPorNulo();
    // The key of the element chosen (text), empty when none.
    const std::string& Value() const { return FValue; }
    void SetValue(const std::string& v);
    // Fills the list from the catalogue (hidden elements left out when asked).
    void Recarga();
    void RefrescaLista();
    // The element's display text as the catalogue's first displayed column.
    std::string CampoDisplay() const;
    // Menu preparation as when it pops up.
    void PreparaMenu();
    void SetEnabledBrl(bool v);

    QMenu* FPopupMenuStd;
    QMenu* FPopupMenuCtx;
    QAction *FMenuItemAbrir, *FMenuItemNuevo, *FMenuItemSep, *FMenuItemMostrarOcultos, *FMenuItemRefresh,
        *FMenuItemQueEsEsto, *FMenuItemCtxMostrarOcultos, *FMenuItemCtxRefresh, *FMenuItemCtxQueEsEsto;

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }
    void showPopup() override;
    QMenu* MenuActual() const { return FMenuActual; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ChecaCatalogo() const;
    // Leaving the selector: the typed text becomes the value, or is refused.
    void Sale();
    bool TieneOculto() const;
    void CambiaOcultos();
    void Escribe();
    void Reset();

    TbrlFieldLink FLink;
    TbrlSelImgLst16* FImageList = nullptr;
    QMenu* FMenuActual = nullptr;
    bool FOcultarElementos = true;
    bool FEnabled = true;
    std::string FValue;
};

class TbrlDBEditDate : public QDateEdit, public TbrlControlStd {
public:
    explicit TbrlDBEditDate(QWidget* parent = nullptr);

    TbrlFieldLink& DataLink() { return FLink; }
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);
    void Reset();
    // The date a navigation key moves to (Page Up/Down a month, arrows a day or a week).
    static QDate FechaDestino(const QDate& Fecha, int Key);
    // Whether that key may move with the calendar open (inside the minimum and maximum).
    bool PermiteTecla(int Key) const;
    bool CalendarioAbierto() const;
    // Shows the drop-down calendar on the edit's date.
    void AbreCalendario();
    // Two-digit years fall in the hundred years from this one.
    static constexpr int kEpoca = 1980;
    static int AnioConEpoca(int Anio);
    // Where the calendar's context menu shows (its own coordinates).
    QPoint PosicionMenuCalendario() const;

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }

protected:
    void fixup(QString& input) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Puts the dataset into edit mode for a navigation key; false swallows the key.
    bool PreparaEdicion();
    void Escribe(const QDate& d);
    // A typed day/month/two-digit year becomes its date.
    void AplicaEpoca();
    void MuestraMenuCalendario();
    TbrlFieldLink FLink;
    bool FCargando = false;
};

// Takes the focus back to a control once the current focus change is over.
void RegresaFoco(QWidget* w);

}  // namespace brl
