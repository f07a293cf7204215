#pragma once
// Money breakdown: an amount as the number of bills and coins of each denomination
// of the company's denominations table (TABLAS_NO of type 'D', rows in
// TABLAS_NO_DET with the value in LIMITE_INFERIOR), kept on up to 8 levels, and
// written as short lines ("$500=2   $200=1   Resto=0.05") for printed forms.
#include <memory>
#include <string>
#include <vector>

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;
class TbrlDADataset;

class TbrlDesglMonBase {
public:
    virtual ~TbrlDesglMonBase() = default;
    virtual void Desglosa(double Importe, int Nivel) {}
    virtual void GetListaDesgl(int Nivel, int LongMaxLineas, std::vector<std::string>& Lista) {}
};

class TbrlDesglMon : public TbrlDesglMonBase {
public:
    TbrlDesglMon();
    ~TbrlDesglMon() override;
    TbrlDesglMon(const TbrlDesglMon&) = delete;
    TbrlDesglMon& operator=(const TbrlDesglMon&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TbrlDATransaction* Value);
    int TablaNoId() const { return FTablaNoId; }
    // 0 takes the default table (ES_PREDET = 'S', else the first of type 'D').
    void SetTablaNoId(int Value);
    int NumNiveles() const { return FNumNiveles; }
    void SetNumNiveles(int Value);
    const std::string& Separador() const { return FSeparador; }
    void SetSeparador(const std::string& Value);
    int NumDenoms() const { return FNumDenoms; }

    void InitNivel(int Nivel);
    void AcumNivel(int NivelFuente, int NivelDestino);
    void Desglosa(double Importe, int Nivel) override;
    void GetListaDesgl(int Nivel, int LongMaxLineas, std::vector<std::string>& Lista) override;

    // Entry i of a level: 0 the remainder, 1..NumDenoms the counts (ascending values).
    double Desglose(int Nivel, int i) const { return FDesgl.at(Nivel).at(i); }
    double Denominacion(int i) const { return FDenom.at(i); }
    const std::string& EtiquetaDenominacion(int i) const { return FDenomStr.at(i); }

private:
    void ResizeNiveles(int Niveles);

    TbrlDATransaction* FTransaction = nullptr;
    int FTablaNoId = 0;
    int FNumNiveles = 3;
    std::string FSeparador = "   ";
    int FNumDenoms = 0;
    std::vector<double> FDenom;
    std::vector<std::string> FDenomStr;
    std::vector<std::vector<double>> FDesgl;
    std::unique_ptr<TbrlDAQuery> FfibsqlValidaTabla;
    std::unique_ptr<TbrlDADataset> FdtstTablas;
    std::unique_ptr<TbrlDADataset> FdtstDenoms;
};

// The breakdown the report function DesgloseMoneda uses (set by the print-forms
// template; null when none).
TbrlDesglMon* DesglMonReportes();
void SetDesglMonReportes(TbrlDesglMon* Value);

}  // namespace brl
