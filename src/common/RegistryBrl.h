#pragma once
// A tree of keys and typed values (text, memo, binary, picture) kept in the table
// REGISTRY of one database. Paths use backslashes; a leading backslash starts at the
// root. The registry runs its own read-committed, waiting transaction.
//
// Commits: every write made with Guardar, every key creation and deletion and the
// list operations commit at once. Reads leave the transaction open; it is committed
// by CommitTrn() (to be called at the end of each request or job that used the
// registry), by the destructor, or at the next use once 15 seconds passed since the
// last access, so no row lock outlives the work that took it.
//
// Failures: a failed look-up is logged (see SetRegistryErrorSink) and the operation
// gives false or the empty text; a failed write raises (operations with a Boolean
// result return false), except that OpenKey/CreateKey look a key up again when its
// insert fails, because another program may have created it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/BitacoraRegistryBrl.h"
#include "common/ImagenBrl.h"
#include "common/RegistrySubjectBrl.h"

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;

class TbrlRegistry : public IbrlRegistrySubject {
public:
    static constexpr std::chrono::milliseconds kIntervaloCommit{15000};

    TbrlRegistry();
    ~TbrlRegistry() override;
    TbrlRegistry(const TbrlRegistry&) = delete;
    TbrlRegistry& operator=(const TbrlRegistry&) = delete;

    int PadreIdAct() const { return FPadreIdAct; }
    const std::string& CurrentKey() const { return FCurrentKey; }
    const std::string& CurrentPath() const { return FCurrentPath; }
    TbrlDATransaction& Transaction() const { return *FTransaction; }

    TbrlDADatabase* DataBase() const { return FDataBase; }
    void SetDataBase(TbrlDADatabase* Value);

    bool OcultaErrores() const { return FOcultaErrores; }
    void SetOcultaErrores(bool Value) { FOcultaErrores = Value; }
    bool UsarCommitAutomatico() const { return FUsarCommitAutomatico; }
    void SetUsarCommitAutomatico(bool Value) { FUsarCommitAutomatico = Value; }
    // Idle time after which the automatic commit is due (15 seconds).
    std::chrono::milliseconds IntervaloCommit() const { return FIntervaloCommit; }
    void SetIntervaloCommit(std::chrono::milliseconds Value) { FIntervaloCommit = Value; }

    // Keys
    bool OpenKey(const std::string& Key, bool CanCreate);
    bool CreateKey(const std::string& Key);
    bool DeleteKey(const std::string& Key);
    bool KeyExists(const std::string& Key);
    bool HasSubKeys();

    // Values of the current key. EsBlob: VALOR_MEMO instead of VALOR. AsBytes: one
    // byte per character (codes 0..255) instead of ANSI text.
    void WriteString(const std::string& Name, const std::string& Value, bool Guardar, bool EsBlob = false,
                     bool AsBytes = false);
    std::string ReadString(const std::string& Name, bool EsBlob = false, bool AsBytes = false);
    bool ValueExists(const std::string& Name);
    bool DeleteValue(const std::string& Name);
    int GetIdName(const std::string& Name);

    // Binary values (VALOR_BLOB). A null stream writes a value without blob.
    void WriteStream(const std::string& Name, const std::vector<std::uint8_t>* AStream, bool Guardar);
    void WriteStream(const std::string& Name, const std::vector<std::uint8_t>& AStream, bool Guardar) {
        WriteStream(Name, &AStream, Guardar);
    }
    bool ReadStream(const std::string& Name, std::vector<std::uint8_t>& AStream);

    // Pictures, stored as JPEG data.
    void WriteImage(const std::string& Name, const TbrlImagen& AImage, bool Guardar);
    bool ReadImage(const std::string& Name, TbrlImagen& AImage);

    void GetKeyNames(std::vector<std::string>& AList);
    void GetValueNames(std::vector<std::string>& AList);

    void RegisterObserver(const std::shared_ptr<IbrlRegistryObserver>& AObserver) override;
    void RemoveObserver(const std::shared_ptr<IbrlRegistryObserver>& AObserver) override;
    void NotifyObservers(const std::string& AName) override;

    void CommitTrn();
    // Discards what the open transaction holds (used to undo a unit of writes that failed).
    void RollbackTrn();

private:
    enum class Elemento { Ninguno, Llave, Valor };

    int FPadreIdAct = 0;
    std::string FCurrentKey;
    std::string FCurrentPath;
    TbrlDADatabase* FDataBase = nullptr;
    std::unique_ptr<TbrlDAQuery> FibsqlSelect, FibsqlInsert, FibsqlDelete, FibsqlUpdate, FibsqlSubKeys,
        FibsqlSelectAll, FibsqlSelectV;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    std::chrono::milliseconds FIntervaloCommit = kIntervaloCommit;
    std::chrono::steady_clock::time_point FLimiteCommit{};
    bool FUsarCommitAutomatico = true;
    bool FOcultaErrores = false;
    std::vector<std::shared_ptr<IbrlRegistryObserver>> FObservers;

    void IniciaTransaccion();
    void CierraSelects();
    void CierraYConfirma();
    void ErrorLectura(const std::exception& e);
    [[noreturn]] void ErrorEscritura(const std::string& Name, const std::exception& e);
    // Looks Nombre up under the current key; the select stays open on its row.
    Elemento Busca(const std::string& Nombre, int* ElementoId = nullptr);
    // True when Nombre is a value of the current key; a failed look-up is reported and gives false.
    bool BuscaValor(const std::string& Nombre, int* ElementoId = nullptr);
    bool Recorre(const std::vector<std::string>& Partes, size_t Indice, bool CanCreate);
    bool RecorreRuta(const std::string& Key, bool CanCreate);
    // A row without values: a key ("L") or a value ("V") to be filled.
    void InsertaFila(const std::string& Nombre, const char* Tipo);
    void BorraFila(int ElementoId);
    void Escrito(const std::string& Name, bool Guardar);
    void GuardaBlob(const std::string& Name, const std::vector<std::uint8_t>& ADatos);
    void Nombres(std::vector<std::string>& AList, char ATipo);
};

// The process's registries of the payroll library application (the apps server makes
// its own per request). CreaRegistry* makes one when none exists and returns it for
// its owner to keep (null when one exists already); Limpia* forgets it.
extern TbrlRegistry* RegistryConfig;
extern TbrlRegistry* RegistryEmpresa;
// Per-user key prefix of the configuration registry: empty or a key path without a
// trailing backslash.
extern std::string PrefijoRegistroUsuario;
std::unique_ptr<TbrlRegistry> CreaRegistryConfig(TbrlDADatabase* ADatabase);
std::unique_ptr<TbrlRegistry> CreaRegistryEmpresa(TbrlDADatabase* ADatabase);
void LimpiaRegistryConfig();
void LimpiaRegistryEmpresa();

// Text adapter over a registry (not owned): texts stored as ANSI bytes in blob values.
class TbrlRegistryStr : public IbrlRegistry {
public:
    explicit TbrlRegistryStr(TbrlRegistry* ARegistry = nullptr) : FRegistry(ARegistry) {}
    TbrlRegistry* Registry() const { return FRegistry; }
    void SetRegistry(TbrlRegistry* Value) { FRegistry = Value; }

    bool OpenKey(const std::string& Key, bool CanCreate) override;
    void WriteString(const std::string& Name, const std::string& Value, bool Guardar) override;
    std::string ReadString(const std::string& Name) override;
    bool DeleteValue(const std::string& Name) override;

private:
    TbrlRegistry* FRegistry;
};

extern std::shared_ptr<IbrlRegistry> RegistryStrEmpresa;

}  // namespace brl
