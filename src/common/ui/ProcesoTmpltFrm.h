#pragma once
// The template of every batch process: validation, a named semaphore, the join query
// over the chosen elements, the derived form's hooks in a fixed order, the record loop
// (inside a progress window that can be cancelled, or directly), the outcome message
// and the rollback of the join. Runs the same with the form hidden.
#include <memory>
#include <string>
#include <vector>

#include <functional>

#include <QComboBox>

#include "common/ui/FormasBaseBrl.h"
#include "common/ui/ProgresoBrl.h"
#include "platform/db/SqlText.h"

class QDateEdit;
class QRadioButton;
class QGroupBox;
class QPushButton;
class QCheckBox;

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAStoredProc;
class TbrlSemaforo;
class TbrlRegistry;
class TbrlVisor;
class TbrlDBEditNombre;
class TbrlCheckBox;
class TSalidaSelector;
class TbrlSelector;
namespace memtable {
class MemTable;
}

// A classifier value chosen for the run (at most three take part).
struct TbrlClasifValor {
    std::string NombreClasificador;
    std::string NombreValor;
};

// The classifier combo: read only; its drop-down opens the classifier selection.
class TbrlComboClasif : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// One group filter: a check box and the selector of the catalogue it filters by.
class TFiltroProceso {
public:
    std::string FDisplayText;  // text last shown in the selector
    std::string FDescripcion;
    QCheckBox* CheckBox = nullptr;
    TbrlSelector* Selector = nullptr;
    // The selector's first displayed column, empty without a selector.
    std::string GetDisplayField() const;
    std::string GetLookupField() const;
};

class TProcesoTmpltForm : public TbrlFormaProceso {
public:
    explicit TProcesoTmpltForm(QWidget* AOwner = nullptr);
    ~TProcesoTmpltForm() override;

    // The company database (join query, semaphore, own transaction, report numbers and
    // bookmarks) and the configuration database (saved options). Set before running.
    void SetDatabase(TbrlDADatabase* Empresa);
    void SetConfigDatabase(TbrlDADatabase* Config);

    std::string NombreProceso;
    bool SalvarOpciones = false;
    std::string ClaveSemaforo;
    bool MostrarProgreso = false;
    std::string TextoProceso;
    std::string CaptionCancelar;
    bool HayListaMensajes = false;
    std::string TituloVentanaMensajes;
    bool CerrarForma = true;
    bool MostrarFormaModal = true;
    std::string VistaEje;
    std::string CampoEje, TablaEje;
    std::string CampoEjeAlterno, TablaEjeAlterno;
    std::string CampoEjeClasif, TablaEjeClasif;
    std::string TipoClasificador;
    QDateEdit* FechaInicial = nullptr;
    QDateEdit* FechaFinal = nullptr;

    bool HayTipoClasificador() const { return !TipoClasificador.empty(); }
    bool GetHayClasificadores();
    // The progress window's message list while it exists (nullptr otherwise).
    IbrlVentanaProgreso* ListaMensajes() const { return FProgreso.get(); }

    QRadioButton* rdbtnSeleccionados() const { return FrdbtnSeleccionados; }
    void SetRdbtnSeleccionados(QRadioButton* r);
    QRadioButton* rdbtnUnElemento() const { return FrdbtnUnElemento; }
    void SetRdbtnUnElemento(QRadioButton* r);
    void AddFiltroUnElemento(TbrlDBEditNombre* AEdit) { FFiltroUnElemento = AEdit; }
    // Registers a group filter; one over an empty catalogue only disables its check box.
    void AddFiltroProceso(QCheckBox* ACheckBox, TbrlSelector* ASelector, const std::string& ADescripcion);
    const std::vector<std::unique_ptr<TFiltroProceso>>& FiltrosProceso() const { return FListaFiltrosProceso; }
    // "agrupados" is enabled when a registered filter's catalogue has rows.
    void HabilitaLosAgrupados();
    // The choice handler (the radio buttons' click); derived forms that group attach it
    // to rdbtnAgrupados.
    void rdbtnTodosClick(QObject* Sender);
    // The filter check box click and the selector exit.
    void chkbxPrimElemClick(QObject* Sender);
    void slctrPrimElemExit(QObject* Sender);
    // The classifier combo's drop-down: the classifier selection dialog.
    void cmbxClasifValoresDropDown();

    int ShowProceso(TbrlVisor* AVisor) override;
    int ShowProcesoId(int AId) override;
    // The "&Aplicar" handler.
    void Aplicar();

    void AgregaCondicion(const std::string& Condicion);
    void InicializaUnElemento(TbrlDBEditNombre& AEdit, TbrlDADataset& ADataSet);
    void IncProgreso(int Incremento);
    void ResetProgreso(int Maximo, const std::string& Texto);
    bool ProcesoCancelado() const;
    bool CargaOpcionesProceso(const std::string& ANombreProceso);
    bool GetSemaforoProceso();
    void RelSemaforoProceso();
    int MuestraProgreso(int Maximo, const std::string& Texto, const std::string& CaptionCancelar);

    TbrlDADataset& dtstJoin() { return *FdtstJoin; }
    TbrlDATransaction& trnsBrelanto() { return *FtrnsBrelanto; }
    // The classifier values chosen (CLASIFICADOR_ID, NOMBRE_CLASIFICADOR, VALOR_CLASIF_ID,
    // NOMBRE_VALOR), in the order they take part.
    memtable::MemTable& dtstClasifValor() { return *FdtstClasifValor; }
    TbrlRegistry* Registro() const { return FRegistro.get(); }

    // The classifier join of the chosen values (three pairs, NULL for those missing).
    static std::vector<std::string> JoinClasificadores(const std::vector<TbrlClasifValor>& valores,
                                                       const std::string& tablaEjeClasif,
                                                       const std::string& campoEjeClasif);

    QGroupBox* grbxGrupo;
    QRadioButton* rdbtnTodos;
    QRadioButton* rdbtnAgrupados;
    QRadioButton* rdbtnClasificados;
    TbrlCheckBox* chkbxPrimElem;
    TbrlSelector* slctrPrimElem;
    TbrlComboClasif* cmbxClasifValores;
    QPushButton* btnAplicar;
    QPushButton* btnCancelar;

protected:
    virtual void AgregaCondiciones() {}
    virtual void AgregaOrderBy(db::SqlLines& Query) {}
    virtual bool PreCalculo() { return true; }
    virtual int Proceso();
    virtual bool ProcesaRegistro() { return true; }
    virtual int MaxValueProgreso();
    virtual bool ValidarDatos() { return true; }
    virtual void PrepararProceso();
    virtual void GetQuery(db::SqlLines& Query) {}
    virtual void SalvaOtrasOpciones() {}
    virtual void CargaOtrasOpciones() {}
    virtual void InicializarOtrasOpciones() {}
    virtual void AsignaParametrosQuery() {}
    virtual void InicializarProceso() {}
    virtual void msgProcesoOk();
    virtual void msgErrorProceso();
    virtual void msgProcesoCancelado();
    virtual void FinProcesoSalvaOpciones() {}
    virtual void FinProcesoOk() {}
    virtual void FinErrorProceso() {}
    virtual void FinProcesoCancelado() {}
    virtual void CerrarProceso(int ModalResult);
    virtual bool ValidarPeriodo();
    virtual void InicializarOpciones();
    virtual void PrepararForma() {}

    QObject* DuenoMensajes();
    TbrlVisor* FVisor = nullptr;
    int FDoctoId = 0;
    bool FHayQuery = false;

private:
    bool AbreOpciones(bool crear);
    void EscribeSeleccionados(int reporte);
    void ConectaEleccion(QRadioButton* r);
    TFiltroProceso* FiltroDe(QObject* Sender) const;
    void AplicaColorClasif();
    std::vector<TbrlClasifValor> ValoresClasif();

    TbrlDADatabase* FEmpresa = nullptr;
    std::unique_ptr<TbrlDATransaction> FtrnsBrelanto, FtrnsReportes, FtrnsSp;
    std::unique_ptr<TbrlDADataset> FdtstJoin;
    std::unique_ptr<TbrlSemaforo> FsmfrProceso;
    std::unique_ptr<TbrlDAStoredProc> FspReporteId;
    std::unique_ptr<TbrlRegistry> FRegistro;
    std::shared_ptr<IbrlVentanaProgreso> FProgreso;
    QRadioButton* FrdbtnSeleccionados = nullptr;
    QRadioButton* FrdbtnUnElemento = nullptr;
    TbrlDBEditNombre* FFiltroUnElemento = nullptr;
    std::vector<std::unique_ptr<TFiltroProceso>> FListaFiltrosProceso;
    QObject* FSalidaSelector = nullptr;
    std::unique_ptr<memtable::MemTable> FdtstClasifValor;
};

}  // namespace brl
