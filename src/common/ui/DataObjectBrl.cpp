/*
 * Runs the actions on one kind of data element (open, delete, print, export, import, apply,
 * locate, show properties), each but the last behind a check of the user's right. A right granted
 * by another person queues an event in the persistor that InicializaBitacora creates; the queue is
 * flushed, to save or to discard, by NotificaFinCaptura when the action ends. Events raised before
 * the element is known are marked incomplete, and CompletarEvento fills them from FDataSetElemento
 * just before saving. The capture form is shared through PFormaCaptura, and TransferirEventos
 * hands it the queue so the events follow the form's own data object.
 */
#include "common/ui/DataObjectBrl.h"

#include <QWidget>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/BitacoraBrl.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/FormasBaseBrl.h"
#include "common/ui/IBDataSetBrl.h"
#include "common/ui/VisorBrl.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Cursor.h"

namespace brl {

namespace {

std::string Comillas(const std::string& s) { return "\"" + s + "\""; }

// The text goes through UTF-16 because an accented first letter takes two bytes in UTF-8; raising
// the first byte alone would break it. An empty string comes back as is.
std::string Capitaliza(std::string s) {
    auto u = os::Utf8ToUtf16(s);
    if (u.empty()) return s;
    const std::string primera = os::ToUpperText(os::Utf16ToUtf8(u.substr(0, 1)));
    return primera + os::Utf16ToUtf8(u.substr(1));
}

}  // namespace

TbrlDataObject::TbrlDataObject() = default;
TbrlDataObject::~TbrlDataObject() = default;

void TbrlDataObject::SetDatosSeguridad(const std::string& ADerechoNuevo, const std::string& ADerechoAbrir,
                                       const std::string& ADerechoModificar, const std::string& ADerechoEliminar,
                                       const std::string& ADerechoImportar, const std::string& ADerechoExportar,
                                       const std::string& ADerechoImprimir, const std::string& ADescripObjSeguridad,
                                       const std::string& ADerechoAplicar) {
    FDerechoNuevo = ADerechoNuevo;
    FDerechoAbrir = ADerechoAbrir;
    FDerechoModificar = ADerechoModificar;
    FDerechoEliminar = ADerechoEliminar;
    FDerechoImportar = ADerechoImportar;
    FDerechoExportar = ADerechoExportar;
    FDerechoImprimir = ADerechoImprimir;
    FDescripObjSeguridad = ADescripObjSeguridad;
    FDerechoAplicar = ADerechoAplicar;
}

// PtrForma is the address of the variable that holds the form, not the form itself.
// GetFormaCaptura writes there and Eliminar sets it back to null, so the variable must outlive its
// use here.
void TbrlDataObject::SetFormaCaptura(TClaseFormaCaptura TipoForma, TbrlFormaCaptura** PtrForma) {
    FClaseFormaCaptura = std::move(TipoForma);
    PFormaCaptura = PtrForma;
}

// Forgets the rights already granted, so that the next check of each one asks the checker again.
void TbrlDataObject::ReiniciaDerechos() {
    FDerechoNuevoHabilitado = FDerechoAbrirHabilitado = FDerechoModificarHabilitado = FDerechoEliminarHabilitado =
        FDerechoImportarHabilitado = FDerechoExportarHabilitado = FDerechoImprimirHabilitado =
            FDerechoAplicarHabilitado = FDerechoLocalizarHabilitado = false;
}

// Builds article and name for use inside a sentence: "del " or "de la " for one, "de los " or "de
// las " for several, by FNaturaleza.
std::string TbrlDataObject::DelElemento(TDatObjCardinality c) {
    const bool fem = FNaturaleza == onFemenino;
    const std::string art = c == ocSingular ? (fem ? "de la " : "del ") : (fem ? "de las " : "de los ");
    return art + NombreElemento(osMinuscula, c);
}

// The number is written only from 2 up: with a masculine element, 3 gives "los 3 " and the plural
// name, while 1, 0 or a negative value gives "el " and the singular name. The text is built in
// lower case and capitalized at the end if asked.
std::string TbrlDataObject::LosNElementos(TDatObjCase IniciarCon, int NValue) {
    const bool fem = FNaturaleza == onFemenino;
    std::string r = NValue <= 1 ? std::string(fem ? "la " : "el ") + NombreElemento(osMinuscula, ocSingular)
                                : std::string(fem ? "las " : "los ") + std::to_string(NValue) + " " +
                                      NombreElemento(osMinuscula, ocPlural);
    return IniciarCon == osMayuscula ? Capitaliza(r) : r;
}

// The top-level window of the browser, used as owner of the dialogs; null when there is no
// browser.
QWidget* TbrlDataObject::FormaDe(TbrlVisor* AVisor) { return AVisor ? AVisor->window() : nullptr; }

// Pairs each action with its key and its cached flag. Import and export ask for events without the
// element's data; the others let VerificaDerecho decide. An action not listed is denied.
bool TbrlDataObject::DerechoAutorizado(QObject* AOwner, TDatObjOption Accion) {
    switch (Accion) {
        case ooNuevo: return VerificaDerecho(AOwner, FDerechoNuevo, FDerechoNuevoHabilitado, false);
        case ooAplicar: return VerificaDerecho(AOwner, FDerechoAplicar, FDerechoAplicarHabilitado, false);
        case ooImportar: return VerificaDerecho(AOwner, FDerechoImportar, FDerechoImportarHabilitado, true);
        case ooExportar: return VerificaDerecho(AOwner, FDerechoExportar, FDerechoExportarHabilitado, true);
        case ooImprimir: return VerificaDerecho(AOwner, FDerechoImprimir, FDerechoImprimirHabilitado, false);
        case ooAbrir: return VerificaDerecho(AOwner, FDerechoAbrir, FDerechoAbrirHabilitado, false);
        case ooModificar: return VerificaDerecho(AOwner, FDerechoModificar, FDerechoModificarHabilitado, false);
        case ooEliminar: return VerificaDerecho(AOwner, FDerechoEliminar, FDerechoEliminarHabilitado, false);
        case ooLocalizar: return VerificaDerecho(AOwner, FDerechoLocalizar, FDerechoLocalizarHabilitado, false);
        default: return false;
    }
}

// Grants a right from the cache when it can and asks the checker otherwise. An empty key needs no
// right and is granted without asking; a missing checker denies.
bool TbrlDataObject::VerificaDerecho(QObject* AOwner, const std::string& Clave, bool& Cache, bool IgnorarDatosUnicos) {
    // The cached flags belong to the user they were granted to. When the user name changes they
    // are cleared first, or the new user would inherit the rights of the previous one.
    if (ValoresProceso().NombreUsuario != FUsuario) {
        ReiniciaDerechos();
        FUsuario = ValoresProceso().NombreUsuario;
    }
    if (Cache || Clave.empty()) return true;
    auto* checador = ChecadorSeguridad();
    if (!checador) return false;
    bool otro = false;
    if (!checador->DerechoAutorizado(AOwner, Clave, FDescripObjSeguridad, otro)) return false;
    // Only a right of the user's own is remembered. One lent by another person holds for this
    // time, so the next attempt asks again and leaves its own event.
    Cache = !otro;
    if (otro) {
        FAutorizadoPor = checador->AutorizadoPor();
        // With these keys the element is not yet known when the right is asked, so the event is
        // queued incomplete. The comparison is by key text: another action that shares one of
        // these keys is treated the same way.
        const bool incompleto = Clave == FDerechoNuevo || Clave == FDerechoLocalizar || Clave == FDerechoAbrir;
        GuardaEventoAutorizacion(Comillas(checador->DescripAccion()) + " sobre " + Comillas(FDescripObjSeguridad),
                                 incompleto, IgnorarDatosUnicos);
    }
    return true;
}

// Asks the checker each time, with no cache and no shortcut for an empty key, and tells the caller
// through AutorizadoPorOtro whether someone else authorized. In that case the event is queued
// here, with the two flags given.
bool TbrlDataObject::ChecaPermisoAutorizado(QObject* AOwner, const std::string& ClaveDerecho,
                                            const std::string& DescripObjeto, bool& AutorizadoPorOtro,
                                            bool AEventoIncompleto, bool AIgnorarDatosUnicos) {
    auto* checador = ChecadorSeguridad();
    if (!checador) return false;
    if (!checador->DerechoAutorizado(AOwner, ClaveDerecho, DescripObjeto, AutorizadoPorOtro)) return false;
    if (AutorizadoPorOtro) {
        FAutorizadoPor = checador->AutorizadoPor();
        GuardaEventoAutorizacion(Comillas(checador->DescripAccion()) + " sobre " + Comillas(DescripObjeto),
                                 AEventoIncompleto, AIgnorarDatosUnicos);
    }
    return true;
}

// Creates the queue on first use and does nothing afterwards, so callers can repeat it freely.
// FDatabase is taken as it stands at that first call. The callback holds this object's address,
// and the persistor is owned by the object.
void TbrlDataObject::InicializaBitacora() {
    if (FPersistor) return;
    FPersistor = std::make_unique<TbrlPersistorAutorizacionesBitacora>(FDatabase);
    FPersistor->OnBeforeGuardar = [this](TbrlPersistorEventosBitacora& s, TbrlEventoBitacora& e, bool& g) {
        CompletarEvento(s, e, g);
    };
}

void TbrlDataObject::GuardaEventoAutorizacion(const std::string& ADescCorta, bool AIncompleto,
                                              bool AIgnorarDatosUnicos) {
    InicializaBitacora();
    auto e = std::make_unique<TbrlEventoBitacora>(ValoresProceso().TipoEventoBitacora, ADescCorta);
    // Three cases: data ignored, the event carries no element data; incomplete, it is left for
    // CompletarEvento; otherwise the data is read now from the current record of FDataSetElemento.
    if (!AIgnorarDatosUnicos) {
        if (AIncompleto)
            e->SetInfoCompleta(false);
        else
            getDatosUnicos(FDataSetElemento, e->InfoExtra());
    }
    e->SetParamDescLarga("Autorizador", FAutorizadoPor);
    FPersistor->AddEvent(std::move(e));
}

// Runs before an event is saved. A complete event passes untouched; an incomplete one gets the
// element's data, and if that cannot be read, Guardar is set to false.
void TbrlDataObject::CompletarEvento(TbrlPersistorEventosBitacora&, TbrlEventoBitacora& Evento, bool& Guardar) {
    if (Evento.InfoCompleta()) return;
    TbrlParametrosCaptura datos;
    if (!getDatosUnicos(FDataSetElemento, datos)) {
        Guardar = false;
        return;
    }
    auto& propios = Evento.InfoExtra();
    // The event's own values are laid over those just read, so with the same name the event's
    // value wins. The merged text then replaces the event's data whole.
    for (int i = 0; i < propios.Count(); ++i) {
        const std::string n = propios.GetParamName(i);
        if (!n.empty()) datos.SetParamValue(n, propios.GetParamValue(i));
    }
    Evento.SetInfoExtraText(datos.GetParamsText());
    Evento.SetInfoCompleta(true);
}

// Closes an action: true flushes the queue to save it, false to drop the changes. With no
// persistor nothing was ever queued.
void TbrlDataObject::NotificaFinCaptura(bool GuardarCambios) {
    if (FPersistor) FPersistor->Flush(GuardarCambios);
}

// Adds a detail to the last event queued; with an empty queue it is ignored.
void TbrlDataObject::AgregaInfoPartida(const std::string& ANombre, const std::string& AValor) {
    if (FPersistor && FPersistor->UltimoEvento()) FPersistor->UltimoEvento()->SetParamDescLarga(ANombre, AValor);
}

// Returns -1 also when no queue has been created yet.
int TbrlDataObject::ExisteEvento(const std::string& ADesc) const { return FPersistor ? FPersistor->ExisteEvento(ADesc) : -1; }

// Reads the values that identify the current record into InfoExtra, with a query of its own on the
// dataset's database and transaction. False when the dataset is null, closed or empty. The first
// field of the dataset must be the element's id.
bool TbrlDataObject::getDatosUnicos(TbrlDADataset* ADataset, TbrlParametrosCaptura& InfoExtra) {
    if (!ADataset || !ADataset->Active() || ADataset->IsEmpty()) return false;
    std::string id = ADataset->Fields(0).FieldName();
    const std::string origen = id;
    // A list may have the id of a key record as its first field; the query needs the id of the
    // element that owns the key, so the name is translated.
    if (id == "CLAVE_ARTICULO_ID") id = "ARTICULO_ID";
    else if (id == "CLAVE_CLIENTE_ID") id = "CLIENTE_ID";
    else if (id == "CLAVE_PROV_ID") id = "PROVEEDOR_ID";
    else if (id == "CLAVE_EMPLEADO_ID") id = "EMPLEADO_ID";
    // FCampoNombre is either one field name or a list of label and field pairs split by
    // semicolons: "A;X;B;Y" stores field X under the name A and field Y under B. Six parts or more
    // add a third pair.
    std::vector<std::string> partes;
    Separa(FCampoNombre, ";", partes);
    TbrlDADataset q;
    q.SetDatabase(ADataset->GetDatabase());
    q.SetTransaction(ADataset->GetTransaction());
    // With a single field and no FQryProps the query is built here. For CLAVE_CLIENTE_ID and a
    // field NOMBRE it selects CLIENTE_ID and NOMBRE where CLIENTE_ID=:CLIENTE_ID. Otherwise
    // FQryProps is used, and its first parameter must be the id.
    if (partes.size() == 1 && FQryProps.empty()) {
        q.SelectSQL() << "SELECT " + id + ", " + FCampoNombre << "FROM " + FNombreTabla << "WHERE " + id + "=:" + id;
    } else {
        q.SelectSQL().SetText(FQryProps);
    }
    db::Field* campoId = ADataset->FindField(id);
    if (!campoId) campoId = ADataset->FindField(origen);
    q.GetParams()[0].SetAsInteger(campoId ? campoId->AsInteger() : 0);
    q.Open();
    if (partes.size() == 1) {
        InfoExtra.SetParamValue(FCampoNombre, q.FieldByName(FCampoNombre).AsString());
    } else if (partes.size() >= 4) {
        InfoExtra.SetParamValue(partes[0], q.FieldByName(partes[1]).AsString());
        InfoExtra.SetParamValue(partes[2], q.FieldByName(partes[3]).AsString());
        if (partes.size() >= 6) InfoExtra.SetParamValue(partes[4], q.FieldByName(partes[5]).AsString());
    }
    q.Close();
    return true;
}

// Returns the shared form, creating it on the first request and storing it through PFormaCaptura.
// Null when no variable was given, or when there is neither a form nor a way to create one.
TbrlFormaCaptura* TbrlDataObject::GetFormaCaptura() {
    if (!PFormaCaptura) return nullptr;
    if (!*PFormaCaptura && FClaseFormaCaptura) {
        ui::CursorEspera espera;
        *PFormaCaptura = FClaseFormaCaptura(nullptr);
    }
    return *PFormaCaptura;
}

bool TbrlDataObject::FormaCapturaAbierta() const { return PFormaCaptura && *PFormaCaptura && (*PFormaCaptura)->isVisible(); }

void TbrlDataObject::Abrir(QObject* AOwner, TbrlVisor* AVisor, TbrlDADataset* DataSetVisor, bool EsNuevo,
                           bool Sincronizar) {
    if (EsNuevo) FAutorizadoPor.clear();
    if (!DerechoAutorizado(AOwner, EsNuevo ? ooNuevo : ooAbrir)) return;
    if (!PFormaCaptura) return;
    // Must be read before GetFormaCaptura, which fills the pointer; afterwards a new form could
    // not be told from one already open.
    const bool existia = *PFormaCaptura != nullptr;
    TbrlFormaCaptura* f = GetFormaCaptura();
    if (!f) return;
    f->AutorizadoPor = FAutorizadoPor;
    f->SetDataObjectFuente(this);
    if (existia) {
        // A form already open may be hidden or minimized, so it is brought back before it gets the
        // record.
        f->show();
        f->showNormal();
    }
    f->ShowEdit(AVisor, DataSetVisor, EsNuevo, Sincronizar, existia);
    // Events queued here by the right check move to the form's data object. For an existing record
    // they are saved at once; for a new one they stay queued there.
    if (f->DataObject()) {
        f->TransferirEventos(this, f->DataObject());
        if (!EsNuevo) f->DataObject()->NotificaFinCaptura(true);
    }
}

// Deletes the selected records through a temporary capture form. The right is asked of the checker
// each time, skipping the cache, and no event is queued here: DeleteSel receives whether someone
// else authorized.
void TbrlDataObject::Eliminar(TbrlVisor* AVisor) {
    FDataSetElemento = AVisor ? &AVisor->DataSet() : nullptr;
    bool otro = false;
    if (!ChecadorSeguridad() || !ChecadorSeguridad()->DerechoAutorizado(FormaDe(AVisor), FDerechoEliminar,
                                                                        FDescripObjSeguridad, otro))
        return;
    if (otro) FAutorizadoPor = ChecadorSeguridad()->AutorizadoPor();
    const int n = AVisor ? AVisor->SelectedCount() : 0;
    // The ending agrees with gender and number: three feminine elements give "las 3 ", the plural
    // name and "seleccionadas"; one masculine gives "el ", the name and "seleccionado".
    const std::string pregunta = "¿Desea eliminar permanentemente " + LosNElementos(osMinuscula, n) + " seleccionad" +
                                 (FNaturaleza == onFemenino ? "a" : "o") + (n >= 2 ? "s" : "") + "?";
    if (PreguntaSiNo(FormaDe(AVisor), pregunta, true) != mrYes) return;
    // The form created below is destroyed at the end, so an existing one cannot be reused: the
    // user's open capture would go with it.
    if (PFormaCaptura && *PFormaCaptura)
        throw TbrlException("Error en objeto de datos: Forma de captura no debe existir", 0, "TbrlDataObject", "Eliminar", "");
    TbrlFormaCaptura* f = GetFormaCaptura();
    if (!f) return;
    try {
        f->DeleteSel(AVisor, this, otro);
    } catch (...) {
        // The shared pointer is cleared along with the form on both exits; otherwise
        // GetFormaCaptura would hand out a destroyed form next time.
        delete f;
        *PFormaCaptura = nullptr;
        throw;
    }
    delete f;
    *PFormaCaptura = nullptr;
}

// With a browser the right is asked every time and the event carries no element data, since a
// whole list may be printed. Without one, the cached check of DerechoAutorizado applies.
void TbrlDataObject::Imprimir(QObject* AOwner, TbrlVisor* AVisor, int) {
    if (AVisor) {
        FDataSetElemento = &AVisor->DataSet();
        bool otro = false;
        if (!ChecadorSeguridad() || !ChecadorSeguridad()->DerechoAutorizado(FormaDe(AVisor), FDerechoImprimir,
                                                                            FDescripObjSeguridad, otro))
            return;
        if (otro) {
            FAutorizadoPor = ChecadorSeguridad()->AutorizadoPor();
            GuardaEventoAutorizacion("\"Imprimir\" sobre " + Comillas(FDescripObjSeguridad), false, true);
        }
    } else if (!DerechoAutorizado(AOwner, ooImprimir)) {
        return;
    }
    std::unique_ptr<TbrlFormaImpresion> f;
    if (FClaseFormaImpresion) {
        ui::CursorEspera espera;
        f.reset(FClaseFormaImpresion(qobject_cast<QWidget*>(AOwner)));
    }
    if (!f) {
        // With no print form nothing was printed, so a queued authorization is dropped instead of
        // saved.
        NotificaFinCaptura(false);
        return;
    }
    f->ShowReporte(AVisor, 0);
    NotificaFinCaptura(true);
}

void TbrlDataObject::Exportar(TbrlVisor* AVisor) {
    FDataSetElemento = AVisor ? &AVisor->DataSet() : nullptr;
    if (!DerechoAutorizado(FormaDe(AVisor), ooExportar)) return;
    if (FClaseFormaProcesoExportar) {
        std::unique_ptr<TbrlFormaProceso> f(FClaseFormaProcesoExportar(FormaDe(AVisor)));
        if (f) {
            f->ShowProceso(AVisor);
            NotificaFinCaptura(true);
        }
    }
    NotificaFinCaptura(false);
}

// The source file is set before ShowProceso, so the form already has it when it runs.
void TbrlDataObject::Importar(TbrlVisor* AVisor, const std::string& aArchivoFuente) {
    FDataSetElemento = AVisor ? &AVisor->DataSet() : nullptr;
    if (!DerechoAutorizado(FormaDe(AVisor), ooImportar)) return;
    if (FClaseFormaProcesoImportar) {
        std::unique_ptr<TbrlFormaProceso> f(FClaseFormaProcesoImportar(FormaDe(AVisor)));
        if (f) {
            f->ArchivoFuente = aArchivoFuente;
            f->ShowProceso(AVisor);
            NotificaFinCaptura(true);
        }
    }
    NotificaFinCaptura(false);
}

void TbrlDataObject::Aplicar(QObject* AOwner, TbrlVisor* AVisor, int AId) {
    FAutorizadoPor.clear();
    if (AVisor) FDataSetElemento = &AVisor->DataSet();
    bool otro = false;
    // With a browser the event goes without element data. Without one it is queued incomplete, and
    // its data is looked up when it is saved.
    if (!ChecaPermisoAutorizado(AOwner, FDerechoAplicar, FDescripObjSeguridad, otro, true, AVisor != nullptr)) return;
    std::unique_ptr<TbrlFormaProceso> f(FClaseFormaProceso ? FClaseFormaProceso(qobject_cast<QWidget*>(AOwner)) : nullptr);
    if (f) {
        f->AutorizadoPor = FAutorizadoPor;
        // An id other than 0 names the one element to process; 0 leaves the choice to the browser
        // given.
        if (AId != 0)
            f->ShowProcesoId(AId);
        else
            f->ShowProceso(AVisor);
    }
    if (AVisor) NotificaFinCaptura(f != nullptr);
}

// Lets the user pick an element; a denied right or a missing search form counts as cancelling.
// ElemId is meaningful only when the result is mrOk.
int TbrlDataObject::LocalizarId(QObject* AOwner, int& ElemId) {
    if (!DerechoAutorizado(AOwner, ooLocalizar)) return mrCancel;
    std::unique_ptr<TbrlFormaLocalizar> f(FClaseFormaLocalizar ? FClaseFormaLocalizar(qobject_cast<QWidget*>(AOwner)) : nullptr);
    return f ? f->Localizar(ElemId) : mrCancel;
}

// Finds an element by id, loads it in the caller's dataset and opens it in the capture form. The
// dataset needs a transaction and FQryLocalizar must hold a query; lacking either is an error of
// the calling code, so it throws instead of showing a message.
void TbrlDataObject::Localizar(QObject* AOwner, TbrlDADataset* DataSet) {
    if (!DataSet) throw TbrlException("Error en objeto de datos: DataSet para localizar no asignado.", 0, "TbrlDataObject", "Localizar", "");
    if (!DataSet->GetTransaction())
        throw TbrlException("Error en objeto de datos: DataSet.Transaction para localizar no asignado.", 0,
                            "TbrlDataObject", "Localizar", "");
    if (os::Trim(FQryLocalizar).empty())
        throw TbrlException("Error en objeto de datos: FQryLocalizar para localizar no asignado.", 0, "TbrlDataObject",
                            "Localizar", "");
    FDataSetElemento = DataSet;
    int id = 0;
    if (LocalizarId(AOwner, id) != mrOk) {
        NotificaFinCaptura(false);
        return;
    }
    auto* t = DataSet->GetTransaction();
    try {
        // A transaction already active is reused, but it is committed at the end all the same, as
        // is one started here. The dataset must be closed before its query is changed; the first
        // parameter takes the id found.
        if (!t->Active()) t->StartTransaction();
        DataSet->Close();
        DataSet->SelectSQL().SetText(FQryLocalizar);
        DataSet->GetParams()[0].SetAsInteger(id);
        DataSet->Open();
    } catch (const std::exception&) {
        MensajeError(AOwner, "Error al abrir DataSet para localizar el elemento.");
        NotificaFinCaptura(false);
        if (t->Active()) t->Commit();
        return;
    }
    // The id was valid when chosen, so an empty result here means the record vanished between the
    // search and this query.
    if (DataSet->IsEmpty()) {
        const bool fem = FNaturaleza == onFemenino;
        MensajeError(AOwner, std::string(fem ? "La " : "El ") + NombreElemento(osMinuscula, ocSingular) +
                                 " acaba de ser eliminad" + (fem ? "a" : "o") + " por otro usuario.");
        NotificaFinCaptura(false);
    } else if (PFormaCaptura) {
        const bool existia = *PFormaCaptura != nullptr;
        if (TbrlFormaCaptura* f = GetFormaCaptura()) {
            f->AutorizadoPor = FAutorizadoPor;
            f->SetDataObjectFuente(this);
            // Opened without a browser, as an existing record and without synchronizing.
            f->ShowEdit(nullptr, DataSet, false, false, existia);
            if (f->DataObject()) {
                f->TransferirEventos(this, f->DataObject());
                f->DataObject()->NotificaFinCaptura(true);
            }
        }
    }
    if (t->Active()) t->Commit();
}

void TbrlDataObject::Propiedades(QObject* AOwner, TbrlDADataset& ADataSet) {
    if (!FClaseFormaPropiedades) return;
    ui::CursorEspera espera;
    FClaseFormaPropiedades(qobject_cast<QWidget*>(AOwner), ADataSet, "Propiedades " + DelElemento(ocSingular));
}

// ---- the capture form's part of the queue ----

void TbrlFormaCaptura::SetDataObject(TbrlDataObject* ADataObject) {
    // The new data object receives at once what the source had queued; if either one is still
    // null, nothing moves.
    FDataObject = ADataObject;
    TransferirEventos(FDataObjectFuente, FDataObject);
}

void TbrlFormaCaptura::TransferirEventos(TbrlDataObject* Fuente, TbrlDataObject* Destino) {
    // Source and destination must differ: copying a queue onto itself would lengthen it at each
    // step and the loop would not end.
    if (!Fuente || !Destino || Fuente == Destino) return;
    Fuente->InicializaBitacora();
    Destino->InicializaBitacora();
    auto* origen = Fuente->PersistorAutorizacionesBitacora();
    auto* destino = Destino->PersistorAutorizacionesBitacora();
    // Events are cloned in order and only then removed from the source, so none is left to be
    // saved twice.
    for (int i = 0; i < static_cast<int>(origen->ListaEventos().size()); ++i) destino->AddEvent(origen->CloneEvento(i));
    while (!origen->ListaEventos().empty()) origen->EliminaEvento(0);
    // Incomplete events are completed from the destination's dataset, so it is pointed at the
    // form's own, which holds the record being captured.
    Destino->SetDataSetElemento(FDataSetLocal);
}

}  // namespace brl
