#pragma once
// The system's query dataset and query, the default-values buffer, the field and
// parameter routines that read and write stored bytes, and the classification of
// database errors by their Firebird number.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "common/DADatabaseBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"

namespace brl {

class TbrlDADataset;

// Keeps the fields' default expressions across a close and reopen of the same select text.
class TbrlDADefaultValuesBuffer {
public:
    explicit TbrlDADefaultValuesBuffer(TbrlDADataset& Dataset) : FDataset(Dataset) {}

    bool DefaultsGuardados() const { return FDefaultsGuardados; }
    // Before close: saves field name = default expression once.
    void GuardaDefaults();
    // After open: gives the fields their saved expressions.
    void LoadDefaults();
    // Before open: the same select text uses the saved expressions; another one reads
    // them from the database again.
    void CheckLoadDefaults();
    const TbrlParametrosCaptura& Guardados() const { return FParametrosCaptura; }

private:
    bool FDefaultsGuardados = false;
    std::string FSQLStringAlGuardar;
    TbrlDADataset& FDataset;
    TbrlParametrosCaptura FParametrosCaptura;
};

struct TbrlDADatasetOptions : db::DatasetOptions {
    TbrlDADatasetOptions() {
        SetEmptyStrToNull = true;
        SetFieldsReadOnly = false;
        RequiredFields = false;
        DefaultValues = true;
        StrictUpdate = false;
        AutoPrepare = true;
        QueryRowsAffected = false;
        CacheBlobs = false;
        CacheArrays = false;
        DeferredBlobRead = true;
    }
    // Carried: rows are read as they are asked for, every field with them.
    bool SmartFetch = false;
    std::string PrefetchedFields;  // field names, each followed by ";"
};

// A query dataset with separate select, insert, update, delete and refresh texts.
// It refreshes a posted record from the refresh text, calls OnFilterRecord after each
// scroll, and keeps the default expressions of its fields across close and reopen.
class TbrlDADataset : public db::Query {
public:
    TbrlDADataset();
    ~TbrlDADataset() override;

    TbrlDADatabase* GetDatabase() const;
    void SetDatabase(TbrlDADatabase* Value) { db::Query::SetConnection(Value); }
    TbrlDADatabase* GetConnection() const { return GetDatabase(); }
    void SetConnection(TbrlDADatabase* Value) { SetDatabase(Value); }
    TbrlDATransaction* GetTransaction() const;
    void SetTransaction(TbrlDATransaction* Value) { db::Query::SetTransaction(Value); }
    TbrlDATransaction* GetUpdateTransaction() const;
    void SetUpdateTransaction(TbrlDATransaction* Value) { db::Query::SetUpdateTransaction(Value); }

    db::SqlLines& SelectSQL() { return SQL(); }
    db::SqlLines& GetSelectSQL() { return SQL(); }
    db::SqlLines& InsertSQL() { return SQLInsert(); }
    db::SqlLines& UpdateSQL() { return SQLUpdate(); }
    db::SqlLines& DeleteSQL() { return SQLDelete(); }
    db::SqlLines& RefreshSQL() { return SQLRefresh(); }
    TbrlDAParams& Params() { return GetParams(); }
    // Copies the given parameters into the dataset's own list.
    void SetParams(const TbrlDAParams& Value) { AssignParams(Value); }
    TbrlDADatasetOptions& Options() { return static_cast<TbrlDADatasetOptions&>(db::Query::Options()); }

    bool RefreshAfterPost() const { return FRefreshAfterPost; }
    void SetRefreshAfterPost(bool Value) { FRefreshAfterPost = Value; }
    bool LegacyFilterRecord() const { return FLegacyFilterRecord; }
    void SetLegacyFilterRecord(bool Value) { FLegacyFilterRecord = Value; }
    bool DefaultValuesBrl() const { return FDefaultValuesBrl; }
    void SetDefaultValuesBrl(bool Value) { FDefaultValuesBrl = Value; }
    // Carried: statements never commit by themselves here.
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool Value) { FAutoCommit = Value; }
    bool LocalConstraints() const { return FLocalConstraints; }
    void SetLocalConstraints(bool Value) { FLocalConstraints = Value; }
    TbrlDADefaultValuesBuffer& DefaultValuesBuffer() { return *FDefaultValuesBuffer; }

    // Called with the dataset after each scroll (when LegacyFilterRecord and the dataset
    // has records); its Accept answer is not used.
    std::function<void(TbrlDADataset& DataSet, bool& Accept)> OnFilterRecord;

    // True when the open result has a field of that name (case ignored); FieldIndex
    // then receives its position and is left alone otherwise.
    bool FieldExist(const std::string& FieldName, int& FieldIndex);
    bool FieldExist(const std::string& FieldName);
    int GetFieldIndex(const std::string& FieldName);
    void SetParamValue(int ParamIndex, const db::Value& aValue);
    void RecordModified(bool Value) { SetModified(Value); }

protected:
    void DoBeforeOpen() override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    void DoAfterPost() override;
    void DoAfterScroll() override;
    std::unique_ptr<db::DatasetOptions> CreateOptions() override;

private:
    std::unique_ptr<TbrlDADefaultValuesBuffer> FDefaultValuesBuffer;
    bool FRefreshAfterPost = true;
    bool FLegacyFilterRecord = true;
    bool FDefaultValuesBrl = true;
    bool FAutoCommit = false;
    bool FLocalConstraints = true;
};

// The dataset for plain selects and statements; it never touches default expressions.
class TbrlDAQuery : public TbrlDADataset {
public:
    TbrlDAQuery();
    // Run the statement; a select leaves its rows open.
    void ExecQuery() { Execute(); }
    void ExecProc() { Execute(); }
    // True while the result is open.
    bool IsOpen() const { return Active(); }
};

// Field and parameter routines over stored bytes ("ANSI" is Windows-1252).
std::string LeeCampoAnsi(const db::Field& Campo);
std::string LeeCampoUtf8(const db::Field& Campo);
// One character per byte, of the same code (bytes 0-255 become U+0000-U+00FF).
std::string LeeCampoCrudo(const db::Field& Campo);
void EscribeCampoAnsi(db::Field& Campo, const std::string& Texto);
void EscribeParamAnsi(TbrlDAParam& Param, const std::string& Texto);
// The low 8 bits of each character, one byte each.
void EscribeParamCrudo(TbrlDAParam& Param, const std::string& Texto);
TDateTime LeeCampoFecha(const db::Field& Campo);
// 0 for NULL; ConversionError when the value is not a number.
double CampoComoReal(const db::Field& Campo);

// Firebird numbers of the errors the system tells apart.
constexpr int kErrorDeadlock = 335544336;
constexpr int kErrorBloqueoNoWait = 335544345;
constexpr int kErrorUpdateConflict = 335544451;
constexpr int kErrorTiempoBloqueo = 335544510;

// The Firebird error number of a database error (0 for any other exception).
int NumeroErrorIBC(const db::DatabaseError& E);
int NumeroErrorIBC(const std::exception& E);
bool EsErrorBloqueo(int NumError);
bool EsErrorTiempoBloqueo(int NumError);

}  // namespace brl
