#pragma once
// The system's stored procedure call: parameters described by the server on demand,
// outputs read back like fields.
#include <string>

#include "common/DADatabaseBrl.h"
#include "platform/db/StoredProc.h"

namespace brl {

struct TbrlDAStoredProcOptions {
    bool DescribeParams = true;  // the parameters come from the procedure's declaration
};

class TbrlDAStoredProc : public db::StoredProc {
public:
    TbrlDAStoredProc() = default;

    TbrlDADatabase* GetDatabase() const { return dynamic_cast<TbrlDADatabase*>(db::StoredProc::GetConnection()); }
    void SetDatabase(TbrlDADatabase* Value) { db::StoredProc::SetConnection(Value); }
    TbrlDADatabase* GetConnection() const { return GetDatabase(); }
    void SetConnection(TbrlDADatabase* Value) { SetDatabase(Value); }
    TbrlDATransaction* GetTransaction() const {
        return dynamic_cast<TbrlDATransaction*>(db::StoredProc::GetTransaction());
    }
    void SetTransaction(TbrlDATransaction* Value) { db::StoredProc::SetTransaction(Value); }
    TbrlDAStoredProcOptions& Options() { return FOptions; }
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool Value) { FAutoCommit = Value; }

    // Prepares the call first when it is not prepared and a database is set; then the
    // named parameter (Error naming it when there is none).
    TbrlDAParam& ParamByName(const std::string& Name);
    TbrlDAParams& GetParams();
    TbrlDAParams& Params() { return GetParams(); }
    void SetParams(const TbrlDAParams& Value) { AssignParams(Value); }
    // The same as ParamByName: the outputs are read by name after the call.
    TbrlDAParam& FieldByName(const std::string& Name) { return ParamByName(Name); }
    // The Index-th output parameter (from 0, outputs only); null when there are fewer.
    TbrlDAParam* GetField(int Index);
    // Position among the outputs of the output named exactly FieldName (letter case
    // counts); -1 when none.
    int GetFieldIndex(const std::string& FieldName);
    void ExecQuery() { ExecProc(); }

private:
    void PrepareOnDemand();
    TbrlDAStoredProcOptions FOptions;
    bool FAutoCommit = false;
};

}  // namespace brl
