/*
 * Ties the system's behaviour to the dataset's open, close, post and scroll hooks, and converts
 * stored bytes and error numbers. Default expressions travel through the buffer: they are saved
 * before a close, checked against the select text before the next open, and given back to the
 * fields after it. The hooks depend on that order and are skipped when DefaultValuesBrl is off.
 */
#include "common/DADatasetBrl.h"

#include "platform/os/Encoding.h"

namespace brl {

// --- TbrlDADefaultValuesBuffer -----------------------------------------------------------

void TbrlDADefaultValuesBuffer::GuardaDefaults() {
    // Later closes keep the first saved set until CheckLoadDefaults sees another select text and
    // lowers the flag.
    if (FDefaultsGuardados) return;
    for (std::size_t i = 0; i < FDataset.FieldCount(); ++i) {
        const db::Field& f = FDataset.Fields(i);
        if (!f.DefaultExpression().empty()) FParametrosCaptura.SetParamValue(f.FieldName(), f.DefaultExpression());
    }
    FDefaultsGuardados = true;
    FSQLStringAlGuardar = FDataset.SelectSQL().Text();
}

void TbrlDADefaultValuesBuffer::CheckLoadDefaults() {
    // On a first open the saved text is still empty, so a select text differs and the defaults
    // come from the database. After a close, reopening with the same text turns that reading off
    // and LoadDefaults supplies them. A new text discards the saved set and starts again.
    if (FDataset.SelectSQL().Text() != FSQLStringAlGuardar) {
        FDataset.Options().DefaultValues = true;
        FDefaultsGuardados = false;
        FParametrosCaptura.Clear(false);
    } else if (FDefaultsGuardados) {
        FDataset.Options().DefaultValues = false;
    }
}

void TbrlDADefaultValuesBuffer::LoadDefaults() {
    if (!FDefaultsGuardados) return;
    // Fields are matched by name, so a saved name that the result lacks is skipped.
    for (int i = 0; i < FParametrosCaptura.Count(); ++i)
        if (db::Field* f = FDataset.FindField(FParametrosCaptura.GetParamName(i)))
            f->SetDefaultExpression(FParametrosCaptura.GetParamValue(i));
}

// --- TbrlDADataset -----------------------------------------------------------------------

TbrlDADataset::TbrlDADataset() : FDefaultValuesBuffer(std::make_unique<TbrlDADefaultValuesBuffer>(*this)) { Options(); }

TbrlDADataset::~TbrlDADataset() {
    // Closed here, while the dataset's own hooks still run.
    try {
        // An exception leaving a destructor would end the program, so a failed close is swallowed.
        // Once this body ends, the buffer that DoBeforeClose uses is destroyed.
        Close();
    } catch (...) {
    }
}

// Options() casts to TbrlDADatasetOptions without a check, so the object made here must be of that
// type.
std::unique_ptr<db::DatasetOptions> TbrlDADataset::CreateOptions() { return std::make_unique<TbrlDADatasetOptions>(); }

TbrlDADatabase* TbrlDADataset::GetDatabase() const { return dynamic_cast<TbrlDADatabase*>(db::Query::GetConnection()); }

TbrlDATransaction* TbrlDADataset::GetTransaction() const {
    return dynamic_cast<TbrlDATransaction*>(db::Query::GetTransaction());
}

TbrlDATransaction* TbrlDADataset::GetUpdateTransaction() const {
    return dynamic_cast<TbrlDATransaction*>(db::Query::GetUpdateTransaction());
}

// The check follows the base hook, so a select text changed during that hook is the one compared.
void TbrlDADataset::DoBeforeOpen() {
    db::Query::DoBeforeOpen();
    if (FDefaultValuesBrl) FDefaultValuesBuffer->CheckLoadDefaults();
}

void TbrlDADataset::DoAfterOpen() {
    db::Query::DoAfterOpen();
    if (FDefaultValuesBrl) FDefaultValuesBuffer->LoadDefaults();
}

void TbrlDADataset::DoBeforeClose() {
    db::Query::DoBeforeClose();
    if (FDefaultValuesBrl) FDefaultValuesBuffer->GuardaDefaults();
}

void TbrlDADataset::DoAfterPost() {
    // The record is refreshed before the base hook runs, so code called from there sees the reread
    // values. A blank refresh text skips this step.
    if (FRefreshAfterPost && !RefreshSQL().IsBlank() && Active()) RefreshRecord();
    db::Query::DoAfterPost();
}

void TbrlDADataset::DoAfterScroll() {
    if (FLegacyFilterRecord && OnFilterRecord && !IsEmpty()) {
        bool accept = true;
        OnFilterRecord(*this, accept);
    }
    db::Query::DoAfterScroll();
}

bool TbrlDADataset::FieldExist(const std::string& FieldName, int& FieldIndex) {
    if (db::Field* f = FindField(FieldName)) {
        FieldIndex = static_cast<int>(f->Index());
        return true;
    }
    return false;
}

bool TbrlDADataset::FieldExist(const std::string& FieldName) { return FindField(FieldName) != nullptr; }

int TbrlDADataset::GetFieldIndex(const std::string& FieldName) {
    int i = -1;
    FieldExist(FieldName, i);
    return i;
}

void TbrlDADataset::SetParamValue(int ParamIndex, const db::Value& aValue) {
    // Checked before the cast, which would turn -1 into a huge unsigned index.
    if (ParamIndex < 0) throw db::Error("Parameter index " + std::to_string(ParamIndex) + " out of range");
    Params()[static_cast<std::size_t>(ParamIndex)].SetValue(aValue);
}

// --- TbrlDAQuery -------------------------------------------------------------------------

TbrlDAQuery::TbrlDAQuery() {
    // Both settings are needed: with the flag left on, CheckLoadDefaults would switch the
    // DefaultValues option back on at the next open with a new text.
    Options().DefaultValues = false;
    SetDefaultValuesBrl(false);
}

// --- field and parameter routines --------------------------------------------------------

std::string LeeCampoAnsi(const db::Field& Campo) { return os::AnsiToUtf8(Campo.RawBytes()); }

std::string LeeCampoUtf8(const db::Field& Campo) {
    std::string bytes = Campo.RawBytes();
    return os::IsValidUtf8(bytes) ? bytes : os::CodePointsToUtf8(os::Utf8ToCodePoints(bytes));
}

std::string LeeCampoCrudo(const db::Field& Campo) { return os::BytesToRawText(Campo.RawBytes()); }

void EscribeCampoAnsi(db::Field& Campo, const std::string& Texto) { Campo.SetRawBytes(os::Utf8ToAnsi(Texto)); }

void EscribeParamAnsi(TbrlDAParam& Param, const std::string& Texto) { Param.SetAsBlob(os::Utf8ToAnsi(Texto)); }

// Counterpart of LeeCampoCrudo: byte E1 is read as U+00E1 and written back as E1. A character
// above U+00FF loses its high bits, so U+20AC becomes AC.
void EscribeParamCrudo(TbrlDAParam& Param, const std::string& Texto) { Param.SetAsBytes(os::RawTextToBytes(Texto)); }

TDateTime LeeCampoFecha(const db::Field& Campo) { return Campo.AsDateTime(); }

double CampoComoReal(const db::Field& Campo) {
    if (Campo.IsNull()) return 0.0;
    return Campo.AsVariant().ToDouble();
}

// --- errors ------------------------------------------------------------------------------

int NumeroErrorIBC(const db::DatabaseError& E) { return static_cast<int>(E.Number()); }

// Chosen when the caller holds only a std::exception; the cast still finds the number if the
// object is really a database error.
int NumeroErrorIBC(const std::exception& E) {
    if (const auto* d = dynamic_cast<const db::DatabaseError*>(&E)) return NumeroErrorIBC(*d);
    return 0;
}

// A lock timeout counts here too, so code that treats timeouts apart must ask EsErrorTiempoBloqueo
// first.
bool EsErrorBloqueo(int NumError) {
    return NumError == kErrorDeadlock || NumError == kErrorBloqueoNoWait || NumError == kErrorUpdateConflict ||
           NumError == kErrorTiempoBloqueo;
}

bool EsErrorTiempoBloqueo(int NumError) { return NumError == kErrorTiempoBloqueo; }

}  // namespace brl
