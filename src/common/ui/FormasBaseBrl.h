#pragma once
// The base forms the business data object runs its operations through: capture,
// print, process and locate. Each fixes the calling contract; descendants do the work.
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

namespace brl {

class TbrlVisor;
class TbrlDADataset;
class TbrlIBDataSet;
class TbrlDataObject;

// What a base operation says when a descendant did not implement it.
inline constexpr const char* kMsgMetodoDescendiente = "Este método debe ser implementado en la forma descendiente!!";

class TbrlFormaCaptura : public QDialog {
public:
    explicit TbrlFormaCaptura(QWidget* AOwner = nullptr);

    TbrlVisor* Visor() const { return FVisor; }
    void SetVisor(TbrlVisor* v) { FVisor = v; }
    const std::string& NombreVisor() const { return FNombreVisor; }
    void SetNombreVisor(const std::string& v) { FNombreVisor = v; }
    TbrlDADataset* DataSetVisor() const { return FDataSetVisor; }
    void SetDataSetVisor(TbrlDADataset* v) { FDataSetVisor = v; }
    TbrlIBDataSet* DataSetLocal() const { return FDataSetLocal; }
    void SetDataSetLocal(TbrlIBDataSet* v) { FDataSetLocal = v; }
    bool UsarDataSetVisor() const { return FUsarDataSetVisor; }
    void SetUsarDataSetVisor(bool v) { FUsarDataSetVisor = v; }
    bool HuboCambios() const { return FHuboCambios; }
    void SetHuboCambios(bool v) { FHuboCambios = v; }
    TbrlDataObject* DataObject() const { return FDataObject; }
    void SetDataObject(TbrlDataObject* ADataObject);
    TbrlDataObject* DataObjectFuente() const { return FDataObjectFuente; }
    void SetDataObjectFuente(TbrlDataObject* ADataObject) { FDataObjectFuente = ADataObject; }

    virtual void ShowEdit(TbrlVisor* AVisor, TbrlDADataset* DataSetVisor, bool EsNuevo, bool Sincronizar,
                          bool Continuar);
    virtual void ShowAltaAutom(int IdFuente, const std::string& Info);
    virtual void ShowAltaAutom(const std::string& AInfoXml, const std::string& Info);
    virtual bool AltaAutom(int IdFuente, const std::string& Info);
    virtual bool AltaAutom(const std::string& AInfoXml, const std::string& Info);
    virtual bool DeleteSel(TbrlVisor* AVisor, TbrlDataObject* ADataObject, bool AGuardarEvento) = 0;
    virtual bool CancelaSel(TbrlVisor* AVisor, TbrlDataObject* ADataObject, bool AGuardarEvento) = 0;
    virtual bool ModificaDocto(QObject* AOwner);
    virtual bool CancelaDocto(QObject* AOwner);
    virtual bool CopiaDocto();
    virtual bool ValidarNuevo(QObject* AOwner) { return true; }
    virtual bool ValidarModificacion() { return true; }
    virtual bool ValidarEliminacion(QObject* AOwner) { return true; }
    virtual bool ValidarCancelacion(QObject* AOwner) { return true; }
    virtual bool ValidarSegNuevo(QObject* AOwner) { return true; }
    virtual bool ValidarSegModificacion() { return true; }
    virtual bool ValidarSegEliminacion(QObject* AOwner) { return true; }
    virtual bool ValidarSegCancelacion(QObject* AOwner) { return true; }
    virtual bool ValidarSegCancelarNuevo(QObject* AOwner) { return true; }
    virtual bool ValidarDatos(bool GenerandoMaestroId) { return true; }

    // Whether the FROM clause of the lines names the table.
    static bool EsTablaQuery(const std::vector<std::string>& SQL, const std::string& NomTabla);
    // Moves the queued authorisation events of the source data object to the form's own.
    void TransferirEventos(TbrlDataObject* Fuente, TbrlDataObject* Destino);
    // Writes AutorizadoPor (null when empty) into that field of the edited element.
    void AsignaAutorizadoPor(const std::string& CampoAutorizadoPor);

    bool EnCerrarContinuar = false;
    bool InicioCaptura = false;
    QWidget* SkipCtrl = nullptr;
    std::string SkipText;
    int IdActual = 0;
    std::string AutorizadoPor;

protected:
    TbrlVisor* FVisor = nullptr;
    std::string FNombreVisor;
    TbrlDADataset* FDataSetVisor = nullptr;
    TbrlIBDataSet* FDataSetLocal = nullptr;
    bool FSincronizar = false;
    bool FUsarDataSetVisor = false;
    bool FHuboCambios = false;
    TbrlDataObject* FDataObject = nullptr;
    TbrlDataObject* FDataObjectFuente = nullptr;
};

// The print form. Not a window itself: the report windows derived from it show their
// window when asked, and print without one (a form that is never shown).
class TbrlFormaImpresion {
public:
    explicit TbrlFormaImpresion(QWidget* AOwner = nullptr);
    virtual ~TbrlFormaImpresion() = default;
    TbrlFormaImpresion(const TbrlFormaImpresion&) = delete;
    TbrlFormaImpresion& operator=(const TbrlFormaImpresion&) = delete;
    // The window the form's windows and messages belong to.
    QWidget* Owner() const { return FOwner; }
    bool EsCreditoCxp = false;
    bool EsMovtoBa = false;
    bool EsPagoNo = false;
    std::string ModFact;
    std::string TipoConcepto;
    std::string TipoDocto;
    bool EnviarEmailDespuesDeImprimir = false;
    virtual int ShowReporte(TbrlVisor* AVisor, int AId);

private:
    QPointer<QWidget> FOwner;
};

class TbrlFormaProceso : public QDialog {
public:
    explicit TbrlFormaProceso(QWidget* AOwner = nullptr);
    bool EsPagoXLib = false;
    std::string AutorizadoPor;
    std::string ArchivoFuente;
    virtual int ShowProceso(TbrlVisor* AVisor);
    virtual int ShowProcesoId(int AId);
};

class TbrlFormaLocalizar : public QDialog {
public:
    explicit TbrlFormaLocalizar(QWidget* AOwner = nullptr);
    virtual int Localizar(int& ElemId);
};

}  // namespace brl
