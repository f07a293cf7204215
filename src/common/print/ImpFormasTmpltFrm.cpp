/*
 * Prints or previews a stored form layout for one document or for a selection of rows, and marks
 * the printed documents as issued. ShowReporte filters the selection and opens the window; both
 * buttons then go through AlistaImpresion, which loads the layout, and Imprime. Imprime writes the
 * document ids to BOOKMARKS_REPORTES under a report id, locks the documents that need marking and
 * runs the layout filtered by that id. PrintingComplete sets FORMA_EMITIDA within the transaction
 * that holds the locks, so it must run before FinImpresion, which rolls back what is left and
 * deletes the bookmarks.
 */
#include "common/print/ImpFormasTmpltFrm.h"

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/SemaforoBrl.h"
#include "common/UtilBrl.h"
#include "common/print/BrlPrintPreviewFrm.h"
#include "common/print/DesglMonBrl.h"
#include "common/print/ImpresoraTmpltVentana.h"
#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/db/Error.h"
#include "platform/report/Layout.h"
#include "platform/report/Repository.h"

namespace brl {

// Key of the current bookmarks. Zero makes RegistraDoctosReporte ask for a new number; otherwise
// later runs reuse the same one.
int ReporteIdActual = 0;
bool HayPlantillaFormas = false;
bool ImpresoEnVistaPrevia = false;

namespace {

// Not owned. FormShow points it at the form's calculation dataset, and the form's destructor
// clears it if it still points there.
TbrlDADataset* gDatasetQuery = nullptr;

const char* kYaNoExiste =
    "El diseño de la forma ya no existe.\r\nCambie a otra forma o diseñe una por medio del \"Reporteador\".";

// The transaction is returned unstarted, so the caller decides when its view of the data begins.
std::unique_ptr<TbrlDATransaction> NuevaTransaccion(TbrlDADatabase& db, std::vector<std::string> lineas) {
    auto t = std::make_unique<TbrlDATransaction>();
    t->SetDefaultDatabase(&db);
    t->TRParams() = std::move(lineas);
    return t;
}

std::unique_ptr<TbrlDAQuery> NuevaSentencia(TbrlDATransaction& t, const std::string& sql) {
    auto q = std::make_unique<TbrlDAQuery>();
    q->SetTransaction(&t);
    q->SQL().SetText(sql);
    return q;
}

// Rolls back uncommitted changes and releases their row locks. An inactive transaction is left
// alone, so exit paths can call this without knowing how far the work got.
void Termina(TbrlDATransaction& t) {
    if (t.Active()) t.Rollback();
}

}  // namespace

TbrlDADataset* DatasetQueryBrl() { return gDatasetQuery; }
void SetDatasetQueryBrl(TbrlDADataset* Dataset) { gDatasetQuery = Dataset; }

TImpFormasTmpltForm::TImpFormasTmpltForm(TbrlDADatabase& company, TbrlDATransaction& brelanto, TbrlDADatabase& config,
                                         std::string tablaEje, std::string campoEje, std::string nombreReporte)
    : FCompany(company), trnsBrelanto(brelanto), FConfig(config), FTablaEje(std::move(tablaEje)), FCampoEje(std::move(campoEje)) {
    NombreReporte = std::move(nombreReporte);
    ReporteIdActual = 0;
    EsOtroReporte = true;
    EsForma = true;
    VariablesImpresionGlobal().VIDeviceElegido = 0;
    trnsConfig = NuevaTransaccion(FConfig, {"concurrency", "nowait"});
    trnsConfig->StartTransaction();
    // A second connection to the company database for the bookmarks.
    dtbsBrelanto = std::make_unique<TbrlDADatabase>();
    // Bookmarks written through this connection are committed independently of the work open in
    // trnsBrelanto.
    dtbsBrelanto->SetDatabase(FCompany.Database());
    dtbsBrelanto->Params() = FCompany.Params();
    dtbsBrelanto->Options().Charset = "ISO8859_1";
    trnsBrelantoDB = NuevaTransaccion(*dtbsBrelanto, {"read_committed", "rec_version", "nowait"});
    trnsDoctos = NuevaTransaccion(FCompany, {"read_committed", "nowait"});
    trnsCtasBan = NuevaTransaccion(FCompany, {"read_committed", "rec_version", "nowait"});
    HayPlantillaFormas = true;
    // Table and column names cannot be bound as SQL parameters, so they are joined into the text,
    // while the document id is bound.
    ibsqlDoctosUpdate = NuevaSentencia(
        *trnsDoctos, "update " + FTablaEje + " set FORMA_EMITIDA = 'S'\nwhere " + FCampoEje + " = :DOCTO_ID");
    // Assigning the column to itself changes no data but takes the row lock, held until trnsDoctos
    // ends. With "nowait", a row locked by someone else fails at once instead of blocking the
    // window.
    ibsqlDoctosLock = NuevaSentencia(
        *trnsDoctos, "update " + FTablaEje + " set FORMA_EMITIDA = FORMA_EMITIDA\nwhere " + FCampoEje + " = :DOCTO_ID");
    ibsqlDoctosId = NuevaSentencia(*trnsDoctos, "select * from " + FTablaEje + "\nwhere " + FCampoEje + " = :DOCTO_ID");
    FDesglMon = std::make_unique<TbrlDesglMon>();
    // The transaction goes first because loading the default table runs queries. One level is
    // enough for a single breakdown at a time, which leaves level 0 as the valid index.
    FDesglMon->SetTransaction(&trnsBrelanto);
    FDesglMon->SetTablaNoId(0);
    FDesglMon->SetNumNiveles(1);
    SetDesglMonReportes(FDesglMon.get());
    ibQueryCalculos = std::make_unique<TbrlDADataset>();
    ibQueryCalculos->SetDatabase(&FCompany);
    ibQueryCalculos->SetTransaction(&trnsBrelanto);
}

// Exceptions are swallowed because one leaving a destructor would end the program. Document
// changes not yet committed are rolled back, which also frees their locks.
TImpFormasTmpltForm::~TImpFormasTmpltForm() {
    if (gDatasetQuery == ibQueryCalculos.get()) gDatasetQuery = nullptr;
    try {
        ibQueryCalculos->Close();
        if (ibsqlDoctosId) ibsqlDoctosId->Close();
        if (ibsqlDoctosCurrent) ibsqlDoctosCurrent->Close();
        if (trnsConfig->Active()) trnsConfig->Commit();
        if (trnsBrelantoDB->Active()) trnsBrelantoDB->Commit();
        Termina(*trnsDoctos);
        dtbsBrelanto->Close();
    } catch (...) {
    }
    LiberaCuentaBancaria();
    HayPlantillaFormas = false;
    ImpresoEnVistaPrevia = false;
}

// The query must return the key column and FORMA_EMITIDA, and its parameters must be named after
// columns of the selected row. Empty text removes it, and LocalizarDocto then searches by id.
void TImpFormasTmpltForm::SetSqlDoctosCurrent(const std::string& sql) {
    ibsqlDoctosCurrent = sql.empty() ? nullptr : NuevaSentencia(*trnsDoctos, sql);
}

// Ends the running transaction because the new parameters apply from the next start. A positive
// number of seconds waits that long for another user's lock; zero or less fails at once.
void TImpFormasTmpltForm::SetEsperaBloqueoDoctos(int ASegundos) {
    Termina(*trnsDoctos);
    if (ASegundos > 0)
        trnsDoctos->TRParams() = {"read_committed", "no_rec_version", "wait", "lock_timeout=" + std::to_string(ASegundos)};
    else
        trnsDoctos->TRParams() = {"read_committed", "nowait"};
}

// While sending, the message becomes an exception, so the statements after a call to this do not
// run. State that must survive the error has to be set before the call.
void TImpFormasTmpltForm::MuestraError(const std::string& mensaje) {
    if (FEsEnvio) throw TbrlException(mensaje, 0, "");
    MensajeError(nullptr, mensaje);
}

// Builds the phrases used in error messages with the right gender: a masculine "cheque" gives "Un
// cheque", "este cheque" and the ending 'o' for "seleccionado". It has to run before
// ReportaErrorDocto or AvisaEliminado composes a message.
void TImpFormasTmpltForm::MensajesElemento() {
    FUnElem = (FNaturalezaMasc ? "Un " : "Una ") + FNombreElemMsg;
    FEsteElem = (FNaturalezaMasc ? "este " : "esta ") + FNombreElemMsg;
    FElElem = (FNaturalezaMasc ? "El " : "La ") + FNombreElemMsg;
    FNatChar = FNaturalezaMasc ? 'o' : 'a';
}

// Lists the layouts in the "Formas" folder that hangs from the system's own top folder. It returns
// false when the folder is missing or holds no layouts, and FFolderAbierto becomes true only with
// at least one form to choose.
bool TImpFormasTmpltForm::Inicializar() {
    if (!trnsConfig->Active()) trnsConfig->StartTransaction();
    auto folder = NuevaSentencia(*trnsConfig,
                                 "select FOLDER_ID\nfrom RB_FOLDER\nwhere (NAME='Formas') and\n  (PARENT_ID \n"
                                 "    in (select FOLDER_ID\n          from RB_FOLDER\n"
                                 "          where (NAME=:NAME) and (PARENT_ID=0)\n        )\n  )");
    folder->ParamByName("NAME").SetValue(db::Value(NombreSistema()));
    folder->Open();
    // Reset before the result is examined, so a failed search does not leave the former list
    // selectable.
    FFolderAbierto = false;
    FFormas.clear();
    FFormaActual = -1;
    if (folder->Eof()) return false;
    int folderId = folder->FieldByName("FOLDER_ID").AsInteger();
    auto items = NuevaSentencia(*trnsConfig,
                                "select * from RB_ITEM\nwhere (FOLDER_ID=:FOLDER_ID) and (ITEM_TYPE=1)\norder by NAME");
    items->ParamByName("FOLDER_ID").SetValue(db::Value(folderId));
    items->Open();
    for (; !items->Eof(); items->Next())
        FFormas.push_back({items->FieldByName("ITEM_ID").AsInteger(), items->FieldByName("NAME").AsString()});
    if (FFormas.empty()) return false;
    FFolderAbierto = true;
    FFormaActual = 0;
    return true;
}

// The key of the current company wins and supplies all four options. The user's general key is the
// fallback and supplies just the form name. When neither serves, the fields keep their values and
// the result is false.
bool TImpFormasTmpltForm::CargaOpcionesForma(const std::string& nombre) {
    TbrlRegistry r;
    r.SetDataBase(&FConfig);
    std::string empresa = PrefijoRegistroUsuario + "\\Empresa " + ValoresProceso().EmpresaId + "\\" + nombre;
    if (r.OpenKey(empresa, false)) {
        edtForma = r.ReadString("Nombre de la forma");
        edtCopiesAux = NormalizaCopias(r.ReadString("Número de copias"));
        // Any text other than "0" counts as yes.
        cbxIntercalarAux = r.ReadString("Intercalar") != "0";
        chbxEnviarXCorreo = r.ReadString("EnviarDespuesImp") != "0";
        return true;
    }
    if (r.OpenKey(PrefijoRegistroUsuario + "\\" + nombre, false) && r.ValueExists("Nombre de la forma")) {
        edtForma = r.ReadString("Nombre de la forma");
        return true;
    }
    return false;
}

void TImpFormasTmpltForm::SalvaOpcionesForma(const std::string& nombre) {
    TbrlRegistry r;
    r.SetDataBase(&FConfig);
    if (!r.OpenKey(PrefijoRegistroUsuario + "\\Empresa " + ValoresProceso().EmpresaId + "\\" + nombre, true)) return;
    r.WriteString(EsImpresionCheques() ? "Nombre de la forma cheque" : "Nombre de la forma", edtForma, true);
    r.WriteString("Número de copias", edtCopiesAux, true);
    r.WriteString("Intercalar", cbxIntercalarAux ? "1" : "0", true);
    r.WriteString("EnviarDespuesImp", chbxEnviarXCorreo ? "1" : "0", true);
}

// A row without the key column gives 0 instead of failing.
int TImpFormasTmpltForm::IdDeFila(const TbrlSeleccionVisor::Fila& fila) const {
    auto it = fila.find(FCampoEje);
    return it == fila.end() ? 0 : it->second.ToInt32();
}

// Turns a database error into a message for the user. A lock conflict gets its own wording and
// sets FHuboBloqueo, which tells a busy document from other failures.
void TImpFormasTmpltForm::ReportaErrorDocto(const std::exception& e) {
    int n = NumeroErrorIBC(e);
    std::string c(1, FNatChar);
    std::string msg;
    FHuboBloqueo = EsErrorBloqueo(n);
    if (FHuboBloqueo)
        msg = FUnElem + " seleccionad" + c + " está siendo modificad" + c + " por otro usuario.";
    else if (n == 335544517)
        msg = "No es posible modificar " + FEsteElem + ".\r\n" + e.what();
    else
        msg = "No es posible modificar " + FEsteElem + ".\r\nError #" + std::to_string(n) + ".\r\n" + e.what();
    // Set before the message because MuestraError may throw.
    FHuboError = true;
    MuestraError(msg);
}

// Finds the document and leaves its id and issued state in FDoctoIdAux and FFormaEmitidaAux. With
// a selection and a custom query, the first row of FVisor supplies the parameters; if that finds
// nothing, the search goes by id. False can mean a missing row or a database error already
// reported, and FHuboError tells them apart.
bool TImpFormasTmpltForm::LocalizarDocto(bool soloId) {
    try {
        if (!soloId && ibsqlDoctosCurrent && FVisor) {
            const auto& fila = FVisor->Filas.at(0);
            ibsqlDoctosCurrent->Close();
            db::Params& ps = ibsqlDoctosCurrent->GetParams();
            for (std::size_t i = 0; i < ps.Count(); ++i) {
                auto it = fila.find(ps[i].Name());
                // Parameters are matched to row columns by name, and one without a matching column
                // is bound as null.
                ps[i].SetValue(it == fila.end() ? db::Value() : it->second);
            }
            ibsqlDoctosCurrent->Open();
            if (!ibsqlDoctosCurrent->Eof()) {
                FDoctoIdAux = ibsqlDoctosCurrent->FieldByName(FCampoEje).AsInteger();
                FFormaEmitidaAux = ibsqlDoctosCurrent->FieldByName("FORMA_EMITIDA").AsString();
                return LeeDatosCheque(*ibsqlDoctosCurrent);
            }
        }
        ibsqlDoctosId->Close();
        // FDoctoId is the document the window was opened for; FDoctoIdAux is the one LocalizaFila
        // took from the row being checked.
        ibsqlDoctosId->ParamByName("DOCTO_ID").SetValue(db::Value(soloId || !FVisor ? FDoctoId : FDoctoIdAux));
        ibsqlDoctosId->Open();
        if (ibsqlDoctosId->Eof()) return false;
        FDoctoIdAux = ibsqlDoctosId->FieldByName(FCampoEje).AsInteger();
        FFormaEmitidaAux = ibsqlDoctosId->FieldByName("FORMA_EMITIDA").AsString();
        return LeeDatosCheque(*ibsqlDoctosId);
    } catch (const db::DatabaseError& e) {
        ReportaErrorDocto(e);
        return false;
    }
}

// Returns 0 when nothing can be printed, otherwise the result of the modal window. Outside sending
// and reprinting, it first removes already issued documents from the caller's own selection,
// unless FNoValidarReimpresion keeps them.
int TImpFormasTmpltForm::ShowReporte(TbrlSeleccionVisor* visor, int id) {
    FVisor = visor;
    FDoctoId = id;
    CargaOpcionesForma(FNombreElemento);
    if (FFolderAbierto && FFormaActual >= 0) {
        // Starts at the first form, so a remembered form that has since been deleted or renamed
        // still leaves a valid choice.
        FFormaActual = 0;
        for (std::size_t i = 0; i < FFormas.size(); ++i)
            if (FFormas[i].Name == edtForma) FFormaActual = static_cast<int>(i);
    }
    if (!FEsEnvio && Caption.find("Reimprimir") == std::string::npos && visor) {
        MensajesElemento();
        if (!trnsDoctos->Active()) trnsDoctos->StartTransaction();
        // The index advances only when a row is kept, since erasing moves the next row into its
        // place. For states N, S, N it keeps 0, erases 1, then finds the third row at 1 and keeps
        // it.
        for (std::size_t i = 0; i < visor->Filas.size();) {
            if (!LocalizaFila(visor->Filas[i])) {
                AvisaEliminado(FUnElem);
                return 0;
            }
            if (FFormaEmitidaAux != "S" || FNoValidarReimpresion)
                ++i;
            else
                visor->Filas.erase(visor->Filas.begin() + static_cast<long>(i));
        }
        if (visor->Filas.empty()) {
            Termina(*trnsDoctos);
            MuestraError(
                "No se seleccionaron documentos no emitidos.\r\nCorrija la selección o utilice el comando "
                "\"Reimprimir\" según corresponda.");
            return 0;
        }
    }
    if (!trnsBrelanto.Active()) trnsBrelanto.StartTransaction();
    FormShow();
    return MuestraModal();
}

void TImpFormasTmpltForm::FormShow() { gDatasetQuery = ibQueryCalculos.get(); }

// The result tells DefineReporte whether to go on without the parameter; false stops it.
bool TImpFormasTmpltForm::FaltaParametroReporteId() {
    MuestraError(
        "El diseño de la forma no contiene el parámetro Reporte_id.\r\nIncluya en la forma este parámetro por medio "
        "del \"Reporteador\" de acuerdo al procedimiento preestablecido.");
    return false;
}

// Loads the chosen layout and collects the fields that will filter it. An empty form name succeeds
// with no layout, and Imprime then stops before rendering.
bool TImpFormasTmpltForm::DefineReporte() {
    FNombreForma = edtForma;
    EnviarEmailDespuesDeImprimir = chbxEnviarXCorreoVisible && chbxEnviarXCorreo;
    // A "concurrency" transaction reads the database as it was when it started, so it is restarted
    // to see layouts saved while the window was open.
    if (trnsConfig->Active()) trnsConfig->Commit();
    trnsConfig->StartTransaction();
    FReporte.reset();
    if (!FFolderAbierto && !Inicializar()) {
        MuestraError(kYaNoExiste);
        return false;
    }
    if (FNombreForma.empty()) return true;
    int folderId = -1;
    try {
        // The list may be older than the restarted transaction, so the item is looked up again by
        // id to confirm that it exists and to get its present folder.
        auto q = NuevaSentencia(*trnsConfig, "select FOLDER_ID from RB_ITEM where ITEM_ID = :ITEM_ID");
        for (const auto& f : FFormas)
            if (f.Name == FNombreForma) {
                q->ParamByName("ITEM_ID").SetValue(db::Value(f.ItemId));
                q->Open();
                if (!q->Eof()) folderId = q->FieldByName("FOLDER_ID").AsInteger();
                break;
            }
        // Thrown to reach the handler below, so a missing item and a failed load end alike. The
        // handler appends the text of a ReportError only if it differs from the base message,
        // which avoids showing that message twice.
        if (folderId < 0) throw report::ReportError(kYaNoExiste);
        FReporte = report::LoadStoredLayout(*trnsConfig, FNombreForma, folderId);
    } catch (const std::exception& e) {
        MuestraError(std::string(kYaNoExiste) + (dynamic_cast<const report::ReportError*>(&e) &&
                                                         std::string(e.what()) != kYaNoExiste
                                                     ? std::string("\r\n") + e.what()
                                                     : ""));
        return false;
    }
    FListaSearchFields.clear();
    std::vector<std::string> datos;
    Separa(FNombreFuenteDatos, ";", datos);
    for (std::size_t i = 0; i < datos.size(); ++i) {
        const report::PipelineDef* p = FReporte->FindPipeline(datos[i]);
        bool found = false;
        if (p)
            for (const auto& sf : p->searchFields)
                if (sf.name == "Reporte_id") found = true;
        if (!found) {
            // The first data source must have the Reporte_id field; later ones may lack it and are
            // skipped. With sources "A;B" where only A has it, the list holds just "A.Reporte_id".
            if (i == 0 && !FaltaParametroReporteId()) return false;
            continue;
        }
        FListaSearchFields.push_back(datos[i] + ".Reporte_id");
    }
    return true;
}

int TImpFormasTmpltForm::NuevoReporteId() {
    if (!dtbsBrelanto->Connected()) dtbsBrelanto->Open();
    // Its own transaction, committed whether or not the call failed.
    auto t = NuevaTransaccion(*dtbsBrelanto, {"read_committed", "rec_version", "nowait"});
    t->StartTransaction();
    db::Value id;
    // The error text is kept so that the transaction can end before the exception is raised. A
    // null or zero number is treated as a failure too.
    std::string falla;
    try {
        auto sp = NuevaSentencia(*t, "EXECUTE PROCEDURE GET_REPORTE_ID");
        sp->Execute();
        if (sp->Active() && !sp->IsEmpty()) id = sp->Fields(0).AsVariant();
        sp->Close();
    } catch (const db::DatabaseError& e) {
        falla = e.what();
    }
    if (t->Active()) t->Commit();
    // Without a number of its own the print would share its bookmarks with every other
    // print that lacks one, and each would read the other's documents.
    const int n = falla.empty() && !id.IsNull() ? id.ToInt32() : 0;
    if (n == 0)
        throw TbrlException("No se pudo obtener el número de reporte." + (falla.empty() ? "" : "\r\n" + falla), 0,
                            "TImpFormasTmpltForm", "RegistraDoctosReporte", "");
    return n;
}

// Stores the ids to print where the layout can join to them. The order matters: the bookmarks are
// committed on their own connection first, and trnsBrelanto is started afresh afterwards, so it
// sees them even if it reads a snapshot taken at its start.
void TImpFormasTmpltForm::RegistraDoctosReporte() {
    if (ReporteIdActual == 0) ReporteIdActual = NuevoReporteId();
    if (trnsBrelanto.Active()) trnsBrelanto.Commit();
    Termina(*trnsBrelantoDB);
    if (!dtbsBrelanto->Connected()) dtbsBrelanto->Open();
    trnsBrelantoDB->StartTransaction();
    trnsBrelanto.StartTransaction();
    auto ins = NuevaSentencia(*trnsBrelantoDB,
                              "INSERT INTO BOOKMARKS_REPORTES\n(REPORTE_ID, OBJETO_ID)  \nVALUES \n(:REPORTE_ID, :OBJETO_ID)");
    auto inserta = [&](int objeto) {
        ins->ParamByName("REPORTE_ID").SetValue(db::Value(ReporteIdActual));
        ins->ParamByName("OBJETO_ID").SetValue(db::Value(objeto));
        ins->Execute();
    };
    // Sending handles one document at a time, so a selection is ignored there and FDoctoId is
    // registered alone.
    if (!FVisor || FEsEnvio)
        inserta(FDoctoId);
    else
        for (const auto& f : FVisor->Filas) inserta(IdDeFila(f));
    // Makes the rows visible to the other connection while keeping this transaction active; the
    // next run or the destructor ends it.
    trnsBrelantoDB->CommitRetaining();
    trnsBrelanto.Commit();
    trnsBrelanto.StartTransaction();
}

void TImpFormasTmpltForm::PrepararReporte() { RegistraDoctosReporte(); }

// Takes the row lock through ibsqlDoctosLock. A failure rolls back trnsDoctos, which also releases
// the rows locked earlier in the same selection, so no partial set of locks remains.
bool TImpFormasTmpltForm::BloqueaDocto(int id) {
    try {
        ibsqlDoctosLock->ParamByName("DOCTO_ID").SetValue(db::Value(id));
        ibsqlDoctosLock->Execute();
        return true;
    } catch (const db::DatabaseError& e) {
        Termina(*trnsDoctos);
        ReportaErrorDocto(e);
        return false;
    }
}

// LocalizarDocto looks only at the first row of FVisor, so the row is wrapped in a selection of
// its own for the call. FDoctoIdAux is set beforehand because the search by id reads it.
bool TImpFormasTmpltForm::LocalizaFila(const TbrlSeleccionVisor::Fila& fila) {
    TbrlSeleccionVisor una;
    una.Filas.push_back(fila);
    TbrlSeleccionVisor* guarda = FVisor;
    FVisor = &una;
    FDoctoIdAux = IdDeFila(fila);
    bool ok = LocalizarDocto(false);
    FVisor = guarda;
    return ok;
}

// A false result from LocalizarDocto may follow an error the user has already seen, so the message
// is shown only if none was reported. The transaction ends first because MuestraError may throw.
void TImpFormasTmpltForm::AvisaEliminado(const std::string& elemento) {
    Termina(*trnsDoctos);
    std::string c(1, FNatChar);
    if (!FHuboError) MuestraError(elemento + " seleccionad" + c + " acaba de ser eliminad" + c + " por otro usuario.");
    FHuboError = true;
}

// Starts a clean preparation: flags cleared, message texts built and a fresh trnsDoctos that will
// hold the locks. False means that documents are not to be marked, so the callers skip the
// locking.
bool TImpFormasTmpltForm::IniciaPreparacion() {
    FMarcar = false;
    if (!FMarcarDoctos) return false;
    MensajesElemento();
    FHuboError = false;
    FHuboBloqueo = false;
    Termina(*trnsDoctos);
    trnsDoctos->StartTransaction();
    return true;
}

// Checks and locks the selection before printing. False stops the print, while true with FMarcar
// unset lets it go on without marking.
bool TImpFormasTmpltForm::PreparaDoctosVisor() {
    FMarcar = false;
    if (!FMarcarDoctos) return true;
    if (!NumeraCheques()) return false;
    if (!IniciaPreparacion()) return true;
    for (const auto& f : FVisor->Filas) {
        if (!LocalizaFila(f)) {
            AvisaEliminado(FUnElem);
            return false;
        }
        // FMarcar applies to the whole selection and stays on once set. For states S, N, S the
        // second row turns it on, and the second and third rows are locked. A reprint that
        // reassigns cheque numbers turns it on whatever the state.
        if (!FMarcar) {
            auto it = f.find("FORMA_EMITIDA");
            std::string emitida = it == f.end() ? FFormaEmitidaAux : it->second.ToString();
            FMarcar = emitida == "N" || (FEsReimprimir && FReasignarCheques && EsImpresionCheques());
        }
        if (FMarcar && !BloqueaDocto(FDoctoIdAux)) return false;
    }
    return true;
}

// Single-document counterpart of PreparaDoctosVisor, searching by FDoctoId.
bool TImpFormasTmpltForm::PreparaDocto() {
    if (!IniciaPreparacion()) return true;
    if (!LocalizarDocto(true)) {
        AvisaEliminado(FElElem);
        return false;
    }
    if (EsImpresionCheques()) {
        if (!NumeraCheques()) return false;
        // After the cheque is numbered, the document is read again in a new transaction, so the
        // marking decision and the lock rest on its state after that step.
        Termina(*trnsDoctos);
        trnsDoctos->StartTransaction();
        if (!LocalizarDocto(true)) {
            AvisaEliminado(FElElem);
            return false;
        }
    }
    FMarcar = FFormaEmitidaAux == "N" || (FEsReimprimir && FReasignarCheques && EsImpresionCheques());
    return !FMarcar || BloqueaDocto(FDoctoId);
}

// Marks the documents if the output went to device 0; other devices leave them as they were. The
// updates share one commit, so either the whole selection is marked or none of it. CompletaCheques
// follows the commit, so it does not run when marking fails.
void TImpFormasTmpltForm::PrintingComplete() {
    FMarcar = FMarcar && VariablesImpresionGlobal().VIDeviceElegido == 0;
    if (FMarcarDoctos && FMarcar) {
        try {
            if (FVisor) {
                for (const auto& f : FVisor->Filas) {
                    ibsqlDoctosUpdate->ParamByName("DOCTO_ID").SetValue(db::Value(IdDeFila(f)));
                    ibsqlDoctosUpdate->Execute();
                }
            } else {
                ibsqlDoctosUpdate->ParamByName("DOCTO_ID").SetValue(db::Value(FDoctoId));
                ibsqlDoctosUpdate->Execute();
            }
            trnsDoctos->Commit();
            CompletaCheques();
        } catch (const db::DatabaseError& e) {
            Termina(*trnsDoctos);
            ReportaErrorDocto(e);
        }
    }
    Termina(*trnsDoctos);
}

// Cleans up after a run, whether it ended well or not. Each step catches its own exceptions, so a
// failure in one does not keep the others from running. It can run twice for the same print, as
// ImprimirDirecto does.
void TImpFormasTmpltForm::FinImpresion() {
    try {
        DeshaceCheques();
    } catch (const std::exception&) {
    }
    // The purge never fails a print. This run's rows go in a statement of their own,
    // which no other run's lock on stale rows can meet; rows it could not remove must not
    // ride in the next document, which then takes a new report id.
    auto purga = [this](const std::string& sql, bool propias) {
        if (!dtbsBrelanto->Connected()) dtbsBrelanto->Open();
        auto t = NuevaTransaccion(*dtbsBrelanto, {"read_committed", "rec_version", "nowait"});
        auto del = NuevaSentencia(*t, sql);
        // The purge of stale rows has no such parameter to bind.
        if (propias) del->ParamByName("REPORTE_ID").SetValue(db::Value(ReporteIdActual));
        del->Execute();
        if (t->Active()) t->Commit();
    };
    try {
        purga("DELETE FROM BOOKMARKS_REPORTES \nWHERE REPORTE_ID=:REPORTE_ID", true);
    } catch (const std::exception&) {
        ReporteIdActual = 0;
    }
    // The date must be more than two days back: a row dated the 10th is removed from the 13th on,
    // because the 10th plus 2 is then before today.
    try {
        // Stale rows of every user: another run may be purging them at this moment.
        purga("DELETE FROM BOOKMARKS_REPORTES \nWHERE (FECHA+2)<'TODAY'", false);
    } catch (const std::exception&) {
    }
    // A successful print has already committed its marks in PrintingComplete, so this rollback
    // drops only unfinished work and the remaining locks.
    for (TbrlDATransaction* t : {&trnsBrelanto, trnsCtasBan.get(), trnsDoctos.get()}) {
        try {
            Termina(*t);
        } catch (const std::exception&) {
        }
    }
}

// Readies a print or a preview. The selected name has to reach edtForma before DefineReporte,
// which takes the form from there. Without a valid selection, the name already in edtForma is
// used.
bool TImpFormasTmpltForm::AlistaImpresion() {
    VariablesImpresionGlobal().VIDeviceElegido = 0;
    if (!ValidarDatos()) return false;
    if (FFolderAbierto && FFormaActual >= 0 && FFormaActual < static_cast<int>(FFormas.size()))
        edtForma = FFormas[FFormaActual].Name;
    return DefineReporte();
}

void TImpFormasTmpltForm::btnImprimirClick(const TBrlImpDirecto* sender) {
    FEnVistaPrevia = false;
    if (AlistaImpresion()) ImprimeYTermina(sender, false);
}

void TImpFormasTmpltForm::ImprimeYTermina(const TBrlImpDirecto* sender, bool vistaPrevia) {
    // Whatever happens, the run's bookmarks, locks and cheque numbers go: a sending
    // window raises its failures, and the next document must not find them.
    try {
        Imprime(sender, vistaPrevia);
    } catch (...) {
        FinImpresion();
        throw;
    }
    FinImpresion();
}

// The flag is cleared first so that an earlier preview's print is not mistaken for this one. If
// the user printed from the preview, this window closes with result 1; otherwise it stays open.
void TImpFormasTmpltForm::btnVistaPreviaClick() {
    FEnVistaPrevia = true;
    ImpresoEnVistaPrevia = false;
    if (!AlistaImpresion()) return;
    ImprimeYTermina(nullptr, true);
    if (ImpresoEnVistaPrevia) CierraVentana(1);
}

void TImpFormasTmpltForm::GuardaVariablesVistaPrevia() {
    auto& vi = VariablesImpresionGlobal();
    vi.VINombreReporte = NombreReporte;
    vi.VIEsOtroReporte = EsOtroReporte;
    vi.VIEsForma = EsForma;
}

// The document and the preview form are locals captured by reference in the print callback, so
// MuestraVistaPrevia must not return while the preview can still call it.
void TImpFormasTmpltForm::MuestraDocumentoVistaPrevia(const report::Document& doc) {
    TImpresoraTmpltVentana* w = VentanaOpciones();
    TBrlPrintPreviewForm vista(doc, w ? static_cast<QWidget*>(w) : Owner());
    // Its print ends in the printing-complete handler, which marks a print on paper.
    vista.OnImprimir = [this, &doc, &vista] { return ImprimeVistaPrevia(doc, vista.Pagina()); };
    MuestraVistaPrevia(vista, &FConfig);
}

// Carries out one run: saves the options, registers the bookmarks, settles the copies, locks the
// documents, then renders. Its callers go through ImprimeYTermina, which does the cleanup, so the
// early returns here leave locks and bookmarks to it.
void TImpFormasTmpltForm::Imprime(const TBrlImpDirecto* sender, bool vistaPrevia) {
    auto& vi = VariablesImpresionGlobal();
    SalvaOpcionesForma(FNombreElemento);
    // A failure here stops the run before any document is locked.
    try {
        PrepararReporte();
    } catch (const std::exception& e) {
        MuestraError(e.what());
        return;
    }
    vi.VIEsDeBrlPDlg = false;
    if (FReporte && !vistaPrevia) {
        // A layout that declares 2 or more copies prints them whatever the user asked.
        if (FReporte->page.copies < 2) {
            // std::stoi throws on text without a number, so the typed value goes through
            // NormalizaCopias first.
            Copias = std::stoi(NormalizaCopias(edtCopiesAux));
            Intercalar = cbxIntercalarAux;
        } else {
            Copias = FReporte->page.copies;
            Intercalar = FReporte->page.collate;
            if (FNombreElemento != "Ticket")
                MensajeInformacion(nullptr, "Se imprimirán " + std::to_string(Copias) +
                                                " copias de acuerdo a lo declarado en el diseño de la forma.");
        }
    }
    // Sending skips the preparation and so locks no documents.
    bool listo = FVisor && !FEsEnvio ? PreparaDoctosVisor() : (FEsEnvio ? true : PreparaDocto());
    if (!listo || !FReporte) return;
    report::RenderOptions o;
    // Every collected field gets the same report id, which limits those data sources to the
    // documents registered for this run.
    for (const auto& sf : FListaSearchFields) o.searchValues[sf] = db::Value(ReporteIdActual);
    if (vistaPrevia) {
        report::Document doc;
        try {
            doc = report::Render(*FReporte, trnsBrelanto, o);
        } catch (const std::exception& e) {
            ErrorImpresion(e.what());
            return;
        }
        AvisosImpresion(doc);
        GuardaVariablesVistaPrevia();
        MuestraDocumentoVistaPrevia(doc);
    } else
        ImprimeReporte(*FReporte, o, trnsBrelanto, sender);
}

// Prints one document on a named printer without opening the window. The earlier selection is
// dropped so that the single-document paths are taken, and FEsImpDirecto is reset on both the
// normal and the exception path.
void TImpFormasTmpltForm::ImprimirDirecto(const std::string& lNombreForma, int AId, const std::string& lNombreImpresora) {
    VariablesImpresionGlobal().VIDeviceElegido = 0;
    FDoctoId = AId;
    FVisor = nullptr;
    edtForma = lNombreForma;
    FFolderAbierto = false;  // the layout is looked up by its name
    VariablesImpresionGlobal().VIEsDeBrlPDlg = false;
    SetNombreImpresora(lNombreImpresora);
    FEsImpDirecto = true;
    try {
        // If the list cannot be loaded there is no current form, so AlistaImpresion keeps the
        // requested name and DefineReporte retries the load and reports the failure.
        if (Inicializar())
            for (std::size_t i = 0; i < FFormas.size(); ++i)
                if (FFormas[i].Name == lNombreForma) FFormaActual = static_cast<int>(i);
        btnImprimirClick(nullptr);
    } catch (...) {
        FEsImpDirecto = false;
        throw;
    }
    FEsImpDirecto = false;
    // Needed when AlistaImpresion refuses the print, since ImprimeYTermina does not run then.
    // After a completed print it is a second cleanup with little left to do.
    FinImpresion();
}

}  // namespace brl
