#pragma once
// The window of the print-forms template: the printer page of the report windows plus
// the "Forma" page with the list of layouts, the chosen layout, the copies and the
// collation the user asks for; the documents come from a viewer grid's selection.
// Changing the layout may need a right; granted by another user it is audited.
#include <memory>
#include <string>
#include <vector>

#include "common/print/ImpFormasTmpltFrm.h"
#include "common/print/ImpresoraTmpltVentana.h"

class QListWidget;
class QListWidgetItem;

namespace brl {

class TbrlVisor;
class TbrlPersistorAutorizacionesBitacora;

class TImpFormasTmpltVentana : public TImpresoraTmpltVentana, public TImpFormasTmpltForm {
public:
    TImpFormasTmpltVentana(TbrlDADatabase& company, TbrlDATransaction& trnsBrelanto, TbrlDADatabase& config,
                           std::string tablaEje, std::string campoEje, const std::string& nombreReporte,
                           const std::vector<std::string>& impresoras, QWidget* owner = nullptr);
    ~TImpFormasTmpltVentana() override;

    // Right needed to open the "Forma" page (empty: none).
    std::string FPermisoCambiarForma;

    // The documents are the rows selected in the viewer (none: the one document id).
    int ShowReporte(TbrlVisor* visor, int id);
    using TImpFormasTmpltForm::ShowReporte;

    // The layout page's controls.
    QWidget* tsForma;
    QLabel *lblReporte, *lblForma, *lblNumCopiesAux;
    QListWidget* dbgrdReportes;
    QLineEdit *edtFormaCtl, *edtCopiesAuxCtl;
    QCheckBox *cbxIntercalarAuxCtl, *chbxEnviarXCorreoCtl;

    // A page became active.
    virtual void pcImpresoraChange(int index);
    virtual void edtFormaChange();
    virtual void HabilitaBotonesImpresion();
    // A double click on the layout list: the preview.
    virtual void dbgrdReportesDblClick();

    int MuestraModal() override;
    std::string GetNombreImpresora() override;

    // Closing hides the window and clears the preview's print flags.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void CierraVentana(int resultado) override { done(resultado); }
    void GuardaVariablesVistaPrevia() override { GuardaVariablesImpresion(); }
    // The preview's print takes this window's printers and save dialog.
    TImpresoraTmpltVentana* VentanaOpciones() override { return this; }
    // The options read by ShowReporte into the controls.
    void MuestraOpciones();
    // The page a refused "Forma" page goes back to.
    virtual QWidget* PaginaImpresora() { return tsImpresora; }
    // The layout list from the template's layouts.
    void LlenaFormas();

private:
    void LeeControles();

    TbrlDADatabase& FEmpresa;
    TbrlSeleccionVisor FSeleccion;
    std::unique_ptr<TbrlPersistorAutorizacionesBitacora> FPersistorAutorizaciones;
    int FPaginaAnterior = 0;
    bool FCambiandoPagina = false;
};

// The selected rows of a viewer, each with every field of its row.
TbrlSeleccionVisor SeleccionDeVisor(TbrlVisor& visor);

}  // namespace brl
