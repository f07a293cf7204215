#pragma once
// A stored procedure call: parameters described from the system tables, inputs by
// name, outputs read back as parameters. A selectable procedure runs as a select whose
// rows are walked with Next; an executable one runs once.
#include <string>
#include <string_view>

#include "platform/db/Command.h"
#include "platform/db/Param.h"
#include "platform/db/Statement.h"

namespace brl::db {

class StoredProc : public Command {
public:
    StoredProc();
    ~StoredProc() override;

    // Unquoted names are matched in upper case, "quoted" ones as written.
    void SetStoredProcName(std::string name);
    const std::string& StoredProcName() const { return name_; }

    // Parameters: inputs first, then outputs, as the procedure declares them.
    Params& GetParams() { return params_; }
    Param& ParamByName(std::string_view name) { return params_.ParamByName(name); }
    Param* FindParam(std::string_view name) { return params_.FindParam(name); }
    void AssignParams(const Params& other) { params_.Assign(other); }

    // Reads the procedure's parameters from the system tables and prepares the call.
    void Prepare();
    void UnPrepare();
    bool Prepared() const { return stmt_ != nullptr; }
    bool Selectable() const { return selectable_; }

    // Runs the procedure; the outputs hold its (first) result row.
    void ExecProc();
    // Selectable procedures: true once no row is left (the outputs are then NULL).
    bool Eof() const { return eof_; }
    void Next();
    bool Active() const { return cursor_ != nullptr || (executed_ && !eof_); }
    void Close();

protected:
    void ConnectionClosing() override;
    void TransactionEnding() override;
    void BindingChanging() override;

private:
    void ReadOutputs(const std::uint8_t* msg, Connection& c, Firebird::ITransaction* tra);
    void ClearOutputs();
    void CloseCursor();

    std::string name_;
    Params params_;
    std::size_t inputCount_ = 0;
    bool selectable_ = false;
    StatementPtr stmt_;
    Connection* stmtConnection_ = nullptr;
    Firebird::IResultSet* cursor_ = nullptr;
    Transaction* cursorTransaction_ = nullptr;
    std::vector<std::uint8_t> out_;
    bool executed_ = false;
    bool eof_ = true;
};

}  // namespace brl::db
