/*
 * Prints the payroll payments of one employee and period to PDF files through a form that is never
 * shown. Imprimir selects the payments, loads the layouts and, for each payment, makes a one-row
 * selection and triggers the print button with a file name. FaltaParametroReporteId moves to the
 * next layout and asks for another attempt through FReimprimirActual. A watchdog thread bounds
 * each attempt, and any payment without its PDF ends the run by exception.
 */
#include "payrolllib/PagosNoRepFrm.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "payrolllib/BrelantoDM.h"

namespace fs = std::filesystem;

namespace brl {

namespace {

const char* kYaNoExiste =
    "El diseño de la forma ya no existe.\r\nCambie a otra forma o diseñe una por medio del \"Reporteador\".";

// Ends the process with 107 when one payment takes longer than the limit: the engine
// renders without yielding, so nothing inside the process could stop it.
class TbrlVigilanteImpresion {
public:
    // wait_for gives the predicate's value, so it is false only when the time ran out with
    // FTerminado still unset. _Exit skips destructors, which could not run properly while the main
    // thread is still rendering.
    explicit TbrlVigilanteImpresion(int segundos)
        : FHilo([this, segundos] {
              std::unique_lock<std::mutex> l(FMutex);
              if (!FFin.wait_for(l, std::chrono::seconds(segundos), [this] { return FTerminado; })) {
                  std::cerr << "TbrlException: Error de Time out." << std::endl;
                  std::_Exit(107);
              }
          }) {}
    ~TbrlVigilanteImpresion() {
        {
            // The flag changes under the mutex, so the thread cannot check it, miss the
            // notification and then sleep the full limit.
            std::lock_guard<std::mutex> l(FMutex);
            FTerminado = true;
        }
        FFin.notify_all();
        FHilo.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FFin;
    bool FTerminado = false;
    // Declared last so that the mutex, condition and flag it uses exist before the thread starts.
    std::thread FHilo;
};

}  // namespace

TPagosNoRepForm::TPagosNoRepForm(TBrlDataModule& ADM)
    : TImpFormasTmpltForm(ADM.dtbsBrelanto, ADM.trnsReportes, ADM.dtbsConfig, "PAGOS_NOMINA", "PAGO_NOMINA_ID",
                          "Forma de pagos de nómina"),
      FDM(ADM) {
    // These settings precede Inicializar, which Imprimir calls only once it knows there are
    // payments.
    FNombreElemento = "Pagos de nómina";
    FNombreElemMsg = "pago de nómina";
    FNaturalezaMasc = true;
    FNombreFuenteDatos = "PagosNomina;PagosNominaDetPercep;PagosNominaDetReten;PagosNominaDetPagosInfo";
    FEsFormaInVisible = true;
    FNoValidarReimpresion = true;
    SetSqlDoctosCurrent("SELECT * FROM PAGOS_NOMINA\nWHERE\n  (NOMINA_ID=:NOMINA_ID) AND\n  (EMPLEADO_ID=:EMPLEADO_ID)");
    // Another export of the same payments (or a person printing them) is waited for.
    SetEsperaBloqueoDoctos(EsperaBloqueo());
}

int TPagosNoRepForm::EsperaBloqueo() {
    TbrlAjustesDespliegue ajustes;
    return ajustes.Entero(TbrlAjustesDespliegue::EsperaBloqueoPagos);
}

int TPagosNoRepForm::LimiteImpresion() {
    const char* v = std::getenv("PELVARO_LIMITE_IMPRESION");
    if (v && *v) {
        char* fin = nullptr;
        long n = std::strtol(v, &fin, 10);
        // The whole text must be a number from 1 to 604799 seconds, just under seven days: "90"
        // gives 90, while "90s", "0" or an unset variable gives 1200.
        if (fin && *fin == '\0' && n > 0 && n < 86400 * 7) return static_cast<int>(n);
    }
    return 1200;
}

// The extension is replaced: "out/recibo.pdf" becomes "out/recibo_ddmmyyyy.pdf" with the payment's
// date, and a second payment of that day gets "_2" before the extension. Only names in AUsados
// count, not files already on disk.
std::string TPagosNoRepForm::NombrePdf(const std::string& AArchivo, TDateTime AFecha,
                                       const std::vector<std::string>& AUsados) {
    fs::path p(AArchivo);
    std::string base = (p.parent_path() / p.stem()).string() + "_" + AFecha.Format("ddmmyyyy");
    std::string nombre = base + ".pdf";
    for (int n = 2; std::find(AUsados.begin(), AUsados.end(), nombre) != AUsados.end(); ++n)
        nombre = base + "_" + std::to_string(n) + ".pdf";
    return nombre;
}

// With three layouts, index 0 goes to 1 and then 2. At 2 it stays, so edtForma equals FFormaAnt,
// which Imprimir takes as having run out of layouts.
bool TPagosNoRepForm::FaltaParametroReporteId() {
    FFormaAnt = edtForma;
    if (FormaActual() + 1 < static_cast<int>(Formas().size())) SetFormaActual(FormaActual() + 1);
    edtForma = FormaActual() >= 0 ? Formas()[FormaActual()].Name : std::string();
    edtForma2 = edtForma;
    FReimprimirActual = true;
    return false;
}

void TPagosNoRepForm::ErrorImpresion(const std::string& mensaje) {
    // Called while the print's failure is handled, it goes nested, with what it carries
    // (a file the system could not write keeps its errno); else on its own.
    TbrlException e(mensaje, 100, "TPagosNoRepForm", "Imprimir", "");
    // throw_with_nested captures the exception in course, so it is used only when there is one.
    if (std::current_exception()) std::throw_with_nested(e);
    throw e;
}

std::vector<std::string> TPagosNoRepForm::LineasAvisos(const report::Document& doc) {
    std::vector<std::string> r;
    for (const auto& w : doc.warnings) {
        // "Function: message" as the engine records it.
        std::size_t p = w.find(": ");
        // "Suma: bad\nvalue" gives function "Suma" and message "bad value"; text without ": " is
        // all function, with an empty message. Line breaks become blanks so that each warning
        // stays on one line.
        std::string funcion = p == std::string::npos ? w : w.substr(0, p);
        std::string mensaje = p == std::string::npos ? std::string() : w.substr(p + 2);
        for (char& c : mensaje)
            if (c == '\r' || c == '\n') c = ' ';
        r.push_back("Forma \"" + doc.name + "\": la función " + funcion + " falló: " + mensaje);
    }
    return r;
}

void TPagosNoRepForm::AvisosImpresion(const report::Document& doc) {
    for (const auto& l : LineasAvisos(doc)) std::cerr << l << std::endl;
}

void TPagosNoRepForm::AbreFormasNomina() {
    ValoresProcesoInicio().NombreSistema = "Nómina";
    Inicializar();
}

std::vector<std::string> TPagosNoRepForm::Imprimir(const TbrlParamsPdfPagos& p) {
    // The query has its own transaction, apart from those of the data module, and stays open while
    // the payments are printed.
    TbrlDATransaction trnsLocal;
    trnsLocal.SetDefaultDatabase(&FDM.dtbsBrelanto);
    TbrlDAQuery pagos;
    pagos.SetTransaction(&trnsLocal);
    pagos.SQL().SetText(
        "SELECT *\nFROM PAGOS_NOMINA\nWHERE EMPLEADO_ID = :EMPLEADO_ID\nAND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN");
    pagos.ParamByName("EMPLEADO_ID").SetValue(db::Value(p.EmpleadoId));
    pagos.ParamByName("FECHA_INI").SetValue(db::Value(p.FechaIni));
    pagos.ParamByName("FECHA_FIN").SetValue(db::Value(p.FechaFin));
    pagos.Open();
    if (pagos.Eof())
        throw TbrlException("No existen pagos de nómina en el periodo dado.", 100, "TPagosNoRepForm", "Imprimir", "");

    AbreFormasNomina();
    if (Formas().empty()) throw TbrlException(kYaNoExiste, 105, "TPagosNoRepForm", "Imprimir", "");
    edtForma = edtForma2 = Formas()[FormaActual()].Name;
    const int forma = FormaActual();

    std::vector<std::string> escritos;
    // Carries the layout reached from one payment to the next, so later payments start with the
    // one that last worked instead of repeating failed attempts.
    int actual = forma;
    for (; !pagos.Eof(); pagos.Next()) {
        const int id = pagos.FieldByName("PAGO_NOMINA_ID").AsInteger();
        TbrlSeleccionVisor visor;
        TbrlSeleccionVisor::Fila fila;
        // The selection carries just the listed columns that the query returned.
        for (const char* campo : {"PAGO_NOMINA_ID", "NOMINA_ID", "EMPLEADO_ID", "FECHA", "FORMA_EMITIDA"})
            if (pagos.FieldExist(campo)) fila[campo] = pagos.FieldByName(campo).AsVariant();
        visor.Filas.push_back(fila);
        const std::string archivo = NombrePdf(p.Archivo, pagos.FieldByName("FECHA").AsDate(), escritos);
        // The template has said why (a payment held past the wait, or deleted): the
        // export ends here, so that no ZIP file lacks a payslip.
        // A payment another user held past the wait is a failure for now: the job is tried
        // again later.
        auto noGenerado = [this, id] {
            return TbrlException("El recibo del pago de nómina " + std::to_string(id) + " no se generó.",
                                 HuboBloqueo() ? kCodigoFallaPasajera : 100, "TPagosNoRepForm", "Imprimir", "");
        };
        // Repeats the same payment while FaltaParametroReporteId asks for it. Each turn clears the
        // request first and restores the layout in actual, since the new one was read back after
        // the click.
        for (;;) {
            FReimprimirActual = false;
            ShowReporte(&visor, id);
            if (HuboError()) throw noGenerado();
            SetFormaActual(actual);
            TBrlImpDirecto directo{archivo};
            FEsImpDirecto = true;
            {
                // The inner block limits the watchdog to the print itself: leaving it stops and
                // joins the thread, and another attempt gets the full time again.
                TbrlVigilanteImpresion vigilante(LimiteImpresion());
                btnImprimirClick(&directo);
            }
            FEsImpDirecto = false;
            actual = FormaActual();
            if (!FReimprimirActual) break;
            if (edtForma == FFormaAnt)
                throw TbrlException("Las formas no son válidas.", 110, "TPagosNoRepForm", "Imprimir", "");
        }
        // The file on disk is the proof of success. Without it, a missing Reporte() means the
        // layout failed to load; otherwise the payment was not generated.
        if (fs::exists(archivo))
            escritos.push_back(archivo);
        else if (!Reporte())
            // The layout could not be read: the template has already said why.
            throw TbrlException(kYaNoExiste, 100, "TPagosNoRepForm", "Imprimir", "");
        else
            throw noGenerado();
    }
    pagos.Close();
    if (trnsLocal.Active()) trnsLocal.Commit();
    return escritos;
}

}  // namespace brl
