/*
 * Splits an amount of money into counts of bills and coins, taking the largest denomination first,
 * and writes the result as lines of limited length. SetTransaction must come before SetTablaNoId,
 * because the queries need a transaction to read the denominations. SetTablaNoId also sizes the
 * levels, so Desglosa, AcumNivel and GetListaDesgl throw until it has run. Desglosa fills one
 * level, AcumNivel adds one level into another and GetListaDesgl turns a level into text. One
 * instance can be published through a global pointer that does not own it.
 */
#include "common/print/DesglMonBrl.h"

#include <cmath>
#include <stdexcept>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

TbrlDesglMon* gDesglMonReportes = nullptr;

// Amounts are broken down in ten-thousandths, exactly: binary fractions of cents
// would otherwise miss a coin (0.70 - 0.50 leaves 0.19999... which holds no 0.20 coin).
constexpr double kUnidades = 10000.0;

// Rounds to the nearest unit, so 0.7 becomes 7000 even if the double lies slightly below it.
// Anything finer than half a unit is lost.
long long EnUnidades(double v) { return std::llround(v * kUnidades); }

}  // namespace

TbrlDesglMon* DesglMonReportes() { return gDesglMonReportes; }
void SetDesglMonReportes(TbrlDesglMon* Value) { gDesglMonReportes = Value; }

TbrlDesglMon::TbrlDesglMon()
    : FfibsqlValidaTabla(std::make_unique<TbrlDAQuery>()),
      FdtstTablas(std::make_unique<TbrlDADataset>()),
      FdtstDenoms(std::make_unique<TbrlDADataset>()) {
    FfibsqlValidaTabla->SQL().SetText(
        "SELECT A.*, B.ID_INTERNO FROM TABLAS_NO A JOIN TIPOS_TABLAS_NO B ON (A.TIPO_TABLA_NO_ID = "
        "B.TIPO_TABLA_NO_ID) WHERE A.TABLA_NO_ID = :TABLA_NO_ID");
    // The ascending order is relied on: Desglosa walks the loaded list backwards to try the
    // largest value first.
    FdtstDenoms->SQL().SetText("SELECT * FROM TABLAS_NO_DET WHERE TABLA_NO_ID = :TABLA_NO_ID ORDER BY LIMITE_INFERIOR ");
    FdtstTablas->SQL().SetText(
        "SELECT A.TABLA_NO_ID, A.ES_PREDET FROM TABLAS_NO A JOIN TIPOS_TABLAS_NO B ON (A.TIPO_TABLA_NO_ID = "
        "B.TIPO_TABLA_NO_ID) WHERE B.ID_INTERNO = 'D'");
}

TbrlDesglMon::~TbrlDesglMon() {
    // Withdraws the published pointer only when it is this object, so a different instance
    // published later stays in place.
    if (DesglMonReportes() == this) SetDesglMonReportes(nullptr);
    FfibsqlValidaTabla->Close();
    FdtstTablas->Close();
    FdtstDenoms->Close();
}

// Moves the three datasets to another transaction, closing them first. Null detaches them and
// leaves their database as it was. The missing database is detected after the new transaction has
// been stored, so the object keeps that transaction when this throws.
void TbrlDesglMon::SetTransaction(TbrlDATransaction* Value) {
    for (TbrlDADataset* d : {static_cast<TbrlDADataset*>(FfibsqlValidaTabla.get()), FdtstTablas.get(), FdtstDenoms.get()}) {
        d->Close();
        d->SetTransaction(Value);
    }
    FTransaction = Value;
    if (!Value) return;
    TbrlDADatabase* db = Value->DefaultDatabase();
    if (!db)
        throw TbrlException(
            "Error en TbrlDesglMon.SetTransaction: La base de datos no se ha asignado a la transacción del objeto.", 0,
            "");
    for (TbrlDADataset* d : {static_cast<TbrlDADataset*>(FfibsqlValidaTabla.get()), FdtstTablas.get(), FdtstDenoms.get()})
        d->SetDatabase(db);
}

// Loads a denominations table. A given id must exist and be of type 'D', otherwise this throws
// with the former table still in use. If no table qualifies as the default, id stays 0 and the
// remainder is the sole entry, so Desglosa leaves the whole amount there.
void TbrlDesglMon::SetTablaNoId(int Value) {
    int id = Value;
    if (id != 0) {
        FfibsqlValidaTabla->Close();
        FfibsqlValidaTabla->ParamByName("TABLA_NO_ID").SetValue(db::Value(id));
        FfibsqlValidaTabla->Open();
        bool ok = !FfibsqlValidaTabla->Eof() && FfibsqlValidaTabla->FieldByName("ID_INTERNO").AsString() == "D";
        FfibsqlValidaTabla->Close();
        if (!ok)
            throw TbrlException(
                "Error en TbrlDesglMon.SetTablaNoId: No existe la tabla o no es del tipo de Denominaciones.", 0, "");
    } else {
        FdtstTablas->Close();
        FdtstTablas->Open();
        if (!FdtstTablas->Eof()) {
            if (!FdtstTablas->Locate("ES_PREDET", db::Value("S"))) FdtstTablas->First();
            id = FdtstTablas->FieldByName("TABLA_NO_ID").AsInteger();
        }
        FdtstTablas->Close();
    }
    // Index 0 is reserved for the remainder, which puts the first denomination at index 1 and lets
    // FNumDenoms be the size minus one.
    std::vector<double> denom{0.0};
    std::vector<std::string> etiquetas{"Resto"};
    if (id != 0) {
        FdtstDenoms->Close();
        FdtstDenoms->ParamByName("TABLA_NO_ID").SetValue(db::Value(id));
        FdtstDenoms->Open();
        FdtstDenoms->FetchAll();
        for (FdtstDenoms->First(); !FdtstDenoms->Eof(); FdtstDenoms->Next()) {
            double v = FdtstDenoms->FieldByName("LIMITE_INFERIOR").AsFloat();
            // Values under 1 are labelled with two decimals and the rest with none, so a coin of
            // 0.5 shows its cents while a bill of 20 does not.
            int decimales = ComparaReales(v, 1, 0.01) < 0 ? 2 : 0;
            denom.push_back(v);
            etiquetas.push_back("$" + FormateaNumero(true, 18, decimales, v, decimales, "N"));
        }
        FdtstDenoms->Close();
    }
    // Members are replaced after the reads have succeeded, so a failing query cannot leave half a
    // list. The old counts are then dropped, as their indexes refer to the former denominations.
    FDenom = std::move(denom);
    FDenomStr = std::move(etiquetas);
    FNumDenoms = static_cast<int>(FDenom.size()) - 1;
    FDesgl.clear();
    ResizeNiveles(FNumNiveles);
    FTablaNoId = id;
}

// Levels that already exist keep their counts; added levels and entries start at zero.
void TbrlDesglMon::ResizeNiveles(int Niveles) {
    FDesgl.resize(Niveles);
    for (auto& n : FDesgl) n.resize(FNumDenoms + 1, 0.0);
}

void TbrlDesglMon::SetNumNiveles(int Value) {
    if (Value < 1 || Value > 8)
        throw TbrlException("Error en TbrlDesglMon.SetNumNiveles: El número de niveles está incorrecto.", 0, "");
    FNumNiveles = Value;
    // Without a loaded table the number of entries per level is unknown, so sizing waits for
    // SetTablaNoId.
    if (!FDenom.empty()) ResizeNiveles(Value);
}

// Rejects characters that occur inside an item such as "$500=2", where a separator could not be
// told from the item's own text.
void TbrlDesglMon::SetSeparador(const std::string& Value) {
    if (Value.find_first_of("$,.=0123456789") != std::string::npos)
        throw TbrlException("Error en TbrlDesglMon.SetSeparador: El separador está incorrecto.", 0, "");
    FSeparador = Value;
}

void TbrlDesglMon::InitNivel(int Nivel) {
    for (double& d : FDesgl.at(Nivel)) d = 0;
}

// The remainders are added like the counts and are not broken down again: 0.03 plus 0.04 stays as
// 0.07 even if there is a 0.05 coin.
void TbrlDesglMon::AcumNivel(int NivelFuente, int NivelDestino) {
    const auto& f = FDesgl.at(NivelFuente);
    auto& d = FDesgl.at(NivelDestino);
    for (std::size_t i = 0; i < f.size(); ++i) d[i] += f[i];
}

// Replaces the level's contents. With denominations 200 and 500, 1200.05 is 12000500 units: two of
// 500 leave 2000500, one of 200 leaves 500, and the remainder is stored as 0.05.
void TbrlDesglMon::Desglosa(double Importe, int Nivel) {
    InitNivel(Nivel);
    auto& nivel = FDesgl.at(Nivel);
    long long resto = EnUnidades(Importe);
    for (int i = FNumDenoms; i >= 1; --i) {
        long long d = EnUnidades(FDenom[i]);
        // A denomination below half a unit rounds to zero and would cause a division by zero.
        if (d == 0) continue;
        long long cuantos = resto / d;  // truncated toward zero, also for negative amounts
        nivel[i] = static_cast<double>(cuantos);
        resto -= cuantos * d;
    }
    nivel[0] = static_cast<double>(resto) / kUnidades;
}

void TbrlDesglMon::GetListaDesgl(int Nivel, int LongMaxLineas, std::vector<std::string>& Lista) {
    Lista.clear();
    const auto& nivel = FDesgl.at(Nivel);
    std::string linea;
    auto largo = [](const std::string& s) { return static_cast<int>(os::Utf8ToUtf16(s).size()); };
    for (int i = FNumDenoms; i >= 0; --i) {
        // Entries at or below zero are left out, so the breakdown of a negative amount yields no
        // lines.
        if (ComparaReales(nivel[i], 0, 0.000001) <= 0) continue;
        std::string item = FDenomStr[i] + "=" + FormateaNumero(true, 18, i == 0 ? 2 : 0, nivel[i], i == 0 ? 2 : 0, "N");
        // Lengths are counted in UTF-16 units, not UTF-8 bytes. With three spaces as separator and
        // a limit of 16, "$500=2" and "$200=1" share a line of 15, and "Resto=0.05" starts
        // another. An item longer than the limit still gets a line to itself.
        if (largo(linea) + largo(FSeparador) + largo(item) > LongMaxLineas && !linea.empty()) {
            Lista.push_back(linea);
            linea.clear();
        }
        if (!linea.empty()) linea += FSeparador;
        linea += item;
    }
    if (!linea.empty()) Lista.push_back(linea);
}

}  // namespace brl
