#pragma once
// Addenda fillers: the receiver-specific part after the tax authority's part of a
// CFDI. The base holds the document, the company data and the transaction; the factory
// makes the filler of an addenda key. No key has a filler class in this system.
#include <memory>
#include <string>

namespace brl {

class TbrlCompSat;
class TbrlDatosEmpresa;
class TbrlDATransaction;

class TbrlAddendaFiller {
public:
    TbrlAddendaFiller() = default;
    virtual ~TbrlAddendaFiller() = default;
    TbrlAddendaFiller(const TbrlAddendaFiller&) = delete;
    TbrlAddendaFiller& operator=(const TbrlAddendaFiller&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    virtual void SetTransaction(TbrlDATransaction* Value) { FTransaction = Value; }
    TbrlCompSat* CompSat() const { return FCompSat; }
    void SetCompSat(TbrlCompSat* Value) { FCompSat = Value; }
    TbrlDatosEmpresa* DatosEmpresa() const { return FDatosEmpresa; }
    void SetDatosEmpresa(TbrlDatosEmpresa* Value) { FDatosEmpresa = Value; }
    // The amount in the local currency at the document's exchange rate (0: unchanged).
    virtual double AplicaTipoCambio(double Importe) const { return FTipoCambio == 0 ? Importe : Importe * FTipoCambio; }

    virtual void AgregaAddenda(int DoctoId) = 0;
    virtual void FinalizaAddenda() {}

protected:
    TbrlDATransaction* FTransaction = nullptr;
    TbrlCompSat* FCompSat = nullptr;
    TbrlDatosEmpresa* FDatosEmpresa = nullptr;
    double FTipoCambio = 0;
};

class TbrlAddendaFillerFactory {
public:
    // A new filler for the key; a key without a class raises "Error en
    // TbrlAddendaFillerFactory, clave de addendadesconocida: " + key.
    static std::unique_ptr<TbrlAddendaFiller> CreateInstance(const std::string& ClaveAddenda,
                                                             const std::string& Sistema);
};

}  // namespace brl
