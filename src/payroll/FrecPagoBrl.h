#pragma once
// A pay frequency (table FRECUENCIAS_PAGO): days and hours of a period, seventh day,
// ISR tariff period and the taxes computed.
#include <memory>
#include <string>

namespace brl {

class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAQuery;

class TbrlFrepag {
public:
    TbrlFrepag();
    ~TbrlFrepag();
    TbrlFrepag(const TbrlFrepag&) = delete;
    TbrlFrepag& operator=(const TbrlFrepag&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TbrlDATransaction* Value);
    // A missing id sets FrepagId to -1 and keeps the other fields.
    void LoadFromId(int aFrecPagoId);
    // The current row of a dataset with the FRECUENCIAS_PAGO columns; nullptr does nothing.
    void LoadFromDataset(TbrlDADataset* dtstFrecPago);
    // Copies every field, EsHoras included; not the transaction.
    void LoadFromFrepag(const TbrlFrepag& Frepag);

    int FrepagId() const { return FFrepagId; }
    const std::string& Nombre() const { return FNombre; }
    double DiasPeriodo() const { return FDiasPeriodo; }
    double DiasACot() const { return FDiasACot; }
    const std::string& TipoPago() const { return FTipoPago; }
    void SetTipoPago(const std::string& Value);
    double HorasPeriodo() const { return FHorasPeriodo; }
    const std::string& TipoProceso() const { return FTipoProceso; }
    bool SeptimoDia() const { return FSeptimoDia; }
    double DiasNetosSeptimo() const { return FDiasNetosSeptimo; }
    bool DesglSeptimo() const { return FDesglSeptimo; }
    bool IncapSeptimo() const { return FIncapSeptimo; }
    const std::string& TarifaIsr() const { return FTarifaIsr; }
    double PeriodoTablaIsr() const { return FPeriodoTablaIsr; }
    bool HacerAjuste() const { return FHacerAjuste; }
    bool HacerDevol() const { return FHacerDevol; }
    bool CalcIsr() const { return FCalcIsr; }
    bool CalcImss() const { return FCalcImss; }
    const std::string& TipoPoliza() const { return FTipoPoliza; }
    const std::string& DescripcionPoliza() const { return FDescripcionPoliza; }
    // Paid by hours.
    bool EsHoras() const { return FEsHoras; }

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FqryFrepag;
    int FFrepagId = -1;
    std::string FNombre;
    double FDiasPeriodo = 0;
    double FDiasACot = 0;
    std::string FTipoPago;
    double FHorasPeriodo = 0;
    std::string FTipoProceso;
    bool FSeptimoDia = false;
    double FDiasNetosSeptimo = 0;
    bool FDesglSeptimo = false;
    bool FIncapSeptimo = false;
    std::string FTarifaIsr;
    double FPeriodoTablaIsr = 0;
    bool FHacerAjuste = false;
    bool FHacerDevol = false;
    bool FCalcIsr = false;
    bool FCalcImss = false;
    std::string FTipoPoliza;
    std::string FDescripcionPoliza;
    bool FEsHoras = false;
};

}  // namespace brl
