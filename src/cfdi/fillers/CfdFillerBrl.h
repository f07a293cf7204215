#pragma once
// Root of the CFDI 4.0 document fillers: the filler interface, the datasets every kind
// shares, and the shared steps (number and date texts, serie and folio, concepts and
// taxes, receiver's fiscal data, related CFDIs, addenda) that the kinds call while they
// fill a TbrlCompSat from a stored business document. Amount texts use "." whatever
// the process locale.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/FormCobMgrBrl.h"
#include "cfdi/documents/LoaderInfoContribuyenteLcoDBBrl.h"
#include "cfdi/fillers/AddendaFillerBrl.h"
#include "cfdi/fillers/CfdFillerImpuestosBrl.h"
#include "cfdi/fillers/CfdFillerIntfBrl.h"
#include "cfdi/fillers/ContextoEmpresaFillerBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ValidadorRfcBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlCfdFiller : public IbrlCfdFiller {
public:
    TbrlCfdFiller();
    ~TbrlCfdFiller() override;
    TbrlCfdFiller(const TbrlCfdFiller&) = delete;
    TbrlCfdFiller& operator=(const TbrlCfdFiller&) = delete;

    // IbrlCfdFiller
    void FillFromDoc(int DoctoId) override;
    void FinalizaAddenda() override;
    TbrlDATransaction* GetTransaction() const override { return FTransaction; }
    void SetTransaction(TbrlDATransaction* Value) override;
    TbrlCompSat* GetComp() const override { return FComp; }
    void SetComp(TbrlCompSat* Value) override { FComp = Value; }
    TbrlReceptorCfd* GetReceptorCfd() const override { return FReceptorCfd; }
    void SetReceptorCfd(TbrlReceptorCfd* Value) override { FReceptorCfd = Value; }
    int GetDoctoOrigId() const override { return FDoctoOrigId; }
    void SetDoctoOrigId(int Value) override { FDoctoOrigId = Value; }
    TbrlMemTable* GetDatasetAnticipos() const override { return FDtstAnticipos; }
    void SetDatasetAnticipos(TbrlMemTable* Value) override { FDtstAnticipos = Value; }

    // Number texts: rounded to a multiple of Factor when it is not 0, then fixed point
    // with "." and between MinDecimales and 6 decimals (4 when 6 do not fit in 18
    // digits); quantities at most 5 decimals.
    virtual std::string ImporteATexto(int MinDecimales, double Factor, double Valor);
    virtual std::string CantidadATexto(double Factor, double Valor);
    // yyyy-mm-ddThh:nn:ss
    virtual std::string FormateaFechaHora(TDateTime FechaHora);
    // Letters A-Z to Serie, the rest to Folio as an integer (the conversion error of a
    // rest that is not one).
    virtual void AsignaSerieFolio(const std::string& FolioDocto);
    virtual void AsignaFechaHora(TDateTime Fecha, TDateTime Hora);
    virtual TbrlConceptoCompSat& AgregaConcepto(const std::string& ClaveProdServ, const std::string& NoIdentificacion,
                                                double Descuento, double ValorUnitario, const std::string& Descripcion,
                                                const std::string& Unidad, const std::string& ClaveUnidad,
                                                double Cantidad);
    virtual void AgregaRetencion(const std::string& Impuesto, double Importe);
    virtual void AgregaTraslado(const std::string& Impuesto, const std::string& TipoFactor, double Tasa, double Importe,
                                double Base);
    virtual void AgregaRetencionConcepto(TbrlConceptoCompSat& Concepto, const std::string& Impuesto, double Importe,
                                         double Tasa, const std::string& TipoFactor, double Base);
    virtual void AgregaTrasladoConcepto(TbrlConceptoCompSat& Concepto, const std::string& Impuesto, double Importe,
                                        double Tasa, const std::string& TipoFactor, double Base);
    virtual void AgregaAddenda(int DoctoId, const std::string& ClaveSistema);
    virtual std::string ClaveImpuesto(const std::string& Letra);
    virtual void AgregaCuentaPredial(const std::string& Cuenta, TbrlConceptoCompSat& Concepto, bool AgregaADescripcion);
    virtual bool EsImpuestoFederal(const std::string& Clave);
    // Relation "04" with the repository UUIDs of the additional-data rows of
    // "DOCTOS_" + ClaveSistema (the payroll kinds pass the whole table name).
    virtual void AgregaSustitucion(int DoctoId, const std::string& ClaveSistema, const std::string& TipoReg);
    virtual void AsignaDatosFiscalesReceptor(const std::string& Rfc);
    virtual void AgregaCfdiRelacionados(const std::string& TipoRelacion);
    static std::string LimitaTexto(const std::string& Texto);

    // Steps of the business-document kinds (sales, point of sale, receivables,
    // transfers). Under a 3.3 document their messages name TbrlCfd33Filler, the
    // receiver has no fiscal domicile nor regime, and relations share one node.
    virtual void AsignaLugarExpedicion(int LugarExpedicionId);
    virtual void AsignaMoneda(int MonedaId, double TipoCambio);
    virtual void AsignaReceptor(int DirCliId, const std::string& UsoCfdi);
    virtual void AsignaFormaPago(int DoctoId, const std::string& ClaveSistema, const std::string& NomTablaDoctos);
    virtual TbrlConceptoCompSat& AgregaConceptoArticulo(const std::string& ClaveProdServ,
                                                        const std::string& NoIdentificacion, double Descuento,
                                                        double ValorUnitario, int ArticuloId, const std::string& Unidad,
                                                        const std::string& ClaveUnidad, double Cantidad);
    virtual void AsignaTercero(TbrlConceptoCompSat& Concepto, int TerceroCoId);
    virtual std::string TipoRelacionDevolucion();
    virtual std::string TipoRelacionAnticipo();
    // Collects the UUIDs of the open returns dataset (FDtstCfdiRelacionadosDevoluciones).
    virtual void CargaCfdiRelacionados(int DoctoId, const std::string& ClaveSistema);
    virtual void AgregaAnticipos();
    void AgregaRelacionDevolucion(int DoctoId, const std::string& ClaveSistema);
    bool TieneConceptosInventariables(int DoctoId, const std::string& ClaveSistema);
    // 3.3: the one relation node (created when missing) and a UUID added once.
    TbrlCfdiRelacionadosCompSat& NodoRelacionados33();
    void AgregaCfdiRelacionado(const std::string& UUID);
    bool EsVersion33() const { return FComp && FComp->Version() == "3.3"; }

    const std::vector<std::string>& LstCfdiRelacionados() const { return FLstCfdiRelacionados; }

protected:
    // Binds a kind's own dataset to the current transaction and its database.
    void Enlaza(TbrlDADataset& Dataset) const;
    // Fills the relation list from DATOS_ADICIONALES of that table name; a row whose
    // repository CFDI does not exist raises naming the document.
    void CargaSustitucion(int DoctoId, const std::string& NomTabla, const std::string& TipoReg);
    TbrlCompSat& Comp() const;
    // The company data of the transaction's database (read on first use).
    TbrlDatosEmpresa& Empresa() { return FContexto.DatosEmpresa(); }
    const char* NombreClase() const { return FNombreClase; }

    const char* FNombreClase = "TbrlCfdFiller";
    TbrlDATransaction* FTransaction = nullptr;
    TbrlCompSat* FComp = nullptr;
    TbrlReceptorCfd* FReceptorCfd = nullptr;
    int FDoctoOrigId = 0;
    TbrlMemTable* FDtstAnticipos = nullptr;
    int FDoctoIdRelacionado = -1;
    int FDecimalesSoportados = 2;
    double FFactorRedondeo = 0.01;
    bool FEsPago = false;
    bool FEsCreditoIva = false;
    std::unique_ptr<TbrlDADataset> FdtstDatosAdicionales;
    // A root dataset of the business-document steps (created with that SQL when
    // missing), bound to the current transaction and closed, ready for its parameters.
    TbrlDADataset& DatasetDocto(std::unique_ptr<TbrlDADataset>& Dataset, std::initializer_list<const char*> Sql);
    std::unique_ptr<TbrlDAQuery> FqryGetDatosCfdi;
    std::unique_ptr<TbrlDAQuery> FqryGetUUIDDocto;
    std::unique_ptr<TbrlLoaderInfoContribuyenteLcoDB> FLoaderInfoContribuyenteLcoDB;
    TbrlValidadorRfc FValidadorRfc;
    std::vector<std::string> FLstCfdiRelacionados;
    TbrlContextoEmpresaFiller FContexto;

    // Steps the sales, point-of-sale and transfer kinds share.
    // Closes each dataset; a failure to close one does not stop the others.
    static void CierraDatasets(const std::vector<TbrlDADataset*>& Datasets);
    // Closes the dataset, gives it the integer parameters and opens it.
    TbrlDADataset& AbreCon(TbrlDADataset& Dataset, std::initializer_list<std::pair<const char*, int>> Params);
    // A company preference by the settings procedure (GET_ELEM_REGISTRY): the element
    // "PreferenciasEmpresa", then its value Nombre; empty when either is missing.
    std::string LeePreferenciaEmpresa(TbrlDAQuery& SpPreferEmpresa, const std::string& Nombre);
    // DATOS of the additional-data row of that table, element and record type (empty
    // when there is none).
    std::string LeeDatosAdicionales(const std::string& NomTabla, int ElemId, const std::string& TipoReg);
    // The line's notes (trimmed) after a line break of the concept's description.
    void AgregaNotas(TbrlConceptoCompSat& Concepto, const db::Field& Notas);
    // The customs entries of one line (CLAVE, FECHA, ADUANA of the open dataset): a recent
    // or free-form number becomes customs information of the concept, every number but
    // "SIN PEDIMENTO" a note of its description, the first after a line break and the
    // others after ";" (or each after a line break). A non-empty Fecha replaces the
    // entries' dates.
    void AgregaPedimentos(TbrlDADataset& Pedimentos, TbrlConceptoCompSat& Concepto, bool CadaNotaEnSuLinea,
                          const std::string& Fecha = std::string());
    // The number's two year digits are at least the current two-digit year minus ten
    // (digits that do not read count as recent).
    static bool PedimentoReciente(const std::string& Numero);
    // Withholding differences per letter ("I" VAT, any other income tax) between the
    // document's amounts and the sums of its lines (the open-able dataset of line sums
    // by ID_INTERNO, with the document id parameter ParamDocto).
    void ListaDiferenciasRetenciones(TbrlDADataset& TotalDetalle, const char* ParamDocto, int DoctoId,
                                     std::int64_t RetIva, std::int64_t RetIsr, TbrlListaValores& Lista);
    // Transfer differences per tax group between the document's tax rows (Traslados)
    // and the sums of its lines (TotalDetalle); the document amount read as money (4
    // decimals) or as it is stored.
    void ListaDiferenciasTraslados(TbrlDADataset& Traslados, TbrlDAQuery& TotalDetalle, const char* ParamDocto,
                                   int DoctoId, bool ImporteComoMoneda, TbrlListaValores& Lista);
    // 3.3: the substituted CFDIs of that table into the one relation node, type "04".
    void AgregaSustitucion33(int DoctoId, const std::string& NomTabla, const std::string& TipoReg);
    // 3.3: the property account as digits only (see AgregaCuentaPredial).
    void AgregaCuentaPredial33(const std::string& Cuenta, TbrlConceptoCompSat& Concepto, bool AgregaADescripcion);

    // Datasets of the business-document kinds.
    std::string NombreRaiz() const { return EsVersion33() ? "TbrlCfd33Filler" : "TbrlCfdFiller"; }
    void CreaDatasetsDoctos();
    void EnlazaDatasetsDoctos();
    void CierraDatasetsDoctos();
    std::unique_ptr<TbrlDADataset> FdtstDirsCte, FdtstCliente, FdtstMoneda, FdtstArticulo, FdtstUnidadesVenta,
        FdtstClaveArticulo, FdtstClaveArtGTIN, FDtstLugarExpedicionDocto, FDtstCfdiRelacionadosDevoluciones,
        FdtstConceptos, FdtstJuegoArtAlm;
    std::unique_ptr<TbrlDAQuery> FqryPais, FqryGetDatosTerceros;
    std::unique_ptr<TbrlFormCobMgr> FFormCobMgr;
    std::string FClaveSisDoctoRelacionado;
    bool FExisteCuentaPredial = false;
    // The sales kinds demand a unit on every article concept.
    bool FExigeUnidad = false;
    // Name=value list: tax group key and the sum of its concept bases.
    TbrlListaValores FListaTotBasesImptos;
    std::vector<std::string> FLstCfdiRecibidos;

private:
    std::array<std::unique_ptr<TbrlAddendaFiller>, 2> FAddendaFiller;
    std::array<std::string, 2> FClaveAddenda;
};

}  // namespace brl
