/*
 * Keeps the list of year and amount entries of one payroll payment in memory and stores it as a
 * single text in DATOS_ADICIONALES. Set the transaction and PagoNominaId first, then call
 * CargaHistorialPagosPtu, change the list, and call GuardarDatos to write it back whole.
 * FParamsCaptura is the converter between list and text in both directions and is refilled on each
 * load or save, so FPagos is the real state between calls.
 */
#include "payroll/HistorialSaldoInicialPagosPtuMgr.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "common/ParametrosCapturaBrl.h"
#include "common/UtilBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr const char* kClase = "Error en clase TbrlHistorialSaldoInicialPagosPtuMgr: ";

// Converts the whole trimmed text or raises: " 2019 " gives 2019, while "2019x", an empty text or
// a number too large for T is rejected. The check on r.ptr catches trailing characters, which
// from_chars by itself accepts. Decimals need a point whatever the locale.
template <class T>
T Convierte(const std::string& texto) {
    std::string t = os::Trim(texto);
    T v{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw std::invalid_argument("'" + texto + "' no es un valor numérico válido");
    return v;
}

}  // namespace

TbrlHistorialSaldoInicialPagosPtuMgr::TbrlHistorialSaldoInicialPagosPtuMgr()
    : FParamsCaptura(std::make_unique<TbrlParametrosCaptura>()),
      FqryLee(std::make_unique<TbrlDAQuery>()),
      FqryInserta(std::make_unique<TbrlDAQuery>()),
      FqryActualiza(std::make_unique<TbrlDAQuery>()) {
    // The three statements share this table name and record type, so the record that
    // ExisteRegistro finds is the one the update changes. They also share parameter names, which
    // lets GuardarDatos fill either write statement with the same code.
    const std::string nomTabla = QuotedStr("PAGOS_NOMINA");
    const std::string tipoReg = QuotedStr("5");
    AsignaSQL(*FqryLee, {" SELECT * ", " FROM DATOS_ADICIONALES ", " WHERE NOM_TABLA = " + nomTabla,
                         " AND TIPO_REG =" + tipoReg, " AND ELEM_ID = :ELEM_ID "});
    AsignaSQL(*FqryInserta, {"INSERT INTO DATOS_ADICIONALES ",
                             "(DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS)",
                             "VALUES(-1, " + nomTabla + ", :ELEM_ID, " + tipoReg + ", :DATOS)"});
    AsignaSQL(*FqryActualiza, {"UPDATE DATOS_ADICIONALES ", "SET DATOS= :DATOS ", " WHERE NOM_TABLA = " + nomTabla,
                               " AND TIPO_REG = " + tipoReg, " AND ELEM_ID = :ELEM_ID"});
}

TbrlHistorialSaldoInicialPagosPtuMgr::~TbrlHistorialSaldoInicialPagosPtuMgr() = default;

void TbrlHistorialSaldoInicialPagosPtuMgr::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    VinculaQueries(aTransaction, {FqryLee.get(), FqryInserta.get(), FqryActualiza.get()},
                   "Error en clase TbrlHistorialSaldoInicialPagosPtuMgr: La transacción no tiene base de datos");
}

void TbrlHistorialSaldoInicialPagosPtuMgr::Inicializar() {
    FParamsCaptura->Clear();
    FPagos.clear();
}

// Looks up the record of FPagoNominaId and hands back its text. The result tells a missing record
// from one with empty data, since Datos is empty in both cases. It also makes the transaction
// check for loading and saving.
bool TbrlHistorialSaldoInicialPagosPtuMgr::ExisteRegistro(std::string& Datos) {
    ValidaTransaccion(FTransaction, "Error en clase TbrlHistorialSaldoInicialPagosPtuMgr: No se asignó la transacción");
    TbrlDAQuery& q = *FqryLee;
    q.Close();
    q.ParamByName("ELEM_ID").SetAsInteger(FPagoNominaId);
    q.Open();
    bool existe = !q.IsEmpty();
    Datos = existe ? LeeCampoAnsi(q.FieldByName("DATOS")) : std::string();
    q.Close();
    return existe;
}

bool TbrlHistorialSaldoInicialPagosPtuMgr::CargaHistorialPagosPtu() {
    Inicializar();
    std::string datos;
    // The result is not needed here: without a record the text is empty, and the return value
    // below depends on the entries found.
    ExisteRegistro(datos);
    FParamsCaptura->SetParamsText(datos);
    // Each entry remembers its place in the stored text as IndexPago. If a conversion raises,
    // FPagos holds just the entries before the bad one.
    for (int p = 0; p < FParamsCaptura->Count(); ++p) {
        auto ejercicio = Convierte<int>(FParamsCaptura->GetParamName(p));
        double importe = Convierte<double>(FParamsCaptura->GetParamValue(p));
        FPagos.push_back(std::make_unique<TbrlPagoPtuHistorial>(static_cast<std::int16_t>(ejercicio), importe,
                                                                static_cast<std::int16_t>(p)));
    }
    return !FPagos.empty();
}

void TbrlHistorialSaldoInicialPagosPtuMgr::GuardarDatos() {
    // The text is rebuilt from FPagos alone, so entries removed from the list also disappear from
    // the stored record. An empty list still writes a record.
    FParamsCaptura->Clear();
    for (const auto& p : FPagos) FParamsCaptura->SetParamValue(std::to_string(p->Ejercicio()), TextoReal(p->Importe()));
    std::string anteriores;
    // An existing record is updated even when its data are empty, so one payment never
    // gets two histories.
    TbrlDAQuery& q = ExisteRegistro(anteriores) ? *FqryActualiza : *FqryInserta;
    q.ParamByName("ELEM_ID").SetAsInteger(FPagoNominaId);
    EscribeParamAnsi(q.ParamByName("DATOS"), FParamsCaptura->GetParamsText());
    q.ExecQuery();
}

// The new entry goes to the end, so list order can differ from IndexPago. With 2018, 2019 and 2020
// loaded at positions 0, 1 and 2, replacing 2018 leaves the order 2019, 2020, 2018.
void TbrlHistorialSaldoInicialPagosPtuMgr::AgregarPagoPtu(std::unique_ptr<TbrlPagoPtuHistorial> aPagoPtu) {
    if (!aPagoPtu) return;
    // Entries not loaded have no position (-1) and replace only the entry of their year.
    std::int16_t index = aPagoPtu->IndexPago();
    auto it = std::find_if(FPagos.begin(), FPagos.end(), [&](const auto& e) {
        return e->Ejercicio() == aPagoPtu->Ejercicio() || (index >= 0 && e->IndexPago() == index);
    });
    if (it != FPagos.end()) FPagos.erase(it);
    FPagos.push_back(std::move(aPagoPtu));
}

// Matches by year alone, so the argument need not be the object in the list. If it is, it is
// destroyed here and the caller's reference dies with it, which is why the year is copied first.
void TbrlHistorialSaldoInicialPagosPtuMgr::EliminarPagoPtu(const TbrlPagoPtuHistorial& aPagoPtu) {
    std::int16_t ejercicio = aPagoPtu.Ejercicio();
    auto it = std::find_if(FPagos.begin(), FPagos.end(), [&](const auto& e) { return e->Ejercicio() == ejercicio; });
    if (it != FPagos.end()) FPagos.erase(it);
}

// An entry with the same position counts as the one being edited and is skipped. Changing position
// 2 to 2019 while position 0 already holds 2019 gives true.
bool TbrlHistorialSaldoInicialPagosPtuMgr::PagoEnEjercicioYaIndicado(const TbrlPagoPtuHistorial& aPagoPtu) const {
    return std::any_of(FPagos.begin(), FPagos.end(), [&](const auto& e) {
        return e->IndexPago() != aPagoPtu.IndexPago() && e->Ejercicio() == aPagoPtu.Ejercicio();
    });
}

double TbrlHistorialSaldoInicialPagosPtuMgr::GetImportePtuEnEjercicio(std::int16_t aEjercicio) const {
    // An empty history raises, whereas a history that lacks the year gives 0, so callers can tell
    // the two apart.
    if (FPagos.empty()) throw std::runtime_error(std::string(kClase) + "No existe historial de PTU");
    for (const auto& e : FPagos)
        if (e->Ejercicio() == aEjercicio) return e->Importe();
    return 0;
}

// The year itself does not count: with 2020 as the latest entry, 2019 gives true and 2020 gives
// false.
bool TbrlHistorialSaldoInicialPagosPtuMgr::ExistePagoPtuPosteriorAEjercicio(std::int16_t aEjercicio) const {
    return std::any_of(FPagos.begin(), FPagos.end(), [&](const auto& e) { return e->Ejercicio() > aEjercicio; });
}

// Index is the place in the current list, not IndexPago. The reference is valid until that entry
// is replaced, removed or cleared.
TbrlPagoPtuHistorial& TbrlHistorialSaldoInicialPagosPtuMgr::GetPago(int Index) const {
    if (Index < 0 || Index >= CountPagos()) throw std::runtime_error(std::string(kClase) + "índice fuera de rango");
    return *FPagos[static_cast<size_t>(Index)];
}

}  // namespace brl
