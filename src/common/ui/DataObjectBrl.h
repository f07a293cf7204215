#pragma once
// The business object behind one catalogue or document kind: its noun and gender, its
// table and rights keys, the forms of each operation. Every operation checks its right
// (cached per right and login), records an authorisation by another user in the queue
// of the authorisations log, runs its form and writes or drops the queued events.
#include <functional>
#include <memory>
#include <set>
#include <string>

class QObject;
class QWidget;

namespace brl {

class TbrlDADatabase;
class TbrlDADataset;
class TbrlVisor;
class TbrlFormaCaptura;
class TbrlFormaImpresion;
class TbrlFormaProceso;
class TbrlFormaLocalizar;
class TbrlParametrosCaptura;
class TbrlPersistorAutorizacionesBitacora;
class TbrlPersistorEventosBitacora;
class TbrlEventoBitacora;

enum TDatObjNaturaleza { onMasculino, onFemenino };
enum TDatObjCardinality { ocSingular, ocPlural };
enum TDatObjCase { osMinuscula, osMayuscula };
enum TDatObjOption {
    ooNuevo, ooAplicar, ooCancelar, ooImportar, ooExportar, ooEliminarHis, ooImprimir, ooVistaActual, ooPeriodoVista,
    ooAbrir, ooModificar, ooEliminar, ooReimprimir, ooLocalizar, ooEnviarEmail
};
using TDatObjOptions = std::set<TDatObjOption>;

using TClaseFormaCaptura = std::function<TbrlFormaCaptura*(QWidget* owner)>;
using TClaseFormaImpresion = std::function<TbrlFormaImpresion*(QWidget* owner)>;
using TClaseFormaProceso = std::function<TbrlFormaProceso*(QWidget* owner)>;
using TClaseFormaLocalizar = std::function<TbrlFormaLocalizar*(QWidget* owner)>;
using TClaseFormaPropiedades = std::function<int(QWidget* owner, TbrlDADataset& ds, const std::string& titulo)>;

class TbrlDataObject {
public:
    TbrlDataObject();
    virtual ~TbrlDataObject();

    // The company connection of the authorisations log.
    void SetDatabase(TbrlDADatabase* db) { FDatabase = db; }

    TDatObjNaturaleza Naturaleza() const { return FNaturaleza; }
    void SetNaturaleza(TDatObjNaturaleza n) { FNaturaleza = n; }
    const TDatObjOptions& Options() const { return FOptions; }
    void SetOptions(const TDatObjOptions& o) { FOptions = o; }
    void SetDatosSeguridad(const std::string& ADerechoNuevo, const std::string& ADerechoAbrir,
                           const std::string& ADerechoModificar, const std::string& ADerechoEliminar,
                           const std::string& ADerechoImportar, const std::string& ADerechoExportar,
                           const std::string& ADerechoImprimir, const std::string& ADescripObjSeguridad,
                           const std::string& ADerechoAplicar = "");
    void SetSeguridadLocalizar(const std::string& ADerechoLocalizar) { FDerechoLocalizar = ADerechoLocalizar; }
    const std::string& DescripObjSeguridad() const { return FDescripObjSeguridad; }
    const std::string& NombreTabla() const { return FNombreTabla; }
    void SetNombreTabla(const std::string& v) { FNombreTabla = v; }
    void SetCampoNombre(const std::string& v) { FCampoNombre = v; }
    void SetQryProps(const std::string& v) { FQryProps = v; }
    void SetQryLocalizar(const std::string& v) { FQryLocalizar = v; }
    void SetIcono(int v) { FIcono = v; }
    const std::string& AutorizadoPor() const { return FAutorizadoPor; }
    TbrlDADataset* DataSetElemento() const { return FDataSetElemento; }
    void SetDataSetElemento(TbrlDADataset* d) { FDataSetElemento = d; }
    TbrlPersistorAutorizacionesBitacora* PersistorAutorizacionesBitacora() const { return FPersistor.get(); }

    void SetFormaCaptura(TClaseFormaCaptura TipoForma, TbrlFormaCaptura** PtrForma);
    void SetFormaImpresion(TClaseFormaImpresion t) { FClaseFormaImpresion = std::move(t); }
    void SetFormaExportacion(TClaseFormaProceso t) { FClaseFormaProcesoExportar = std::move(t); }
    void SetFormaImportacion(TClaseFormaProceso t) { FClaseFormaProcesoImportar = std::move(t); }
    void SetFormaProceso(TClaseFormaProceso t) { FClaseFormaProceso = std::move(t); }
    void SetFormaPropiedades(TClaseFormaPropiedades t) { FClaseFormaPropiedades = std::move(t); }
    void SetFormaLocalizar(TClaseFormaLocalizar t) { FClaseFormaLocalizar = std::move(t); }

    virtual void ReiniciaDerechos();
    virtual void Abrir(QObject* AOwner, TbrlVisor* AVisor, TbrlDADataset* DataSetVisor, bool EsNuevo, bool Sincronizar);
    virtual void Eliminar(TbrlVisor* AVisor);
    virtual void Imprimir(QObject* AOwner, TbrlVisor* AVisor, int AId);
    virtual void Exportar(TbrlVisor* AVisor);
    virtual void Importar(TbrlVisor* AVisor, const std::string& aArchivoFuente);
    virtual void Aplicar(QObject* AOwner, TbrlVisor* AVisor, int AId);
    virtual int LocalizarId(QObject* AOwner, int& ElemId);
    virtual void Localizar(QObject* AOwner, TbrlDADataset* DataSet);
    virtual void Propiedades(QObject* AOwner, TbrlDADataset& ADataSet);
    virtual std::string NombreElemento(TDatObjCase IniciarCon, TDatObjCardinality Cardinalidad) = 0;
    virtual bool DerechoAutorizado(QObject* AOwner, TDatObjOption Accion);

    std::string DelElemento(TDatObjCardinality Cardinalidad);
    std::string LosNElementos(TDatObjCase IniciarCon, int NValue);
    bool ChecaPermisoAutorizado(QObject* AOwner, const std::string& ClaveDerecho, const std::string& DescripObjeto,
                                bool& AutorizadoPorOtro, bool AEventoIncompleto, bool AIgnorarDatosUnicos);
    TbrlFormaCaptura* GetFormaCaptura();
    bool FormaCapturaAbierta() const;

    void InicializaBitacora();
    void GuardaEventoAutorizacion(const std::string& ADescCorta, bool AIncompleto, bool AIgnorarDatosUnicos);
    void CompletarEvento(TbrlPersistorEventosBitacora& Sender, TbrlEventoBitacora& Evento, bool& Guardar);
    void NotificaFinCaptura(bool GuardarCambios);
    void AgregaInfoPartida(const std::string& ANombre, const std::string& AValor);
    int ExisteEvento(const std::string& ADesc) const;
    bool getDatosUnicos(TbrlDADataset* ADataset, TbrlParametrosCaptura& InfoExtra);

private:
    bool VerificaDerecho(QObject* AOwner, const std::string& Clave, bool& Cache, bool IgnorarDatosUnicos);
    static QWidget* FormaDe(TbrlVisor* AVisor);

    TbrlDADatabase* FDatabase = nullptr;
    TDatObjNaturaleza FNaturaleza = onMasculino;
    TDatObjOptions FOptions;
    std::string FDerechoNuevo, FDerechoAbrir, FDerechoModificar, FDerechoEliminar, FDerechoImportar,
        FDerechoExportar, FDerechoImprimir, FDerechoAplicar, FDerechoLocalizar;
    std::string FDescripObjSeguridad;
    bool FDerechoNuevoHabilitado = false, FDerechoAbrirHabilitado = false, FDerechoModificarHabilitado = false,
         FDerechoEliminarHabilitado = false, FDerechoImportarHabilitado = false, FDerechoExportarHabilitado = false,
         FDerechoImprimirHabilitado = false, FDerechoAplicarHabilitado = false, FDerechoLocalizarHabilitado = false;
    std::string FAutorizadoPor;
    std::unique_ptr<TbrlPersistorAutorizacionesBitacora> FPersistor;
    TbrlDADataset* FDataSetElemento = nullptr;
    std::string FUsuario;
    TClaseFormaCaptura FClaseFormaCaptura;
    TbrlFormaCaptura** PFormaCaptura = nullptr;
    TClaseFormaImpresion FClaseFormaImpresion;
    TClaseFormaProceso FClaseFormaProcesoExportar, FClaseFormaProcesoImportar, FClaseFormaProceso;
    TClaseFormaPropiedades FClaseFormaPropiedades;
    TClaseFormaLocalizar FClaseFormaLocalizar;
    std::string FNombreTabla, FCampoNombre;
    int FIcono = -1;
    std::string FQryProps, FQryFormatos, FQryLocalizar;
};

}  // namespace brl
