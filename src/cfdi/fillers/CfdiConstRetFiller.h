#pragma once
// Fills a withholding certificate from a stored withholding record (CONSTANCIAS_RET),
// its supplier (PROVEEDORES), its place of issue (LUGARES_EXPEDICION) and, for
// dividends and payments abroad, the complement data of DATOS_ADICIONALES. Called
// twice: a first pass (FolioInt "@Prellenado") fills everything, the final pass
// (FolioInt "@LlenadoFinal") only the folio and the issue date.
#include <memory>
#include <string>

#include "cfdi/documents/ConstRetSatBrl.h"
#include "common/ValidadorRfcBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAStoredProc;
class TbrlLoaderInfoContribuyenteLcoDB;
class TbrlDatosEmpresa;
class TbrlComplSatDividendosFiller;
class TbrlComplSatPagosExtranjerosFiller;

class TbrlCfdiConstRetFiller {
public:
    TbrlCfdiConstRetFiller();
    virtual ~TbrlCfdiConstRetFiller();
    TbrlCfdiConstRetFiller(const TbrlCfdiConstRetFiller&) = delete;
    TbrlCfdiConstRetFiller& operator=(const TbrlCfdiConstRetFiller&) = delete;

    int DoctoOrigId() const { return FDoctoOrigId; }
    void SetDoctoOrigId(int Value) { FDoctoOrigId = Value; }
    TbrlDATransaction* Transaction() const { return FTransaction; }
    // Binds the queries and the taxpayer loader; a transaction without a default
    // database raises "Error: La base de datos no se ha asignado a la transacción del
    // objeto de CfdConstRetFiller.".
    virtual void SetTransaction(TbrlDATransaction* Value);
    TbrlConstRetSat* Comp() const { return FComp; }
    void SetComp(TbrlConstRetSat* Value) { FComp = Value; }
    // The company whose postal code stands for the principal place of issue (not owned).
    TbrlDatosEmpresa* DatosEmpresa() const { return FDatosEmpresa; }
    void SetDatosEmpresa(TbrlDatosEmpresa* Value) { FDatosEmpresa = Value; }

    // DoctoId is the record's CONSTANCIA_RET_ID.
    virtual void FillFromDoc(int DoctoId);

protected:
    // "yyyy-mm-ddThh:nn:ss".
    virtual std::string TextoFechaHora(TDateTime Valor);
    // Upper-case letters dropped (the series); the rest read as a whole number.
    virtual void AsignaFolio(const std::string& Texto);
    virtual void AsignaFechaComp(TDateTime Modificacion, TDateTime Creacion, TDateTime FechaDocto);
    // The date of the first with the time of day of the second.
    virtual void AsignaFecha(TDateTime Fecha, TDateTime Hora);
    virtual void AsignaReceptor(int ProveedorId);
    virtual void AsignaDatosFiscalesReceptor(const std::string& Rfc);
    virtual void AsignaPeriodo(TDateTime FechaInicial, TDateTime FechaFinal);
    virtual void AgregaRetencion(const std::string& Impuesto, const std::string& TipoPago, double Base, double Monto);
    // Rounded to the step (unless 0), six decimals (two for a 2.0 certificate), four on
    // overflow.
    virtual std::string TextoImporte(double Valor, double Paso);
    // Rounded to the step (unless 0), five decimals, four on overflow.
    virtual std::string TextoCantidad(double Valor, double Paso);

private:
    void Cierra();

    int FDoctoOrigId = 0;
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDADataset> FdtstConstanciaRet;
    std::unique_ptr<TbrlDADataset> FdtstProveedor;
    std::unique_ptr<TbrlDAStoredProc> FspGenCfdiConstRetId;
    std::unique_ptr<TbrlDADataset> FdtstLugarExpedicion;
    TbrlConstRetSat* FComp = nullptr;
    // Created on first use.
    std::unique_ptr<TbrlComplSatDividendosFiller> FComplSatDividendos;
    std::unique_ptr<TbrlComplSatPagosExtranjerosFiller> FComplSatPagosExtranjeros;
    std::unique_ptr<TbrlLoaderInfoContribuyenteLcoDB> FLoaderInfoContribuyenteLcoDB;
    TbrlValidadorRfc FValidadorRfc;
    TbrlDatosEmpresa* FDatosEmpresa = nullptr;
};

}  // namespace brl
