#pragma once
// The print-forms template: prints business documents with a layout kept under
// "Formas" of the system's folder in the configuration database. The documents go to
// the layout through BOOKMARKS_REPORTES and the layouts' "Reporte_id" search field;
// after a print on paper the printed documents are marked as emitted.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/print/ImpresoraTmpltFrm.h"
#include "platform/db/Value.h"

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;
class TbrlDADataset;
class TbrlDesglMon;
class TbrlSemaforo;

// The documents selected in a viewer: each row's fields by name, in selection order.
class TbrlSeleccionVisor {
public:
    using Fila = std::map<std::string, db::Value, report::NoCaseLess>;
    std::vector<Fila> Filas;
    int Count() const { return static_cast<int>(Filas.size()); }
};

struct TbrlFormaRB {
    int ItemId = 0;
    std::string Name;
};

extern int ReporteIdActual;
extern bool HayPlantillaFormas;
extern bool ImpresoEnVistaPrevia;

// The dataset the layouts' query functions work on: the calculation dataset of the
// print-forms window shown last (not owned; none before a window is shown).
TbrlDADataset* DatasetQueryBrl();
void SetDatasetQueryBrl(TbrlDADataset* Dataset);

class TImpFormasTmpltForm : public TImpresoraTmpltForm {
public:
    // company: the application's company connection and report transaction; config:
    // the configuration database. tablaEje and campoEje name the document table and
    // its id column (set by the descendant, never from outside input).
    TImpFormasTmpltForm(TbrlDADatabase& company, TbrlDATransaction& trnsBrelanto, TbrlDADatabase& config,
                        std::string tablaEje, std::string campoEje, std::string nombreReporte);
    ~TImpFormasTmpltForm() override;

    // What a descendant sets after creation.
    std::string FNombreElemento;
    std::string FNombreElemMsg = "documento";
    bool FNaturalezaMasc = true;
    std::string FNombreFuenteDatos;
    bool FNoValidarReimpresion = false;
    bool FEsEnvio = false;
    bool FEsImpDirecto = false;
    bool FMarcarDoctos = true;
    std::string Caption;
    // The copies and collation the user asks for, and "Enviar por correo al finalizar
    // la impresión" (hidden unless a descendant shows it).
    std::string edtCopiesAux = "1";
    bool cbxIntercalarAux = false;
    bool chbxEnviarXCorreo = false;
    bool chbxEnviarXCorreoVisible = false;
    bool EnviarEmailDespuesDeImprimir = false;

    // Cheque print, set by the owner before the window is shown: payroll payments
    // (EsPagoNo and FEsCheque), supplier payments (EsCreditoCxp and FEsPago) or bank
    // movements (EsMovtoBa and FEsCheque).
    bool EsPagoNo = false;
    bool EsCreditoCxp = false;
    bool EsMovtoBa = false;
    bool FEsPago = false;
    bool FEsCheque = false;
    std::string FCtaPtCtaBan;  // ledger account code of the bank account (bank movements)
    // The statement that writes a document's cheque data; empty: the payroll payments'
    // for payroll, the bank data row of a supplier payment, the movement's reference.
    std::string FSqlDatosCheque;
    bool FEsReimprimir = false;
    bool FReasignarCheques = false;
    int FCtaBanId = -1;
    std::string FNumCheque;     // first cheque number typed by the user
    bool FEsChequeAutom = false;  // the bank account numbers its cheques (SIG_CHEQUE)
    const std::string& SigCheque() const { return FSigCheque; }
    bool HuboEmision() const { return FHuboEmision; }
    // Query that finds the current document again from the viewer's row (parameters
    // from the row's fields of the same name); empty = by id.
    void SetSqlDoctosCurrent(const std::string& sql);
    // An unattended print waits up to ASegundos for a document that another print
    // holds (read committed without record versions: the wait ends in the lock whether
    // the holder commits or rolls back); 0 keeps the window's immediate "nowait" answer.
    void SetEsperaBloqueoDoctos(int ASegundos);

    // The layout list and the chosen layout.
    bool Inicializar();
    const std::vector<TbrlFormaRB>& Formas() const { return FFormas; }
    int FormaActual() const { return FFormaActual; }
    void SetFormaActual(int i) { FFormaActual = i; }
    std::string edtForma;

    int ShowReporte(TbrlSeleccionVisor* visor, int id);
    // The window's show: its calculation dataset becomes the query functions' dataset.
    virtual void FormShow();
    TbrlDADataset& QueryCalculos() { return *ibQueryCalculos; }
    // "&Imprimir": with a TBrlImpDirecto sender the print goes to its file.
    void btnImprimirClick(const TBrlImpDirecto* sender = nullptr);
    // "&Vista previa" (and a double click on the layout list): the print's steps with
    // the preview as output; the window closes with 1 when the user printed from it.
    void btnVistaPreviaClick();
    void ImprimirDirecto(const std::string& lNombreForma, int AId, const std::string& lNombreImpresora);
    bool LocalizarDocto(bool soloId);

    virtual bool FaltaParametroReporteId();
    virtual bool DefineReporte();
    virtual void PrepararReporte();
    virtual bool ValidarDatos() { return true; }
    virtual bool CargaOpcionesForma(const std::string& nombre);
    virtual void SalvaOpcionesForma(const std::string& nombre);

    // What the last run did (for descendants and tests).
    bool HuboError() const { return FHuboError; }
    // The error was a document another transaction held (a lock conflict, past the wait).
    bool HuboBloqueo() const { return FHuboBloqueo; }
    const std::vector<std::string>& SearchFields() const { return FListaSearchFields; }
    TbrlDesglMon& DesglMon() { return *FDesglMon; }
    const report::Layout* Reporte() const { return FReporte.get(); }

protected:
    // Shows the rendered document in the previewer (modal).
    virtual void MuestraDocumentoVistaPrevia(const report::Document& doc);
    // Hands the window's options to the previewer's print dialog.
    virtual void GuardaVariablesVistaPrevia();
    // Closes the window with a modal result (a window that is never shown does nothing).
    virtual void CierraVentana(int /*resultado*/) {}
    void PrintingComplete() override;
    void ErrorImpresion(const std::string& mensaje) override { MuestraError(mensaje); }
    void MuestraError(const std::string& mensaje);
    // The document a send-mode print prints.
    void SetDoctoIdActual(int id) { FDoctoId = id; }

private:
    void MensajesElemento();
    bool PreparaDoctosVisor();
    bool PreparaDocto();
    bool BloqueaDocto(int id);
    bool LocalizaFila(const TbrlSeleccionVisor::Fila& fila);
    void AvisaEliminado(const std::string& elemento);
    bool IniciaPreparacion();
    void ReportaErrorDocto(const std::exception& e);
    // The print's number from GET_REPORTE_ID; a call that fails or answers none raises.
    int NuevoReporteId();
    void RegistraDoctosReporte();
    void Imprime(const TBrlImpDirecto* sender, bool vistaPrevia);
    void ImprimeYTermina(const TBrlImpDirecto* sender, bool vistaPrevia);
    bool AlistaImpresion();
    void FinImpresion();
    int IdDeFila(const TbrlSeleccionVisor::Fila& fila) const;
    std::vector<int> IdsSeleccionados() const;
    enum class TipoCheque { Ninguno, PagoNomina, PagoProveedor, MovtoBancario };
    TipoCheque Tipo() const;
    bool EsImpresionCheques() const { return Tipo() != TipoCheque::Ninguno; }
    // Reads the cheque data of a found document; false when a supplier payment is not
    // a cheque payment (counts as not found).
    bool LeeDatosCheque(TbrlDAQuery& q);
    void DatosCheque(const std::map<std::string, db::Value>& valores);
    bool ObtieneBeneficiario(int id, std::string& beneficiario);
    bool NumeraCheques();
    void CompletaCheques();
    void DeshaceCheques();
    void LiberaCuentaBancaria();

    TbrlDADatabase& FCompany;
    TbrlDATransaction& trnsBrelanto;
    TbrlDADatabase& FConfig;
    std::string FTablaEje, FCampoEje;
    std::unique_ptr<TbrlDATransaction> trnsConfig, trnsDoctos, trnsBrelantoDB;
    std::unique_ptr<TbrlDADatabase> dtbsBrelanto;
    std::unique_ptr<TbrlDAQuery> ibsqlDoctosUpdate, ibsqlDoctosLock, ibsqlDoctosId, ibsqlDoctosCurrent;
    std::unique_ptr<TbrlDesglMon> FDesglMon;
    std::unique_ptr<TbrlDADataset> ibQueryCalculos;
    std::vector<TbrlFormaRB> FFormas;
    int FFormaActual = -1;
    bool FFolderAbierto = false;
    std::unique_ptr<report::Layout> FReporte;
    std::vector<std::string> FListaSearchFields;  // "Pipeline.Reporte_id"
    TbrlSeleccionVisor* FVisor = nullptr;
    int FDoctoId = 0;
    int FDoctoIdAux = 0;
    std::string FFormaEmitidaAux;
    bool FMarcar = false;
    bool FHuboError = false;
    bool FHuboBloqueo = false;
    bool FEnVistaPrevia = false;
    std::string FNombreForma;
    std::string FUnElem, FEsteElem, FElElem;
    char FNatChar = 'o';
    // Cheque numbering.
    std::unique_ptr<TbrlDATransaction> trnsCtasBan;
    std::unique_ptr<TbrlSemaforo> smfrCtaBan;
    std::vector<std::pair<int, std::string>> FRespCheques;  // document, previous number
    std::vector<std::pair<int, std::string>> FRespBeneficiarios;  // document, previous beneficiary
    struct TRefCo {
        bool conAsiento = false;  // false: the movement has no entry line to update
        int doctoCoId = 0, cuentaId = 0;
        std::string refer;
    };
    std::vector<std::pair<int, TRefCo>> FRespRefs;  // bank movements
    std::string FNumChequeAux, FBeneficiarioAux;
    int FCtaBanIdAux = -1, FConceptoIdAux = -1;
    bool FInfoBanAux = false;  // the supplier payment had its bank data row
    std::map<int, std::pair<bool, int>> FRespInfoBan;  // document: had the row, its bank account
    int FRespCtaBanId = -1;
    std::string FSigCheque, FSigChequeOriginal;
    bool FHuboEmision = false;
};

}  // namespace brl
