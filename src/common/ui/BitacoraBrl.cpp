#include "common/ui/BitacoraBrl.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

std::unique_ptr<TbrlDAQuery> Sentencia(std::initializer_list<const char*> lineas) {
    auto q = std::make_unique<TbrlDAQuery>();
    for (const char* l : lineas) q->SQL().Add(l);
    return q;
}

std::string Entrecomillado(const std::string& s) { return "\"" + s + "\""; }

bool Digitos(const std::string& s, std::size_t from, std::size_t n) {
    if (from + n > s.size()) return false;
    for (std::size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Reads "dd?mm?yyyy" or "yyyy?mm?dd" with one separator; d and m may have one digit.
std::optional<TDateTime> LeeFecha(const std::string& texto, char sep, bool anioPrimero) {
    std::vector<std::string> p;
    std::size_t ini = 0;
    for (;;) {
        auto k = texto.find(sep, ini);
        p.push_back(texto.substr(ini, k == std::string::npos ? std::string::npos : k - ini));
        if (k == std::string::npos) break;
        ini = k + 1;
    }
    if (p.size() != 3) return std::nullopt;
    for (const auto& s : p)
        if (s.empty() || !Digitos(s, 0, s.size())) return std::nullopt;
    const std::string& sa = anioPrimero ? p[0] : p[2];
    const std::string& sd = anioPrimero ? p[2] : p[0];
    if (sa.size() != 4 || sd.size() > 2 || p[1].size() > 2) return std::nullopt;
    const int a = std::atoi(sa.c_str()), m = std::atoi(p[1].c_str()), d = std::atoi(sd.c_str());
    if (!TDateTime::IsValidDate(a, m, d)) return std::nullopt;
    return TDateTime::FromDate(a, m, d);
}

TDateTime FechaEvento(const std::string& texto) {
    if (auto f = LeeFecha(texto, '/', false)) return *f;
    if (auto f = LeeFecha(texto, '/', true)) return *f;
    if (auto f = LeeFecha(texto, '-', false)) return *f;
    if (auto f = LeeFecha(texto, '-', true)) return *f;
    return TDateTime::Today();
}

TDateTime HoraEvento(const std::string& texto) {
    if (texto.size() == 8 && Digitos(texto, 0, 2) && texto[2] == ':' && Digitos(texto, 3, 2) && texto[5] == ':' &&
        Digitos(texto, 6, 2)) {
        const int h = std::atoi(texto.substr(0, 2).c_str()), n = std::atoi(texto.substr(3, 2).c_str()),
                  s = std::atoi(texto.substr(6, 2).c_str());
        if (h < 24 && n < 60 && s < 60) return TDateTime::FromTime(h, n, s);
    }
    throw TbrlException("'" + texto + "' no es una hora válida", 0, "TbrlBitacora", "AddEvent", "");
}

}  // namespace

// ---- TbrlEventoBitacora ----

TbrlEventoBitacora::TbrlEventoBitacora(const std::string& ATipoEvento, const std::string& ADescCorta)
    : FTipoEvento(ATipoEvento), FDescCorta(ADescCorta) {}

void TbrlEventoBitacora::SetParamDescLarga(const std::string& AParamName, const std::string& AParamValue) {
    FInfoExtra.SetParamValue(AParamName, AParamValue);
}

void TbrlEventoBitacora::AgregarDatoDesglose(const std::string& ATipoRegistro, const std::string& AValor) {
    FDatosDesglose.SetParamValue(ATipoRegistro, AValor);
}

void TbrlEventoBitacora::GetDatoDesglose(int AIndice, std::string& ATipoRegistro, std::string& AValor) const {
    if (AIndice < 0 || AIndice >= FDatosDesglose.Count()) {
        ATipoRegistro.clear();
        AValor.clear();
        return;
    }
    ATipoRegistro = FDatosDesglose.GetParamName(AIndice);
    AValor = FDatosDesglose.GetParamValue(AIndice);
}

// ---- TbrlBitacora ----

TbrlBitacora::TbrlBitacora(const std::string& ClaveTipoBitacora, const std::string& NombreTipoBitacora)
    : FClaveBitacora(ClaveTipoBitacora),
      FNombreBitacora(NombreTipoBitacora),
      FTransaction(std::make_unique<TbrlDATransaction>()),
      FFechaUltVerifDepDias(TDateTime::Today().AddDays(-1)) {
    FTransaction->SetTPBMode(tpbDefault);
    FTransaction->TRParams() = {"read_committed", "rec_version", "nowait"};
    FibsqlTipoBitacora = Sentencia({"SELECT * FROM TIPOS_BITACORAS", "WHERE CLAVE = :CLAVE"});
    FibsqlInsertTipoBitacora =
        Sentencia({"INSERT INTO TIPOS_BITACORAS", "  (TIPO_BITACORA_ID, NOMBRE, CLAVE)", "VALUES", "  (-1, :NOMBRE, :CLAVE)"});
    FibsqlBitacoraCount = Sentencia(
        {"SELECT COUNT(*) AS NUM_REG", "FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID"});
    FdtstBitacoraFechasDif =
        Sentencia({"SELECT DISTINCT(FECHA)", "FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID"});
    FibsqlBitacoraMaxEventoId = Sentencia(
        {"SELECT MAX(EVENTO_ID) AS MAX_EVENTO_ID", "FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID"});
    FibsqlBitacoraDelete = Sentencia({"DELETE FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID",
                                      "ORDER BY TIPO_BITACORA_ID, FECHA, HORA", "ROWS :NUM_EVENTOS_A_ELIM"});
    FibsqlBitacoraFechasDelete =
        Sentencia({"DELETE FROM BITACORA", "WHERE TIPO_BITACORA_ID = :TIPO_BITACORA_ID", "  AND FECHA <= :FECHA"});
    FibsqlGenId = Sentencia({"SELECT GEN_ID(ID_BITACORA,1) AS ID", "FROM RDB$DATABASE"});
    FibsqlInsertBitacora =
        Sentencia({"INSERT INTO BITACORA", "  (ID, TIPO_BITACORA_ID, TIPO_EVENTO, DESCRIPCION_CORTA, DESCRIPCION_LARGA)",
                   "VALUES", "  (:ID, :TIPO_BITACORA_ID, :TIPO_EVENTO, :DESCRIPCION_CORTA, :DESCRIPCION_LARGA)"});
    FibsqlInsertBitacoraFecha = Sentencia(
        {"INSERT INTO BITACORA",
         "  (ID, TIPO_BITACORA_ID, TIPO_EVENTO, DESCRIPCION_CORTA, DESCRIPCION_LARGA, FECHA, HORA, USUARIO)", "VALUES",
         "  (:ID, :TIPO_BITACORA_ID, :TIPO_EVENTO, :DESCRIPCION_CORTA, :DESCRIPCION_LARGA, :FECHA, :HORA, :USUARIO)"});
    FibsqlBitacora = Sentencia({"SELECT * FROM BITACORA WHERE ID = :ID"});
    FibsqlUpdateBitacora = Sentencia({"UPDATE BITACORA", "SET TIPO_EVENTO = :TIPO_EVENTO,",
                                      "    DESCRIPCION_CORTA = :DESCRIPCION_CORTA,",
                                      "    DESCRIPCION_LARGA = :DESCRIPCION_LARGA", "WHERE ID = :ID"});
    FibsqlUpdateDescLargaBitacora =
        Sentencia({"UPDATE BITACORA", "SET DESCRIPCION_LARGA = :DESCRIPCION_LARGA", "WHERE ID = :ID"});
    FibsqlUpdateTipoEventoBitacora = Sentencia({"UPDATE BITACORA", "SET TIPO_EVENTO = :TIPO_EVENTO", "WHERE ID = :ID"});
    FibsqlBitacoraDatosDesglose =
        Sentencia({"INSERT INTO BITACORA_DESGLOSE_DATOS", "(BITACORA_DESGLOSE_DATO_ID, BITACORA_ID, TIPO_REGISTRO, DATO)",
                   "VALUES", "(-1, :BITACORA_ID, :TIPO_REGISTRO, :DATO)"});
}

TbrlBitacora::~TbrlBitacora() {
    try {
        if (FTransaction->InTransaction()) FTransaction->Rollback();
    } catch (const std::exception&) {
        // the connection is going away; the server ends the transaction
    }
}

void TbrlBitacora::SetDatabase(TbrlDADatabase* Value) {
    FDatabase = Value;
    FTransaction->SetDefaultDatabase(Value);
    for (TbrlDAQuery* q :
         {FibsqlTipoBitacora.get(), FibsqlInsertTipoBitacora.get(), FibsqlBitacoraCount.get(),
          FdtstBitacoraFechasDif.get(), FibsqlBitacoraMaxEventoId.get(), FibsqlBitacoraDelete.get(),
          FibsqlBitacoraFechasDelete.get(), FibsqlGenId.get(), FibsqlInsertBitacora.get(),
          FibsqlInsertBitacoraFecha.get(), FibsqlBitacora.get(), FibsqlUpdateBitacora.get(),
          FibsqlUpdateDescLargaBitacora.get(), FibsqlUpdateTipoEventoBitacora.get(),
          FibsqlBitacoraDatosDesglose.get()}) {
        q->SetDatabase(Value);
        q->SetTransaction(FTransaction.get());
    }
}

void TbrlBitacora::SetEventsToKeep(int v) {
    if (FMaxEvents > 0 && v >= FMaxEvents)
        throw TbrlException("Error en TbrlBitacora.SetEventsToKeep: \"EventsToKeep\" debe ser menor que \"MaxEvents\".", 0,
                            "TbrlBitacora", "SetEventsToKeep", "");
    FEventsToKeep = v;
}

void TbrlBitacora::SetDaysToKeep(int v) {
    if (v >= FMaxDays)
        throw TbrlException("Error en TbrlBitacora: DaysToKeep debe ser menor que MaxDays.", 0, "TbrlBitacora",
                            "SetDaysToKeep", "");
    FDaysToKeep = v;
}

std::string TbrlBitacora::Error(const char* operacion, const std::string& texto) const {
    return std::string("Error en TbrlBitacora.") + operacion + ": " + texto;
}

void TbrlBitacora::Commit() {
    if (FTransaction->InTransaction()) FTransaction->Commit();
}

int TbrlBitacora::TipoBitacoraId() { return GetIdTipoBitacora(); }

int TbrlBitacora::GetIdTipoBitacora() {
    if (FTipoBitacora) {
        if (FTipoBitacoraId == -1)
            throw TbrlException(Error("GetIdTipoBitacora", "El tipo de bitácora " + Entrecomillado(FClaveBitacora) +
                                                               " no pudo ser establecido."),
                                0, "TbrlBitacora", "GetIdTipoBitacora", "");
        return FTipoBitacoraId;
    }
    FTipoBitacora = true;
    if (!FDatabase)
        throw TbrlException(Error("GetIdTipoBitacora", "No se ha asignado aún la base de datos."), 0, "TbrlBitacora",
                            "GetIdTipoBitacora", "");
    auto busca = [this] {
        FibsqlTipoBitacora->Close();
        FibsqlTipoBitacora->ParamByName("CLAVE").SetAsString(FClaveBitacora);
        FibsqlTipoBitacora->ExecQuery();
        const bool hay = !FibsqlTipoBitacora->Eof();
        if (hay) FTipoBitacoraId = FibsqlTipoBitacora->FieldByName("TIPO_BITACORA_ID").AsInteger();
        FibsqlTipoBitacora->Close();
        return hay;
    };
    try {
        if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
        if (!busca()) {
            try {
                FibsqlInsertTipoBitacora->ParamByName("NOMBRE").SetAsString(FNombreBitacora);
                FibsqlInsertTipoBitacora->ParamByName("CLAVE").SetAsString(FClaveBitacora);
                FibsqlInsertTipoBitacora->ExecQuery();
            } catch (const db::DatabaseError&) {
                // another station may have created the same key: look again
                FTransaction->Rollback();
                FTransaction->StartTransaction();
            }
            if (!busca())
                throw TbrlException(Error("GetIdTipoBitacora", "Error al leer el tipo de bitácora " +
                                                                   Entrecomillado(FClaveBitacora) + "."),
                                    0, "TbrlBitacora", "GetIdTipoBitacora", "");
        }
    } catch (...) {
        Commit();
        throw;
    }
    Commit();
    return FTipoBitacoraId;
}

void TbrlBitacora::AddEvent(const std::string& TipoEvento, const std::string& DescripcionCorta,
                            const std::string& DescripcionLarga, const std::string& AFecha, const std::string& AHora,
                            const std::string& AUsuario) {
    const int tipo = GetIdTipoBitacora();
    int id = -1;
    try {
        if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
        FibsqlGenId->Close();
        FibsqlGenId->ExecQuery();
        id = FibsqlGenId->FieldByName("ID").AsInteger();
        FibsqlGenId->Close();
        const bool larga = !AFecha.empty() && !AHora.empty() && !AUsuario.empty();
        TbrlDAQuery& ins = larga ? *FibsqlInsertBitacoraFecha : *FibsqlInsertBitacora;
        ins.ParamByName("ID").SetAsInteger(id);
        ins.ParamByName("TIPO_BITACORA_ID").SetAsInteger(tipo);
        ins.ParamByName("TIPO_EVENTO").SetAsString(TipoEvento);
        ins.ParamByName("DESCRIPCION_CORTA").SetAsString(DescripcionCorta);
        EscribeParamAnsi(ins.ParamByName("DESCRIPCION_LARGA"), DescripcionLarga);
        if (larga) {
            ins.ParamByName("FECHA").SetAsDate(FechaEvento(AFecha));
            ins.ParamByName("HORA").SetAsTime(HoraEvento(AHora));
            ins.ParamByName("USUARIO").SetAsString(AUsuario);
        }
        ins.ExecQuery();
        FibsqlBitacora->Close();
        FibsqlBitacora->ParamByName("ID").SetAsInteger(id);
        FibsqlBitacora->ExecQuery();
        if (!FObservers.empty()) {
            FDatosEvento.SetParamValue("NOMBRE_EMPRESA", ValoresProceso().NombreEmpresa);
            FDatosEvento.SetParamValue("TIPO_BITACORA_CLAVE", FClaveBitacora);
            FDatosEvento.SetParamValue("TIPO_BITACORA_NOMBRE", FNombreBitacora);
            FDatosEvento.SetParamValue("TIPO_EVENTO", TipoEvento);
            FDatosEvento.SetParamValue("DESCRIPCION_CORTA", DescripcionCorta);
            FDatosEvento.SetParamValue("DESCRIPCION_LARGA", DescripcionLarga);
            if (!FibsqlBitacora->Eof()) {
                FDatosEvento.SetParamValue("FECHA", LeeCampoFecha(FibsqlBitacora->FieldByName("FECHA")).Format("yyyymmdd"));
                FDatosEvento.SetParamValue("HORA",
                                           FibsqlBitacora->FieldByName("HORA").AsDateTime().Format("hh:nn:ss"));
                FDatosEvento.SetParamValue("USUARIO", FibsqlBitacora->FieldByName("USUARIO").AsString());
            }
        }
        FibsqlBitacora->Close();
    } catch (...) {
        Commit();
        throw;
    }
    Commit();
    FUltEventoId = id;
    if (!FObservers.empty()) {
        FTextLine = FDatosEvento.GetParamsText();
        NotifyObservers();
    }
    Depura();
}

void TbrlBitacora::Depura() {
    if (FMaxEvents != 0) {
        const int tipo = GetIdTipoBitacora();
        try {
            if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
            FibsqlBitacoraCount->Close();
            FibsqlBitacoraCount->ParamByName("TIPO_BITACORA_ID").SetAsInteger(tipo);
            FibsqlBitacoraCount->ExecQuery();
            const int n = FibsqlBitacoraCount->Eof() ? 0 : FibsqlBitacoraCount->FieldByName("NUM_REG").AsInteger();
            FibsqlBitacoraCount->Close();
            if (n > FMaxEvents) {
                try {
                    FibsqlBitacoraDelete->ParamByName("TIPO_BITACORA_ID").SetAsInteger(tipo);
                    FibsqlBitacoraDelete->ParamByName("NUM_EVENTOS_A_ELIM").SetAsInteger(n - FEventsToKeep);
                    FibsqlBitacoraDelete->ExecQuery();
                } catch (const db::DatabaseError&) {
                    // a purge that fails waits for the next event
                }
            }
        } catch (...) {
            Commit();
            throw;
        }
        Commit();
    }
    if (FMaxDays != 0 && FFechaUltVerifDepDias != TDateTime::Today()) {
        const int tipo = GetIdTipoBitacora();
        try {
            if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
            FdtstBitacoraFechasDif->Close();
            FdtstBitacoraFechasDif->ParamByName("TIPO_BITACORA_ID").SetAsInteger(tipo);
            FdtstBitacoraFechasDif->Open();
            std::vector<TDateTime> fechas;
            for (; !FdtstBitacoraFechasDif->Eof(); FdtstBitacoraFechasDif->Next())
                fechas.push_back(LeeCampoFecha(FdtstBitacoraFechasDif->Fields(0)));
            FdtstBitacoraFechasDif->Close();
            if (static_cast<int>(fechas.size()) > FMaxDays) {
                const int saltar = FMaxDays - FDaysToKeep;
                if (saltar > 0) {
                    try {
                        FibsqlBitacoraFechasDelete->ParamByName("TIPO_BITACORA_ID").SetAsInteger(tipo);
                        FibsqlBitacoraFechasDelete->ParamByName("FECHA").SetAsDate(fechas[saltar - 1]);
                        FibsqlBitacoraFechasDelete->ExecQuery();
                    } catch (const db::DatabaseError&) {
                        // a purge that fails waits for the next day
                    }
                }
            }
        } catch (...) {
            Commit();
            FFechaUltVerifDepDias = TDateTime::Today();
            throw;
        }
        Commit();
        FFechaUltVerifDepDias = TDateTime::Today();
    }
}

int TbrlBitacora::EventoDe(int EventoId, const char* operacion, const char* separador) {
    const int id = EventoId == -1 ? FUltEventoId : EventoId;
    if (id == -1)
        throw TbrlException(Error(operacion, std::string("No existe un evento recién registrado (FUltEventoId = -1)") +
                                                 separador + Entrecomillado(FClaveBitacora) + "."),
                            0, "TbrlBitacora", operacion, "");
    return id;
}

void TbrlBitacora::UpdateEvent(int EventoId, const std::string& TipoEvento, const std::string& DescripcionCorta,
                               const std::string& DescripcionLarga) {
    const int id = EventoDe(EventoId, "UpdateEvent", ": ");
    try {
        if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
        FibsqlUpdateBitacora->ParamByName("TIPO_EVENTO").SetAsString(TipoEvento);
        FibsqlUpdateBitacora->ParamByName("DESCRIPCION_CORTA").SetAsString(DescripcionCorta);
        EscribeParamAnsi(FibsqlUpdateBitacora->ParamByName("DESCRIPCION_LARGA"), DescripcionLarga);
        FibsqlUpdateBitacora->ParamByName("ID").SetAsInteger(id);
        FibsqlUpdateBitacora->ExecQuery();
    } catch (...) {
        Commit();
        throw;
    }
    Commit();
}

void TbrlBitacora::UpdateTipoEventoEvent(int EventoId, const std::string& TipoEvento) {
    const int id = EventoDe(EventoId, "UpdateTipoEventoEvent", ". Clave bitácora: ");
    try {
        if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
        FibsqlUpdateTipoEventoBitacora->ParamByName("TIPO_EVENTO").SetAsString(TipoEvento);
        FibsqlUpdateTipoEventoBitacora->ParamByName("ID").SetAsInteger(id);
        FibsqlUpdateTipoEventoBitacora->ExecQuery();
    } catch (...) {
        Commit();
        throw;
    }
    Commit();
}

void TbrlBitacora::UpdateDescLargaEvent(int EventoId, const TbrlParametrosCaptura& DescripcionLarga) {
    const int id = EventoDe(EventoId, "UpdateDescLargaEvent", ". Clave bitácora: ");
    try {
        if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
        FibsqlBitacora->Close();
        FibsqlBitacora->ParamByName("ID").SetAsInteger(id);
        FibsqlBitacora->ExecQuery();
        if (FibsqlBitacora->Eof())
            throw TbrlException(Error("UpdateDescLargaEvent", "No existe la descripción larga del evento. Clave bitácora: " +
                                                                  Entrecomillado(FClaveBitacora) + "."),
                                0, "TbrlBitacora", "UpdateDescLargaEvent", "");
        FDatosEvento.SetParamsText(LeeCampoAnsi(FibsqlBitacora->FieldByName("DESCRIPCION_LARGA")));
        FibsqlBitacora->Close();
        for (int i = 0; i < DescripcionLarga.Count(); ++i) {
            const std::string nombre = DescripcionLarga.GetParamName(i);
            if (!nombre.empty()) FDatosEvento.SetParamValue(nombre, DescripcionLarga.GetParamValue(i));
        }
        EscribeParamAnsi(FibsqlUpdateDescLargaBitacora->ParamByName("DESCRIPCION_LARGA"), FDatosEvento.GetParamsText());
        FibsqlUpdateDescLargaBitacora->ParamByName("ID").SetAsInteger(id);
        FibsqlUpdateDescLargaBitacora->ExecQuery();
    } catch (...) {
        FibsqlBitacora->Close();
        Commit();
        throw;
    }
    Commit();
}

void TbrlBitacora::AddDatoDesgloseEvento(int AEventoId, const std::string& ATipoRegistro, const std::string& ADato) {
    const int id = EventoDe(AEventoId, "AddDatoDesgloseEvento", ": ");
    try {
        if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
        FibsqlBitacoraDatosDesglose->ParamByName("BITACORA_ID").SetAsInteger(id);
        FibsqlBitacoraDatosDesglose->ParamByName("TIPO_REGISTRO").SetAsString(ATipoRegistro);
        FibsqlBitacoraDatosDesglose->ParamByName("DATO").SetAsString(ADato);
        FibsqlBitacoraDatosDesglose->ExecQuery();
    } catch (...) {
        Commit();
        throw;
    }
    Commit();
}

void TbrlBitacora::RegisterObserver(const std::shared_ptr<IbrlTextObserver>& AObserver) {
    if (std::find(FObservers.begin(), FObservers.end(), AObserver) == FObservers.end()) FObservers.push_back(AObserver);
}

void TbrlBitacora::RemoveObserver(const std::shared_ptr<IbrlTextObserver>& AObserver) {
    FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), AObserver), FObservers.end());
}

void TbrlBitacora::NotifyObservers() {
    for (const auto& o : FObservers) o->ActualizaTexto(FTextLine);
}

// ---- queue ----

TbrlPersistorEventosBitacora::TbrlPersistorEventosBitacora(const std::string& AClaveTipoBitacora,
                                                           const std::string& ANombreTipoBitacora,
                                                           TbrlDADatabase* ADataBase)
    : FBitacora(std::make_unique<TbrlBitacora>(AClaveTipoBitacora, ANombreTipoBitacora)) {
    FBitacora->SetDatabase(ADataBase);
}

TbrlPersistorEventosBitacora::~TbrlPersistorEventosBitacora() = default;

void TbrlPersistorEventosBitacora::AddEvent(std::unique_ptr<TbrlEventoBitacora> AEvento) {
    FListaEventos.push_back(std::move(AEvento));
}

void TbrlPersistorEventosBitacora::Flush(bool AGuardar) {
    static const std::string kNuevo = "\"Nuevo\"";
    bool nuevoVisto = false;
    while (!FListaEventos.empty()) {
        TbrlEventoBitacora& e = *FListaEventos.front();
        if (nuevoVisto && e.DescCorta().find(kNuevo) != std::string::npos) break;
        bool guardar = true;
        if (OnBeforeGuardar) OnBeforeGuardar(*this, e, guardar);
        if (AGuardar && guardar) {
            FBitacora->AddEvent(e.TipoEvento(), e.DescCorta(), e.GetDescLarga(), e.Fecha(), e.Hora(), e.Usuario());
            for (int i = 0; i < e.GetNumDatosDesglose(); ++i) {
                std::string tipo, valor;
                e.GetDatoDesglose(i, tipo, valor);
                FBitacora->AddDatoDesgloseEvento(-1, tipo, valor);
            }
        }
        if (e.DescCorta().find(kNuevo) != std::string::npos) nuevoVisto = true;
        FListaEventos.erase(FListaEventos.begin());
    }
}

int TbrlPersistorEventosBitacora::ExisteEvento(const std::string& ADesc) const {
    for (std::size_t i = 0; i < FListaEventos.size(); ++i)
        if (FListaEventos[i]->DescCorta().find(ADesc) != std::string::npos) return static_cast<int>(i);
    return -1;
}

void TbrlPersistorEventosBitacora::EliminaEvento(int AIdx) {
    if (AIdx >= 0 && AIdx < static_cast<int>(FListaEventos.size())) FListaEventos.erase(FListaEventos.begin() + AIdx);
}

std::unique_ptr<TbrlEventoBitacora> TbrlPersistorEventosBitacora::CloneEvento(int AIdx) const {
    if (AIdx < 0 || AIdx >= static_cast<int>(FListaEventos.size())) return nullptr;
    const auto& o = *FListaEventos[AIdx];
    auto c = std::make_unique<TbrlEventoBitacora>(o.TipoEvento(), o.DescCorta());
    c->SetInfoCompleta(o.InfoCompleta());
    c->SetInfoExtraText(o.InfoExtraText());
    return c;
}

TbrlPersistorAutorizacionesBitacora::TbrlPersistorAutorizacionesBitacora(TbrlDADatabase* ADataBase)
    : TbrlPersistorEventosBitacora("AUTORIZACIONES_LOG", "Autorizaciones", ADataBase) {
    SetMaxDays(365);
    SetDaysToKeep(90);
}

}  // namespace brl
