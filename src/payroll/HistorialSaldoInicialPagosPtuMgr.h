#pragma once
// The profit-sharing amounts paid in earlier fiscal years, kept with an employee's
// initial-balance payroll payment as one record of additional data (a named-parameter
// text: year=amount).
#include <cstdint>
#include <memory>
#include <vector>

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;
class TbrlParametrosCaptura;

class TbrlPagoPtuHistorial {
public:
    // A new entry has no position (-1); loaded entries carry theirs.
    TbrlPagoPtuHistorial() = default;
    TbrlPagoPtuHistorial(std::int16_t aEjercicio, double aImporte, std::int16_t aIndexPago = -1)
        : FIndexPago(aIndexPago), FEjercicio(aEjercicio), FImporte(aImporte) {}

    std::int16_t IndexPago() const { return FIndexPago; }
    void SetIndexPago(std::int16_t v) { FIndexPago = v; }
    std::int16_t Ejercicio() const { return FEjercicio; }
    void SetEjercicio(std::int16_t v) { FEjercicio = v; }
    double Importe() const { return FImporte; }
    void SetImporte(double v) { FImporte = v; }

private:
    std::int16_t FIndexPago = -1;
    std::int16_t FEjercicio = 0;
    double FImporte = 0;
};

class TbrlHistorialSaldoInicialPagosPtuMgr {
public:
    TbrlHistorialSaldoInicialPagosPtuMgr();
    ~TbrlHistorialSaldoInicialPagosPtuMgr();
    TbrlHistorialSaldoInicialPagosPtuMgr(const TbrlHistorialSaldoInicialPagosPtuMgr&) = delete;
    TbrlHistorialSaldoInicialPagosPtuMgr& operator=(const TbrlHistorialSaldoInicialPagosPtuMgr&) = delete;

    int PagoNominaId() const { return FPagoNominaId; }
    void SetPagoNominaId(int v) { FPagoNominaId = v; }
    void SetTransaction(TbrlDATransaction* aTransaction);

    void Inicializar();
    // Loads the history of PagoNominaId; true when it has an entry. A year or amount
    // that does not convert raises.
    bool CargaHistorialPagosPtu();
    // Writes the entries: the stored record is updated when it exists, else inserted.
    void GuardarDatos();

    // Takes ownership; replaces the entry of the same year or position.
    void AgregarPagoPtu(std::unique_ptr<TbrlPagoPtuHistorial> aPagoPtu);
    void EliminarPagoPtu(const TbrlPagoPtuHistorial& aPagoPtu);
    bool PagoEnEjercicioYaIndicado(const TbrlPagoPtuHistorial& aPagoPtu) const;
    double GetImportePtuEnEjercicio(std::int16_t aEjercicio) const;
    bool ExistePagoPtuPosteriorAEjercicio(std::int16_t aEjercicio) const;
    TbrlPagoPtuHistorial& GetPago(int Index) const;
    TbrlPagoPtuHistorial& Pago(int Index) const { return GetPago(Index); }
    int CountPagos() const { return static_cast<int>(FPagos.size()); }

private:
    bool ExisteRegistro(std::string& Datos);

    int FPagoNominaId = -1;
    std::unique_ptr<TbrlParametrosCaptura> FParamsCaptura;
    std::vector<std::unique_ptr<TbrlPagoPtuHistorial>> FPagos;
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FqryLee, FqryInserta, FqryActualiza;
};

}  // namespace brl
