/*
 * Prepares a stored procedure call when its parameters are first asked for, and numbers its output
 * parameters like the fields of a record.
 */
#include "common/DAStoredProcBrl.h"

namespace brl {

void TbrlDAStoredProc::PrepareOnDemand() {
    if (!Prepared() && db::StoredProc::GetConnection()) Prepare();
}

TbrlDAParam& TbrlDAStoredProc::ParamByName(const std::string& Name) {
    PrepareOnDemand();
    return db::StoredProc::ParamByName(Name);
}

TbrlDAParams& TbrlDAStoredProc::GetParams() {
    PrepareOnDemand();
    return db::StoredProc::GetParams();
}

TbrlDAParam* TbrlDAStoredProc::GetField(int Index) {
    // The base's list is used, so looking up an output does not itself prepare the call. Inputs
    // are not counted: with in, out, out, Index 1 is the third parameter.
    TbrlDAParams& ps = db::StoredProc::GetParams();
    int n = 0;
    for (std::size_t i = 0; i < ps.Count(); ++i) {
        if (ps[i].GetParamType() != db::ParamType::Output) continue;
        if (n++ == Index) return &ps[i];
    }
    return nullptr;
}

int TbrlDAStoredProc::GetFieldIndex(const std::string& FieldName) {
    TbrlDAParams& ps = db::StoredProc::GetParams();
    int n = 0;
    for (std::size_t i = 0; i < ps.Count(); ++i) {
        if (ps[i].GetParamType() != db::ParamType::Output) continue;
        if (ps[i].Name() == FieldName) return n;
        ++n;
    }
    return -1;
}

}  // namespace brl
