#pragma once
// Payroll fillers of CFDI 4.0 and 3.3: one payroll payment (its ordinary part, or its
// separate indemnity document) and one travel-expense document of an employee, with the
// payroll complement 1.2. The 3.3 kinds differ in the header (FormaDePago "99", no
// Exportacion), the receiver (use "P01", the employee's name, no regime, no taxpayer
// list), the single relation node and the postal-code digits; the 3.2 kinds fill a
// receipt ("egreso", method "NA") whose totals add the other payments and take back the
// negative subsidy and income-tax lines.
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
    // 3.3: decimal digits of any script.
    bool CodigoPostalEsValido(const std::string& Texto) const;

protected:
    // Place of issue of both passes; true when this call is the final pass (done).
    bool LugarYPasoFinal();
    void AsignaEmisor();
    void AsignaEncabezado();
    void AsignaLugarExpedicionNo();
    // Header, place of issue, the employee as receiver and the one concept.
    void LlenaEmpleadoYConcepto(int EmpleadoId, double ValorUnitario, double Descuento);
    void AsignaReceptor(int EmpleadoId, const std::string& UsoCfdi) override;
    // The open employee's standardised RFC, checked (valid, 13 characters).
    std::string RfcEmpleado();
    void AsignaTotales(double Percepciones, double Deducciones);

    std::unique_ptr<TbrlDADataset> FdtstEmpleados;
    std::unique_ptr<TbrlDAQuery> FspGenCfdiNoId;
    std::unique_ptr<TbrlDAQuery> FqryGetLugarExpedicion;
    std::unique_ptr<TbrlDAQuery> FqryGetLugarExpedicionPpal;
    std::unique_ptr<TbrlComplSatNominaFiller> FComplSatNominaFiller;
    bool FVersion33 = false;
    bool FVersion32 = false;
    // 3.2: the employee's name as receiver, the one concept, the header of a receipt.
    void LlenaReceptorYConcepto32(double ValorUnitario);
    void AsignaTotales32(double Percepciones, double Otros, double Deducciones);

private:
    std::string FCodigoPostal;
    bool FCodigoPostalEmpresa = true;
};

class TbrlCfdFillerNo : public TbrlCfdFillerNoBase {
public:
    explicit TbrlCfdFillerNo(const std::string& Version = "4.0");
    ~TbrlCfdFillerNo() override;
    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

private:
    void FillFromDoc32(int DoctoId);
    std::unique_ptr<TbrlDADataset> FdtstPagoNo;
    std::unique_ptr<TbrlDAQuery> FqryDevSubem, FqryDetallesPago, FdtstPagoNo32;
};

class TbrlCfdFillerNoViaticos : public TbrlCfdFillerNoBase {
public:
    explicit TbrlCfdFillerNoViaticos(const std::string& Version = "4.0");
    ~TbrlCfdFillerNoViaticos() override;
    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

private:
    std::unique_ptr<TbrlDADataset> FdtstViatico;
};

}  // namespace brl

namespace brl {

class TbrlCfd33FillerNo : public TbrlCfdFillerNo {
public:
    TbrlCfd33FillerNo() : TbrlCfdFillerNo("3.3") {}
};

class TbrlCfd33FillerNoViaticos : public TbrlCfdFillerNoViaticos {
public:
    TbrlCfd33FillerNoViaticos() : TbrlCfdFillerNoViaticos("3.3") {}
};

class TbrlCfd32FillerNo : public TbrlCfdFillerNo {
public:
    TbrlCfd32FillerNo() : TbrlCfdFillerNo("3.2") {}
};

class TbrlCfd32FillerNoViaticos : public TbrlCfdFillerNoViaticos {
public:
    TbrlCfd32FillerNoViaticos() : TbrlCfdFillerNoViaticos("3.2") {}
};

}  // namespace brl
