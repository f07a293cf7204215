#pragma once
// A document's payment forms (FORMAS_COBRO_DOCTOS) in an in-memory table: loaded from
// the document, proposed from point-of-sale tickets or the customer's history, turned
// into the payment-form text of a CFDI, and saved.
#include <memory>
#include <string>

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;
class TbrlMemTable;
class TbrlFormaCobroDefaultMgr;

class TbrlFormCobMgr {
public:
    TbrlFormCobMgr();
    ~TbrlFormCobMgr();

    TbrlDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TbrlDATransaction* Value);
    const std::string& NomTablaDoctos() const { return FNomTablaDoctos; }
    void SetNomTablaDoctos(const std::string& Value);  // kept in upper case
    const std::string& ClaveSistema() const { return FClaveSistema; }
    // "PV" uses the point-of-sale catalogue, any other system FORMAS_COBRO_CC ("CC").
    void SetClaveSistema(const std::string& Value);
    const std::string& ClaveSisFormasCob() const { return FClaveSisFormasCob; }
    // FORMA_COBRO_ID, NOM_FORMA_COBRO, CLAVE_FISCAL, REFERENCIA, ELIMINABLE, IMPORTE,
    // CLAVE_SIS_FORMA_COB, REGISTRA_INFO_BAN.
    TbrlMemTable& DtstFormasCob() const { return *FDtstFormasCob; }

    // False with "No fue posible cargar las formas de cobro asociadas al documento." and
    // the error's text on a failure.
    bool CargaFormasCob(int aDoctoId, std::string& DescError, std::string& TextoExcepcion);
    // "No aplica" for no forms; else "key name" (the key when it has one) joined by ", ".
    std::string FormasCobToString();
    // A stored comma-separated text ("No identificado" and "No aplica" as they are).
    std::string FormasCobToString(const std::string& aFormasCobro, const std::string& aNumCtaPago);
    // The forms paid on a set of tickets (column DOCTO_PV_ID), largest amount first, or
    // the customer's last-used forms when the tickets give none.
    void GetFormasCobVtasMostrador(int aClienteId, TbrlMemTable& DtstVentasMostrador, bool& HuboCredito,
                                   bool EsFactGlobal);
    bool CargaFormasCobVtaMostrador(int aDoctoId, int aClienteId, TbrlMemTable& DtstVentasMostrador,
                                    bool& HuboCredito, std::string& DescError, std::string& TextoExcepcion,
                                    bool EsFactGlobal);
    // The single predominant form of a set of tickets.
    void GetFormaCobVtasMostrador(TbrlMemTable& DtstVentasMostrador, bool bEsFactura);
    void GetUltimaFormaCobCliente(int aClienteId);
    void GetUltimasFormasCobCliente(int aClienteId);
    // False with "No fue posible guardar las formas de cobro del documento." on a failure.
    bool GuardaFormasCob(int aDoctoId, int aClienteId, bool GuardarHistorial, std::string& DescError,
                         std::string& TextoExcepcion);
    void Clear();
    // One level; a second StartTransaction raises std::runtime_error "Error en
    // TbrlFormCobMgr.StartTransaction: Ya se tiene una transacción en proceso.".
    void StartTransaction();
    void Commit();
    void Rollback();

private:
    void AcumulaFormaCobro(int aFormaCobroId, const std::string& aNombre, double aImporte,
                           const std::string& aRegistraInfoBan, const std::string& aClaveSis,
                           const std::string& aClaveFiscal);
    void AgregaFormasCobCargo(int aCargoId);
    void AgregaFila(int aFormaCobroId, const std::string& aNombre, const std::string& aClaveFiscal,
                    const std::string& aReferencia, const std::string& aEliminable, double aImporte,
                    const std::string& aClaveSis, const std::string& aRegistraInfoBan);
    void UltimasFormas(int aClienteId, bool Todas);
    void OrdenaPorImporte();

    TbrlDATransaction* FTransaction = nullptr;
    std::string FNomTablaDoctos;
    std::string FClaveSistema;
    std::string FClaveSisFormasCob = "CC";
    std::unique_ptr<TbrlMemTable> FDtstFormasCob;
    std::unique_ptr<TbrlFormaCobroDefaultMgr> FFormaCobDefaultMgr;
    std::unique_ptr<TbrlDAQuery> FqryGetDistFormCobEnVtaMost, FqryGetCambio, FqryGetFormasCobDocto,
        FqryGetDatosFormCobPv, FqryGetDatosFormCob, FqryDeleteFormCobDocto, FqryInsertFormCobDocto,
        FqryGetDoctoCcTicket, FqryGetPagosCargo, FqryGetDatosFormaCobroPago, FqryGetDoctoPvPago,
        FqryGetDatosDoctoPv, FqryGetFormasCobCobroPv;
};

}  // namespace brl
