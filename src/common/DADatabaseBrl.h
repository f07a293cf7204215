#pragma once
// The system's connection and transaction classes over the data-access layer, the
// path-separator routine and the run's process-wide values.
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Param.h"
#include "platform/db/Transaction.h"

namespace brl {

class TbrlDATransaction;

using TbrlDAParam = db::Param;
using TbrlDAParams = db::Params;

class TbrlDAConnectionOptions : public db::ConnectionOptions {
public:
    TbrlDAConnectionOptions() {
        EnableBCD = true;
        KeepDesignConnected = false;
    }
};

// A connection to one Firebird database. Text blobs arrive as memo fields, scaled
// numerics as exact decimals.
class TbrlDADatabase : public db::Connection {
public:
    TbrlDADatabase();

    const std::string& DBName() const { return Database(); }
    void SetDBName(std::string value) { SetDatabase(std::move(value)); }
    const std::string& DatabaseName() const { return Database(); }
    void SetDatabaseName(std::string value) { SetDatabase(std::move(value)); }
    // Carried for compatibility: the client library is linked.
    const std::string& LibraryName() const { return FLibraryName; }
    void SetLibraryName(std::string value) { FLibraryName = std::move(value); }
    bool UseLoginPrompt() const { return FUseLoginPrompt; }
    void SetUseLoginPrompt(bool value) { FUseLoginPrompt = value; }
    std::vector<std::string>& DBParams() { return Params(); }
    TbrlDAConnectionOptions& Options() { return static_cast<TbrlDAConnectionOptions&>(db::Connection::Options()); }
    TbrlDATransaction* DefaultTransaction() const;
    void SetDefaultTransaction(TbrlDATransaction* value);
    // Stored, not interpreted.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int value) { FTimeout = value; }
    int WaitForRestoreConnect() const { return FWaitForRestoreConnect; }
    void SetWaitForRestoreConnect(int value) { FWaitForRestoreConnect = value; }

    bool TestConnected() const { return Connected(); }

    std::string FBVersion() { return FirebirdVersion(); }
    // ServerVersion(), ServerMajorVersion(), ServerMinorVersion(), ODSMajorVersion(),
    // ODSMinorVersion(), UserNames(), ClientVersion() and CloseDataSets() are the base's.
    // The third and fourth dot-separated pieces of ServerVersion(); ConversionError when
    // missing or not numbers.
    int ServerRelease();
    int ServerBuild();

protected:
    std::unique_ptr<db::ConnectionOptions> CreateOptions() override;

private:
    int FTimeout = 0;
    int FWaitForRestoreConnect = 0;
    std::string FLibraryName = "fbclient.dll";
    bool FUseLoginPrompt = false;
};

enum TTPBMode { tpbDefault, tpbReadCommitted, tpbRepeatableRead };
enum TTransactionAction { taCommit, taRollback, taCommitRetaining, taRollbackRetaining };

// A transaction on a default database. TPBMode tpbDefault leaves the option lines
// (TRParams: "read_committed", "rec_version", "nowait", ...) alone to decide.
class TbrlDATransaction : public db::Transaction {
public:
    TbrlDATransaction();

    TTPBMode TPBMode() const;
    void SetTPBMode(TTPBMode value);
    std::vector<std::string>& TRParams() { return Params(); }
    TbrlDADatabase* DefaultDatabase() const;
    TbrlDADatabase* GetDefaultDatabase() const { return DefaultDatabase(); }
    void SetDefaultDatabase(TbrlDADatabase* value) { SetDefaultConnection(value); }
    TTransactionAction TimeoutAction() const;
    void SetTimeoutAction(TTransactionAction value);
    bool InTransaction() const { return Active(); }
    bool GetInTransaction() const { return Active(); }

    void SetSavePoint(const std::string& SavePointName) { StartSavepoint(SavePointName); }
    void RollBackToSavePoint(const std::string& SavePointName) { RollbackSavepoint(SavePointName); }
    // The default database, or else the first connection whose default transaction this is.
    TbrlDADatabase* MainDatabase() const;
    // Closes the server cursors of the datasets on the transaction (what they read stays).
    void Reset() { ReleaseCursors(); }
};

// Path separator for database paths built from a location: '/' or '\'.
void EstableceSeparadorRuta(const std::string& location);
char SeparadorRuta();
// The separator a location gives (the rule EstableceSeparadorRuta applies).
char SeparadorRutaDe(const std::string& location);

// The run's user, company and connection. The program fills them at start, before any
// other thread runs; afterwards they are only read.
struct TbrlValoresProceso {
    std::string NombreSistema;
    std::string TipoEventoBitacora;  // event type of the library's own audit events
    std::string NombreConexion;
    std::string UbicacionBD;
    std::string EmpresaId;
    std::string NombreEmpresa;
    std::string UsuarioId;
    std::string NombreUsuario;
    std::string AccesoEmpresas;  // "T" all companies, "L" the user's own
    std::string Password;
};
const TbrlValoresProceso& ValoresProceso();
// For the start-up code only.
TbrlValoresProceso& ValoresProcesoInicio();
// Sets the database location and derives the path separator from it.
void EstableceUbicacionBD(const std::string& ubicacion);
inline const std::string& NombreSistema() { return ValoresProceso().NombreSistema; }

}  // namespace brl
