/*
 * Adapts the data-access layer's connection and transaction to the system's own types and holds
 * the values shared by the whole process. The constructors set the system's defaults, and the mode
 * and action methods translate between the system's enums and the layer's without storing a copy.
 * Setting the database location also sets the path separator, which other code then reads through
 * SeparadorRuta.
 */
#include "common/DADatabaseBrl.h"

#include <atomic>

#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Until a location is set the separator is the backslash. It is atomic, so a reader never sees a
// torn value while another thread sets it.
std::atomic<char> gSeparador{'\\'};

// Built on the first call, so it can be used even while other static objects are being
// constructed.
TbrlValoresProceso& Valores() {
    static TbrlValoresProceso valores;
    return valores;
}

// Removes every occurrence of prefix, letter case ignored.
std::string RemoveNoCase(std::string s, const std::string& prefix) {
    // The upper-case copy is erased in step with the text, so a position found in one is valid in
    // the other. The prefix must not be empty: an empty one matches at every step and the loop
    // would not end.
    std::string upper = os::ToUpperAscii(s);
    std::string up = os::ToUpperAscii(prefix);
    for (std::size_t p = upper.find(up); p != std::string::npos; p = upper.find(up, p)) {
        s.erase(p, prefix.size());
        upper.erase(p, prefix.size());
    }
    return s;
}

}  // namespace

// --- TbrlDADatabase ----------------------------------------------------------------------

TbrlDADatabase::TbrlDADatabase() { Options(); }

// Options() casts to TbrlDAConnectionOptions without a check, so this must return that type or one
// derived from it.
std::unique_ptr<db::ConnectionOptions> TbrlDADatabase::CreateOptions() { return std::make_unique<TbrlDAConnectionOptions>(); }

TbrlDATransaction* TbrlDADatabase::DefaultTransaction() const {
    return dynamic_cast<TbrlDATransaction*>(db::Connection::DefaultTransaction());
}

void TbrlDADatabase::SetDefaultTransaction(TbrlDATransaction* value) { db::Connection::SetDefaultTransaction(value); }

int TbrlDADatabase::ServerRelease() { return db::VersionPart(ServerVersion(), 2); }
int TbrlDADatabase::ServerBuild() { return db::VersionPart(ServerVersion(), 3); }

// --- TbrlDATransaction -------------------------------------------------------------------

TbrlDATransaction::TbrlDATransaction() {
    SetIsolationLevel(db::IsolationLevel::ReadCommitted);
    SetDefaultCloseAction(db::CloseAction::Rollback);
}

// Isolation levels other than these two read as tpbDefault. Passing that result back to SetTPBMode
// therefore changes such a level to Custom.
TTPBMode TbrlDATransaction::TPBMode() const {
    switch (GetIsolationLevel()) {
        case db::IsolationLevel::ReadCommitted: return tpbReadCommitted;
        case db::IsolationLevel::Snapshot: return tpbRepeatableRead;
        default: return tpbDefault;
    }
}

void TbrlDATransaction::SetTPBMode(TTPBMode value) {
    switch (value) {
        case tpbReadCommitted: SetIsolationLevel(db::IsolationLevel::ReadCommitted); break;
        case tpbRepeatableRead: SetIsolationLevel(db::IsolationLevel::Snapshot); break;
        case tpbDefault: SetIsolationLevel(db::IsolationLevel::Custom); break;
    }
}

TbrlDADatabase* TbrlDATransaction::DefaultDatabase() const { return dynamic_cast<TbrlDADatabase*>(DefaultConnection()); }

TbrlDADatabase* TbrlDATransaction::MainDatabase() const { return dynamic_cast<TbrlDADatabase*>(MainConnection()); }

// The timeout action has no field of its own: it is the default close action under another name,
// so changing either changes both.
TTransactionAction TbrlDATransaction::TimeoutAction() const {
    switch (DefaultCloseAction()) {
        case db::CloseAction::Commit: return taCommit;
        case db::CloseAction::Rollback: return taRollback;
        case db::CloseAction::CommitRetaining: return taCommitRetaining;
        case db::CloseAction::RollbackRetaining: return taRollbackRetaining;
    }
    return taRollback;
}

void TbrlDATransaction::SetTimeoutAction(TTransactionAction value) {
    switch (value) {
        case taCommit: SetDefaultCloseAction(db::CloseAction::Commit); break;
        case taRollback: SetDefaultCloseAction(db::CloseAction::Rollback); break;
        case taCommitRetaining: SetDefaultCloseAction(db::CloseAction::CommitRetaining); break;
        case taRollbackRetaining: SetDefaultCloseAction(db::CloseAction::RollbackRetaining); break;
    }
}

// --- path separator ----------------------------------------------------------------------

char SeparadorRutaDe(const std::string& location) {
    std::string upper = os::ToUpperAscii(location);
    if (upper.find("INET://") != std::string::npos || upper.find("XNET://") != std::string::npos) {
        std::string rest = RemoveNoCase(RemoveNoCase(location, "inet://"), "xnet://");
        // A Linux path after the prefix takes '/' as well.
        return rest.find("//") != std::string::npos || (!rest.empty() && rest[0] == '/') ? '/' : '\\';
    }
    // Without a prefix, "srv:/db/x" and "/db/x" give '/', while "C:\x" and an empty location give
    // '\'.
    return location.find(":/") != std::string::npos || (!location.empty() && location[0] == '/') ? '/' : '\\';
}

void EstableceSeparadorRuta(const std::string& location) { gSeparador = SeparadorRutaDe(location); }

char SeparadorRuta() { return gSeparador; }

// --- process-wide values -----------------------------------------------------------------

const TbrlValoresProceso& ValoresProceso() { return Valores(); }

TbrlValoresProceso& ValoresProcesoInicio() { return Valores(); }

// Writing UbicacionBD directly through ValoresProcesoInicio leaves the separator as it was; this
// call keeps the two in agreement.
void EstableceUbicacionBD(const std::string& ubicacion) {
    Valores().UbicacionBD = ubicacion;
    EstableceSeparadorRuta(ubicacion);
}

}  // namespace brl
