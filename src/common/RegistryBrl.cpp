/*
 * Keeps a tree of keys and values in the table REGISTRY, where each row names its parent by
 * PADRE_ID and TIPO is 'L' for a key or 'V' for a value. OpenKey walks a path and moves the
 * current key, and value calls then work by name under it. The queries are built once and share
 * one transaction, which starts on demand and stays open until something commits, so SetDataBase
 * must come first. Failed look-ups are reported and read as absent, while failed writes throw.
 * TbrlRegistryStr stores text through the same object as blob bytes.
 */
#include "common/RegistryBrl.h"

#include <algorithm>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr const char* kClase = "TbrlRegistry";
constexpr const char* kMensajeLectura =
    "Error al tratar de accesar los valores de usuario.\rConsulte a su distribuidor autorizado Brelanto.";

void Lineas(TbrlDAQuery& q, std::initializer_list<const char*> lineas) {
    for (const char* l : lineas) q.SQL().Add(l);
}

std::unique_ptr<TbrlDAQuery> Consulta(std::initializer_list<const char*> lineas) {
    auto q = std::make_unique<TbrlDAQuery>();
    Lineas(*q, lineas);
    return q;
}

// Each component of a path; false when the path is empty or has "\\".
bool Componentes(const std::string& ruta, std::vector<std::string>& partes, bool& absoluta) {
    // "\A\B" gives A and B with absoluta true, and "A\" gives just A, since the loop ends after a
    // trailing separator. A lone "\" succeeds with no components, which Recorre then refuses, so
    // the root cannot be opened or deleted as a key.
    partes.clear();
    if (ruta.empty() || ruta.find("\\\\") != std::string::npos) return false;
    absoluta = ruta.front() == '\\';
    size_t i = absoluta ? 1 : 0;
    while (i < ruta.size()) {
        size_t fin = ruta.find('\\', i);
        if (fin == std::string::npos) fin = ruta.size();
        partes.push_back(ruta.substr(i, fin - i));
        i = fin + 1;
    }
    return true;
}

// The columns that name a row of the insert and update statements.
void Fila(TbrlDAQuery& q, int id, const std::string& nombre, const char* tipo, int padre) {
    // Inserts pass -1 as the id; code that needs the real one reads the row back by parent and
    // name.
    q.ParamByName("ELEMENTO_ID").SetAsInteger(id);
    q.ParamByName("NOMBRE").SetAsString(nombre);
    q.ParamByName("TIPO").SetAsString(tipo);
    q.ParamByName("PADRE_ID").SetAsInteger(padre);
}

std::string BytesComoTexto(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

// These globals do not own their objects. The creating functions below hand ownership to the
// caller, who has to clear the global when the object goes.
TbrlRegistry* RegistryConfig = nullptr;
TbrlRegistry* RegistryEmpresa = nullptr;
std::string PrefijoRegistroUsuario;
std::shared_ptr<IbrlRegistry> RegistryStrEmpresa;

TbrlRegistry::TbrlRegistry()
    : FibsqlSelect(Consulta({"SELECT * FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID) AND (NOMBRE=:NOMBRE)"})),
      FibsqlInsert(Consulta({"INSERT INTO REGISTRY",
                             "(ELEMENTO_ID, NOMBRE, TIPO, PADRE_ID, VALOR, VALOR_BLOB, VALOR_MEMO)",
                             "VALUES (:ELEMENTO_ID, :NOMBRE, :TIPO, :PADRE_ID, :VALOR, :VALOR_BLOB, :VALOR_MEMO)"})),
      FibsqlDelete(Consulta({"DELETE FROM REGISTRY", "WHERE ELEMENTO_ID=:ELEMENTO_ID"})),
      FibsqlUpdate(Consulta({"UPDATE REGISTRY SET",
                             "NOMBRE=:NOMBRE, TIPO=:TIPO, PADRE_ID=:PADRE_ID, VALOR=:VALOR, VALOR_BLOB=:VALOR_BLOB, "
                             "VALOR_MEMO=:VALOR_MEMO",
                             "WHERE ELEMENTO_ID=:ELEMENTO_ID"})),
      FibsqlSubKeys(Consulta({"SELECT COUNT(*) AS NUM_LLAVES FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID) AND (TIPO='L')"})),
      FibsqlSelectAll(Consulta({"SELECT * FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID)"})),
      FibsqlSelectV(Consulta(
          {"SELECT * FROM REGISTRY", "WHERE (PADRE_ID=:PADRE_ID) AND (NOMBRE=:NOMBRE) AND (TIPO='V')"})),
      FTransaction(std::make_unique<TbrlDATransaction>()) {
    FTransaction->SetTPBMode(tpbDefault);
    // With read_committed a later query sees rows that other connections have committed meanwhile,
    // which Recorre relies on when it looks again after a failed insert. With wait, a lock
    // conflict blocks instead of failing at once.
    FTransaction->TRParams() = {"read_committed", "wait"};
}

// Commits writes still pending from calls with Guardar false. Exceptions are reported and stopped
// here, because one leaving a destructor would end the program.
TbrlRegistry::~TbrlRegistry() {
    try {
        CierraSelects();
        if (FTransaction->InTransaction()) FTransaction->Commit();
    } catch (const std::exception& e) {
        ReportaErrorRegistry(std::string("TbrlRegistry: no se pudo confirmar al destruir: ") + e.what());
    }
}

void TbrlRegistry::SetDataBase(TbrlDADatabase* Value) {
    // Uncommitted work belongs to the previous database and is discarded, not saved. Call
    // CommitTrn before switching if it matters.
    if (FTransaction->InTransaction()) FTransaction->Rollback();
    FDataBase = Value;
    for (TbrlDAQuery* q : {FibsqlSelect.get(), FibsqlInsert.get(), FibsqlDelete.get(), FibsqlUpdate.get(),
                           FibsqlSubKeys.get(), FibsqlSelectAll.get(), FibsqlSelectV.get()}) {
        q->SetTransaction(FTransaction.get());
        if (Value) q->SetDatabase(Value);
    }
    if (Value) FTransaction->SetDefaultDatabase(Value);
}

// ---- transaction ----

void TbrlRegistry::IniciaTransaccion() {
    // Call this before opening a cursor, since the overdue commit closes the select queries. Each
    // call moves the deadline forward: with accesses closer together than the interval nothing is
    // committed here, and after a longer pause the next access commits the old transaction and
    // starts another.
    const auto ahora = std::chrono::steady_clock::now();
    // The commit that a timer would have made while the registry sat idle.
    if (FUsarCommitAutomatico && FTransaction->InTransaction() && ahora >= FLimiteCommit) CommitTrn();
    if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
    if (FUsarCommitAutomatico) FLimiteCommit = ahora + FIntervaloCommit;
}

// Only the queries that return rows are listed. Add any new select here, or its cursor would still
// be open when the transaction ends.
void TbrlRegistry::CierraSelects() {
    for (TbrlDAQuery* q : {FibsqlSelect.get(), FibsqlSubKeys.get(), FibsqlSelectAll.get(), FibsqlSelectV.get()})
        q->Close();
}

void TbrlRegistry::CierraYConfirma() {
    CierraSelects();
    if (FTransaction->InTransaction()) FTransaction->Commit();
}

void TbrlRegistry::CommitTrn() { CierraYConfirma(); }

void TbrlRegistry::RollbackTrn() {
    CierraSelects();
    if (FTransaction->InTransaction()) FTransaction->Rollback();
}

void TbrlRegistry::ErrorLectura(const std::exception& e) {
    if (!FOcultaErrores) ReportaErrorRegistry(std::string(kMensajeLectura) + " (" + e.what() + ")");
}

// Always throws, so code after a catch block that calls it runs only when the write succeeded.
void TbrlRegistry::ErrorEscritura(const std::string& Name, const std::exception& e) {
    throw TbrlException("Error al guardar el valor " + Name + " en el registro: " + e.what(), 0, kClase,
                        "Escritura", FCurrentPath + "\\" + Name);
}

// ---- look-ups ----

TbrlRegistry::Elemento TbrlRegistry::Busca(const std::string& Nombre, int* ElementoId) {
    // Looks at the first row with this name under the current key. The query is left open on that
    // row on purpose: ReadString, ReadStream and ReadImage take their columns from it without a
    // second query, so nothing may run another search in between.
    TbrlDAQuery& q = *FibsqlSelect;
    q.Close();
    IniciaTransaccion();
    q.ParamByName("PADRE_ID").SetAsInteger(FPadreIdAct);
    q.ParamByName("NOMBRE").SetAsString(Nombre);
    q.Open();
    if (q.Eof()) return Elemento::Ninguno;
    // Filled in for keys as well as values, so a caller must check the returned kind before using
    // the id.
    if (ElementoId) *ElementoId = q.FieldByName("ELEMENTO_ID").AsInteger();
    std::string tipo = q.FieldByName("TIPO").AsString();
    if (tipo == "L") return Elemento::Llave;
    if (tipo == "V") return Elemento::Valor;
    return Elemento::Ninguno;
}

// For readers: a database error is reported and counts as "not there". Writers call Busca
// directly, so that a failed search cannot pass for a missing value and lead to a second row.
bool TbrlRegistry::BuscaValor(const std::string& Nombre, int* ElementoId) {
    try {
        return Busca(Nombre, ElementoId) == Elemento::Valor;
    } catch (const db::Error& e) {
        ErrorLectura(e);
        return false;
    }
}

// ---- keys ----

void TbrlRegistry::InsertaFila(const std::string& Nombre, const char* Tipo) {
    TbrlDAQuery& q = *FibsqlInsert;
    IniciaTransaccion();
    Fila(q, -1, Nombre, Tipo, FPadreIdAct);
    // WriteString uses this same query, so the value columns are set to null each time and not
    // left with what it last put there.
    q.ParamByName("VALOR").SetNull(db::DataType::String);
    q.ParamByName("VALOR_BLOB").SetNull(db::DataType::Blob);
    q.ParamByName("VALOR_MEMO").SetNull(db::DataType::Memo);
    q.ExecQuery();
}

void TbrlRegistry::BorraFila(int ElementoId) {
    TbrlDAQuery& q = *FibsqlDelete;
    IniciaTransaccion();
    q.ParamByName("ELEMENTO_ID").SetAsInteger(ElementoId);
    q.ExecQuery();
}

// Handles one level and calls itself for the next, moving the current key down so that each search
// runs under the level just found. On failure each level puts back its own position. For "\A\B"
// with only A present and CanCreate true, A is found, B is inserted under A's id, and the commit
// follows B.
bool TbrlRegistry::Recorre(const std::vector<std::string>& Partes, size_t Indice, bool CanCreate) {
    if (Indice >= Partes.size()) return false;
    const std::string& componente = Partes[Indice];
    const bool ultimo = Indice + 1 == Partes.size();
    int id = 0;
    Elemento e;
    try {
        e = Busca(componente, &id);
    } catch (const db::Error& ex) {
        ErrorLectura(ex);
        return false;
    }
    bool insertado = false;
    if (e == Elemento::Ninguno && CanCreate) {
        try {
            InsertaFila(componente, "L");
            // The whole path is in place: one commit for every level inserted.
            if (ultimo) CierraYConfirma();
            // Reached only when the insert, and the commit on the last level, succeeded. A key
            // that another program made leaves this false, so the undo below never deletes it.
            insertado = true;
        } catch (const db::Error& ex) {
            // Another program may have created it: look again.
            ReportaErrorRegistry("TbrlRegistry: no se pudo crear la llave " + componente + ": " + ex.what());
        }
        try {
            // The insert does not return the new id, so the row is searched again. The same search
            // picks up a key created elsewhere when the insert failed.
            e = Busca(componente, &id);
        } catch (const db::Error& ex) {
            ErrorLectura(ex);
            return false;
        }
    }
    // A value of the same name ends the walk too: no key is inserted beside it.
    if (e != Elemento::Llave) return false;
    const int padre = FPadreIdAct;
    const std::string ruta = FCurrentPath;
    FPadreIdAct = id;
    FCurrentPath += "\\" + componente;
    if (ultimo) {
        FCurrentKey = componente;
        return true;
    }
    if (Recorre(Partes, Indice + 1, CanCreate)) return true;
    if (insertado) {
        // The deeper levels failed: take back the level this call made.
        try {
            BorraFila(id);
            CierraYConfirma();
        } catch (const db::Error& ex) {
            ReportaErrorRegistry("TbrlRegistry: no se pudo quitar la llave " + componente + ": " + ex.what());
        }
    }
    FPadreIdAct = padre;
    FCurrentPath = ruta;
    return false;
}

bool TbrlRegistry::RecorreRuta(const std::string& Key, bool CanCreate) {
    std::vector<std::string> partes;
    bool absoluta = false;
    if (!Componentes(Key, partes, absoluta)) return false;
    // The position is saved before an absolute path resets it, because Recorre restores only to
    // where its own walk began. A failed OpenKey therefore leaves the current key as it was.
    const int id = FPadreIdAct;
    const std::string llave = FCurrentKey, ruta = FCurrentPath;
    if (absoluta) {
        // Top-level rows have 0 as their parent.
        FPadreIdAct = 0;
        FCurrentPath.clear();
    }
    if (Recorre(partes, 0, CanCreate)) return true;
    FPadreIdAct = id;
    FCurrentKey = llave;
    FCurrentPath = ruta;
    return false;
}

bool TbrlRegistry::OpenKey(const std::string& Key, bool CanCreate) { return RecorreRuta(Key, CanCreate); }

namespace {

// Restores the current key when a walk that must not move it ends.
struct ConservaActual {
    // The first three members refer to the registry's own fields and the last three are copies
    // taken at construction. Restoring in the destructor covers early returns and exceptions
    // alike.
    int& id;
    std::string& llave;
    std::string& ruta;
    int id0;
    std::string llave0, ruta0;
    ConservaActual(int& i, std::string& l, std::string& r) : id(i), llave(l), ruta(r), id0(i), llave0(l), ruta0(r) {}
    ~ConservaActual() {
        id = id0;
        llave = llave0;
        ruta = ruta0;
    }
};

}  // namespace

bool TbrlRegistry::CreateKey(const std::string& Key) {
    ConservaActual c(FPadreIdAct, FCurrentKey, FCurrentPath);
    return RecorreRuta(Key, true);
}

bool TbrlRegistry::KeyExists(const std::string& Key) {
    ConservaActual c(FPadreIdAct, FCurrentKey, FCurrentPath);
    return RecorreRuta(Key, false);
}

bool TbrlRegistry::DeleteKey(const std::string& Key) {
    ConservaActual c(FPadreIdAct, FCurrentKey, FCurrentPath);
    if (!RecorreRuta(Key, false)) return false;
    try {
        // The walk has moved the current key onto the one to delete, so FPadreIdAct is its id at
        // this point. The guard puts the caller's key back on return.
        BorraFila(FPadreIdAct);
        CierraYConfirma();
        return true;
    } catch (const db::Error& e) {
        ReportaErrorRegistry("TbrlRegistry: no se pudo borrar la llave " + Key + ": " + e.what());
        return false;
    }
}

bool TbrlRegistry::HasSubKeys() {
    try {
        TbrlDAQuery& q = *FibsqlSubKeys;
        q.Close();
        IniciaTransaccion();
        q.ParamByName("PADRE_ID").SetAsInteger(FPadreIdAct);
        q.Open();
        // Read the count before the commit, which closes the query. That commit also makes
        // permanent any earlier write left pending with Guardar false.
        bool hay = q.FieldByName("NUM_LLAVES").AsInteger() > 0;
        CierraYConfirma();
        return hay;
    } catch (const db::Error& e) {
        ErrorLectura(e);
        return false;
    }
}

// ---- values ----

bool TbrlRegistry::ValueExists(const std::string& Name) { return BuscaValor(Name); }

// Gives -1 when the name is missing, belongs to a key or could not be read.
int TbrlRegistry::GetIdName(const std::string& Name) {
    int id = -1;
    return BuscaValor(Name, &id) ? id : -1;
}

std::string TbrlRegistry::ReadString(const std::string& Name, bool EsBlob, bool AsBytes) {
    if (!BuscaValor(Name)) return std::string();
    // EsBlob has to match the flag used when writing: WriteString fills one of the two columns and
    // sets the other to null. A missing value and a stored empty text both come back as an empty
    // string.
    db::Field& campo = FibsqlSelect->FieldByName(EsBlob ? "VALOR_MEMO" : "VALOR");
    if (AsBytes) return LeeCampoCrudo(campo);
    return EsBlob ? LeeCampoAnsi(campo) : campo.AsString();
}

void TbrlRegistry::WriteString(const std::string& Name, const std::string& Value, bool Guardar, bool EsBlob,
                               bool AsBytes) {
    try {
        int id = -1;
        // An existing value is updated in its row and keeps its id. If the name belongs to a key,
        // a separate value row is inserted.
        const bool existe = Busca(Name, &id) == Elemento::Valor;
        TbrlDAQuery& q = existe ? *FibsqlUpdate : *FibsqlInsert;
        Fila(q, existe ? id : -1, Name, "V", FPadreIdAct);
        q.ParamByName("VALOR_BLOB").SetNull(db::DataType::Blob);
        if (EsBlob) {
            q.ParamByName("VALOR").SetNull(db::DataType::String);
            q.ParamByName("VALOR_MEMO").SetAsBlob(AsBytes ? os::RawTextToBytes(Value) : os::Utf8ToAnsi(Value));
        } else {
            if (AsBytes)
                EscribeParamCrudo(q.ParamByName("VALOR"), Value);
            else
                q.ParamByName("VALOR").SetAsString(Value);
            q.ParamByName("VALOR_MEMO").SetNull(db::DataType::Memo);
        }
        IniciaTransaccion();
        q.ExecQuery();
    } catch (const db::Error& e) {
        ErrorEscritura(Name, e);
    }
    Escrito(Name, Guardar);
}

// After a value was written: the observers are told, and with Guardar it is committed.
void TbrlRegistry::Escrito(const std::string& Name, bool Guardar) {
    // Observers are told before the commit but within the same transaction, so the id look-up made
    // for them finds the new row even when Guardar is false.
    NotifyObservers(Name);
    if (!Guardar) return;
    try {
        CierraYConfirma();
    } catch (const db::Error& e) {
        ErrorEscritura(Name, e);
    }
}

void TbrlRegistry::GuardaBlob(const std::string& Name, const std::vector<std::uint8_t>& ADatos) {
    // Read the new row back for its id.
    TbrlDAQuery& v = *FibsqlSelectV;
    // This query filters on TIPO='V', so a key with the same name under the same parent cannot be
    // taken for the new row.
    v.Close();
    IniciaTransaccion();
    v.ParamByName("PADRE_ID").SetAsInteger(FPadreIdAct);
    v.ParamByName("NOMBRE").SetAsString(Name);
    v.Open();
    // Thrown as db::Error so that WriteStream's handler turns it into the usual write exception.
    if (v.Eof()) throw db::Error("el valor " + Name + " no se encontró después de insertarlo");
    const int id = v.FieldByName("ELEMENTO_ID").AsInteger();
    v.Close();
    TbrlDAQuery& q = *FibsqlUpdate;
    Fila(q, id, Name, "V", FPadreIdAct);
    q.ParamByName("VALOR").SetNull(db::DataType::String);
    q.ParamByName("VALOR_MEMO").SetNull(db::DataType::Memo);
    // Empty data is stored as null; ReadStream returns false for either.
    if (ADatos.empty())
        q.ParamByName("VALOR_BLOB").SetNull(db::DataType::Blob);
    else
        q.ParamByName("VALOR_BLOB").SetAsBlob(ADatos);
    q.ExecQuery();
}

void TbrlRegistry::WriteStream(const std::string& Name, const std::vector<std::uint8_t>* AStream, bool Guardar) {
    try {
        int id = -1;
        // The old row is deleted and another inserted, so unlike WriteString this does not keep
        // the value's row, and ids held from before should be looked up again. A null AStream
        // leaves a row without content: ValueExists is true for it, yet ReadStream returns false.
        if (Busca(Name, &id) == Elemento::Valor) BorraFila(id);
        InsertaFila(Name, "V");
        if (AStream) GuardaBlob(Name, *AStream);
    } catch (const db::Error& e) {
        ErrorEscritura(Name, e);
    }
    Escrito(Name, Guardar);
}

// False means missing, unreadable or empty. AStream is cleared first, so old bytes never survive a
// failed read.
bool TbrlRegistry::ReadStream(const std::string& Name, std::vector<std::uint8_t>& AStream) {
    AStream.clear();
    if (!BuscaValor(Name)) return false;
    AStream = FibsqlSelect->FieldByName("VALOR_BLOB").AsBytes();
    return !AStream.empty();
}

void TbrlRegistry::WriteImage(const std::string& Name, const TbrlImagen& AImage, bool Guardar) {
    WriteStream(Name, AImage.Picture.SaveToBytes(), Guardar);
}

bool TbrlRegistry::ReadImage(const std::string& Name, TbrlImagen& AImage) {
    if (!BuscaValor(Name)) return false;
    // A missing value leaves the image untouched, but once the value exists the old picture is
    // cleared even if there turn out to be no bytes.
    AImage.Picture.Clear();
    std::vector<std::uint8_t> datos = FibsqlSelect->FieldByName("VALOR_BLOB").AsBytes();
    if (datos.empty()) return false;
    TbrlJpeg jpeg;
    jpeg.LoadFromBytes(datos);
    // Stretching is switched on when either side is too small and is never switched off here. A
    // 100 by 80 image given a picture 120 wide and 60 high stretches, because 100 < 120. The sizes
    // are read before the picture is moved away.
    if (AImage.Height < jpeg.Height() || AImage.Width < jpeg.Width()) AImage.Stretch = true;
    AImage.Picture = std::move(jpeg);
    return true;
}

bool TbrlRegistry::DeleteValue(const std::string& Name) {
    int id = -1;
    if (!BuscaValor(Name, &id)) return false;
    try {
        BorraFila(id);
        CierraYConfirma();
        return true;
    } catch (const db::Error& e) {
        ReportaErrorRegistry("TbrlRegistry: no se pudo borrar el valor " + Name + ": " + e.what());
        // Ends the transaction after a failed delete as well, committing whatever was pending
        // before it. A second error is dropped, as the first was already reported.
        try {
            CierraYConfirma();
        } catch (const db::Error&) {
        }
        return false;
    }
}

void TbrlRegistry::Nombres(std::vector<std::string>& AList, char ATipo) {
    AList.clear();
    try {
        // Closes the query left from an earlier listing before its parameter changes, and commits
        // pending writes as a side effect.
        CierraYConfirma();
        TbrlDAQuery& q = *FibsqlSelectAll;
        IniciaTransaccion();
        q.ParamByName("PADRE_ID").SetAsInteger(FPadreIdAct);
        q.Open();
        // The query returns keys and values together, so they are told apart here. It has no ORDER
        // BY, so callers should not count on an order. If reading fails midway, the names gathered
        // so far stay in the list.
        for (; !q.Eof(); q.Next())
            if (q.FieldByName("TIPO").AsString() == std::string(1, ATipo))
                AList.push_back(q.FieldByName("NOMBRE").AsString());
        CierraYConfirma();
    } catch (const db::Error& e) {
        ErrorLectura(e);
    }
}

void TbrlRegistry::GetKeyNames(std::vector<std::string>& AList) { Nombres(AList, 'L'); }

void TbrlRegistry::GetValueNames(std::vector<std::string>& AList) { Nombres(AList, 'V'); }

// ---- observers ----

void TbrlRegistry::RegisterObserver(const std::shared_ptr<IbrlRegistryObserver>& AObserver) {
    FObservers.push_back(AObserver);
}

void TbrlRegistry::RemoveObserver(const std::shared_ptr<IbrlRegistryObserver>& AObserver) {
    // Removes one registration: an observer registered twice still gets one call per change.
    // Unknown observers are ignored.
    auto it = std::find(FObservers.begin(), FObservers.end(), AObserver);
    if (it != FObservers.end()) FObservers.erase(it);
}

void TbrlRegistry::NotifyObservers(const std::string& AName) {
    // A copy: an observer may register or remove observers.
    std::vector<std::shared_ptr<IbrlRegistryObserver>> observadores = FObservers;
    // An observer removed during this round is still called, since the copy keeps it alive and
    // listed. Null entries are skipped.
    for (const auto& o : observadores)
        if (o) o->RegistryChanged(FCurrentPath, AName, GetIdName(AName));
}

// ---- globals ----

namespace {

std::unique_ptr<TbrlRegistry> Crea(TbrlRegistry*& global, TbrlDADatabase* db) {
    // A null result means the global is already set; the existing object stays with its owner. The
    // global is assigned last, so it remains null if SetDataBase throws.
    if (global) return nullptr;
    auto r = std::make_unique<TbrlRegistry>();
    r->SetDataBase(db);
    global = r.get();
    return r;
}

}  // namespace

std::unique_ptr<TbrlRegistry> CreaRegistryConfig(TbrlDADatabase* ADatabase) { return Crea(RegistryConfig, ADatabase); }
std::unique_ptr<TbrlRegistry> CreaRegistryEmpresa(TbrlDADatabase* ADatabase) {
    return Crea(RegistryEmpresa, ADatabase);
}
// Clears only the pointer and destroys nothing. It must be called when the owner releases the
// object, or the global would dangle and Crea would keep returning null.
void LimpiaRegistryConfig() { RegistryConfig = nullptr; }
void LimpiaRegistryEmpresa() { RegistryEmpresa = nullptr; }

// ---- TbrlRegistryStr ----

namespace {

TbrlRegistry& Asignado(TbrlRegistry* r) {
    if (!r)
        throw TbrlException("Error en TbrlRegistryStr: no está asignado el TbrlRegistry.", 0, "TbrlRegistryStr",
                            "Registry", "");
    return *r;
}

}  // namespace

bool TbrlRegistryStr::OpenKey(const std::string& Key, bool CanCreate) { return Asignado(FRegistry).OpenKey(Key, CanCreate); }

// The text is converted to ANSI and stored in VALOR_BLOB, a column that TbrlRegistry::ReadString
// does not read. Values written here must be read back through this class or ReadStream.
void TbrlRegistryStr::WriteString(const std::string& Name, const std::string& Value, bool Guardar) {
    std::string ansi = os::Utf8ToAnsi(Value);
    Asignado(FRegistry).WriteStream(Name, std::vector<std::uint8_t>(ansi.begin(), ansi.end()), Guardar);
}

std::string TbrlRegistryStr::ReadString(const std::string& Name) {
    std::vector<std::uint8_t> datos;
    if (!Asignado(FRegistry).ReadStream(Name, datos)) return std::string();
    return os::AnsiToUtf8(BytesComoTexto(datos));
}

bool TbrlRegistryStr::DeleteValue(const std::string& Name) { return Asignado(FRegistry).DeleteValue(Name); }

}  // namespace brl
