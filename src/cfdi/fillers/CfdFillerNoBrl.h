#pragma once
// CFDI 4.0 payroll fillers: one payroll payment (its ordinary part, or its separate
// indemnity document) and one travel-expense document of an employee, with the
// payroll complement 1.2.
#include <memory>
#include <string>

#include "cfdi/fillers/CfdFillerBrl.h"
#include "cfdi/fillers/ComplSatNominaFillerBrlV12.h"

namespace brl {

// What both payroll kinds share: the employee, the place of issue, the folio of the
// final pass and the receiver.
class TbrlCfdFillerNoBase : public TbrlCfdFiller {
public:
    TbrlCfdFillerNoBase();
    ~TbrlCfdFillerNoBase() override;

    void SetTransaction(TbrlDATransaction* Value) override;
    // The table name is used whole (no "DOCTOS_" prefix).
    void AgregaSustitucion(int DoctoId, const std::string& NomTabla, const std::string& TipoReg) override;

    // Five characters once trimmed, every one a digit 0-9.
    static bool CodigoPostalValido(const std::string& Texto);

protected:
    // Place of issue of both passes; true when this call is the final pass (done).
    bool LugarYPasoFinal();
    void AsignaEmisor();
    void AsignaEncabezado();
    void AsignaLugarExpedicionNo();
    // Header, place of issue, the employee as receiver and the one concept.
    void LlenaEmpleadoYConcepto(int EmpleadoId, double ValorUnitario, double Descuento);
    virtual void AsignaReceptor(int EmpleadoId, const std::string& UsoCfdi);
    void AsignaTotales(double Percepciones, double Deducciones);

    std::unique_ptr<TbrlDADataset> FdtstEmpleados;
    std::unique_ptr<TbrlDAQuery> FspGenCfdiNoId;
    std::unique_ptr<TbrlDAQuery> FqryGetLugarExpedicion;
    std::unique_ptr<TbrlDAQuery> FqryGetLugarExpedicionPpal;
    std::unique_ptr<TbrlComplSatNominaFiller> FComplSatNominaFiller;

private:
    std::string FCodigoPostal;
    bool FCodigoPostalEmpresa = true;
};

class TbrlCfdFillerNo : public TbrlCfdFillerNoBase {
public:
    TbrlCfdFillerNo();
    ~TbrlCfdFillerNo() override;
    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

private:
    std::unique_ptr<TbrlDADataset> FdtstPagoNo;
};

class TbrlCfdFillerNoViaticos : public TbrlCfdFillerNoBase {
public:
    TbrlCfdFillerNoViaticos();
    ~TbrlCfdFillerNoViaticos() override;
    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

private:
    std::unique_ptr<TbrlDADataset> FdtstViatico;
};

}  // namespace brl
