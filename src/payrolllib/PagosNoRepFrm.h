#pragma once
// The payslip form of payroll payments: for one employee and one period it prints
// every payment with the first payslip layout of "Nómina/Formas" that has the search
// field "Reporte_id", one PDF file per payment, without dialogs.
#include <string>
#include <vector>

#include "common/print/ImpFormasTmpltFrm.h"
#include "platform/os/DateTime.h"

namespace brl {

class TBrlDataModule;

struct TbrlParamsPdfPagos {
    int EmpleadoId = 0;
    TDateTime FechaIni, FechaFin;
    std::string Archivo;  // <folder>/<name>.pdf; each payslip is <name>_<ddmmyyyy>.pdf
};

class TPagosNoRepForm : public TImpFormasTmpltForm {
public:
    explicit TPagosNoRepForm(TBrlDataModule& ADM);

    // Raises TbrlException: 100 no payment in the period (or a payslip that could not
    // be written), 105 no layout, 110 no layout fits. Answers the files written.
    std::vector<std::string> Imprimir(const TbrlParamsPdfPagos& AParams);

    // The file of a payment's payslip; a name already taken in this run gets "_2", "_3"...
    static std::string NombrePdf(const std::string& AArchivo, TDateTime AFecha, const std::vector<std::string>& AUsados);
    // Seconds a payment held by another print is waited for: EsperaBloqueoPagosSegundos
    // of the deployment settings, 60 by default.
    static int EsperaBloqueo();
    // Seconds a payment may take to print (PELVARO_LIMITE_IMPRESION, 1200 by default).
    static int LimiteImpresion();
    // One line per warning of a rendered layout: the layout, the function and its message.
    static std::vector<std::string> LineasAvisos(const report::Document& doc);

    std::string edtForma2;

protected:
    std::string GetNombreImpresora() override { return "Screen"; }
    bool FaltaParametroReporteId() override;
    // An unattended run neither reads nor keeps a user's print options.
    bool CargaOpcionesForma(const std::string&) override { return false; }
    void SalvaOpcionesForma(const std::string&) override {}
    void ErrorImpresion(const std::string& mensaje) override;
    // Nobody sees the payslip before it is mailed: the report functions that failed
    // while it printed go to standard error.
    void AvisosImpresion(const report::Document& doc) override;

private:
    void AbreFormasNomina();

    TBrlDataModule& FDM;
    std::string FFormaAnt;
    bool FReimprimirActual = false;
};

}  // namespace brl
