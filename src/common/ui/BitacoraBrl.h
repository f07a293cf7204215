#pragma once
// Audit log of the company database: log types (TIPOS_BITACORAS) with their retention,
// events (BITACORA) and their detail rows (BITACORA_DESGLOSE_DATOS). Events are
// written at once (TbrlBitacora) or queued and written or dropped later
// (TbrlPersistorEventosBitacora).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ParametrosCapturaBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;

class TbrlEventoBitacora {
public:
    TbrlEventoBitacora(const std::string& ATipoEvento, const std::string& ADescCorta);

    const std::string& TipoEvento() const { return FTipoEvento; }
    void SetTipoEvento(const std::string& v) { FTipoEvento = v; }
    const std::string& DescCorta() const { return FDescCorta; }
    void SetDescCorta(const std::string& v) { FDescCorta = v; }
    bool InfoCompleta() const { return FInfoCompleta; }
    void SetInfoCompleta(bool v) { FInfoCompleta = v; }
    TbrlParametrosCaptura& InfoExtra() { return FInfoExtra; }
    const std::string& Fecha() const { return FFecha; }
    void SetFecha(const std::string& v) { FFecha = v; }
    const std::string& Hora() const { return FHora; }
    void SetHora(const std::string& v) { FHora = v; }
    const std::string& Usuario() const { return FUsuario; }
    void SetUsuario(const std::string& v) { FUsuario = v; }
    std::string InfoExtraText() const { return FInfoExtra.GetParamsText(); }
    void SetInfoExtraText(const std::string& v) { FInfoExtra.SetParamsText(v); }
    std::string DatosDesgloseText() const { return FDatosDesglose.GetParamsText(); }
    void SetDatosDesgloseText(const std::string& v) { FDatosDesglose.SetParamsText(v); }

    void SetParamDescLarga(const std::string& AParamName, const std::string& AParamValue);
    std::string GetDescLarga() const { return InfoExtraText(); }
    void AgregarDatoDesglose(const std::string& ATipoRegistro, const std::string& AValor);
    int GetNumDatosDesglose() const { return FDatosDesglose.Count(); }
    void GetDatoDesglose(int AIndice, std::string& ATipoRegistro, std::string& AValor) const;

private:
    std::string FTipoEvento, FDescCorta;
    TbrlParametrosCaptura FInfoExtra;
    bool FInfoCompleta = true;
    std::string FFecha, FHora, FUsuario;
    TbrlParametrosCaptura FDatosDesglose;
};

class IbrlTextObserver {
public:
    virtual ~IbrlTextObserver() = default;
    virtual void ActualizaTexto(const std::string& ATexto) = 0;
};

class IbrlTextGenerator {
public:
    virtual ~IbrlTextGenerator() = default;
    virtual void RegisterObserver(const std::shared_ptr<IbrlTextObserver>& AObserver) = 0;
    virtual void RemoveObserver(const std::shared_ptr<IbrlTextObserver>& AObserver) = 0;
    virtual void NotifyObservers() = 0;
};

// The writer of one log type.
class TbrlBitacora : public IbrlTextGenerator {
public:
    TbrlBitacora(const std::string& ClaveTipoBitacora, const std::string& NombreTipoBitacora);
    ~TbrlBitacora() override;
    TbrlBitacora(const TbrlBitacora&) = delete;
    TbrlBitacora& operator=(const TbrlBitacora&) = delete;

    TbrlDADatabase* Database() const { return FDatabase; }
    void SetDatabase(TbrlDADatabase* Value);
    int MaxEvents() const { return FMaxEvents; }
    void SetMaxEvents(int v) { FMaxEvents = v; }
    int EventsToKeep() const { return FEventsToKeep; }
    void SetEventsToKeep(int v);
    int MaxDays() const { return FMaxDays; }
    void SetMaxDays(int v) { FMaxDays = v; }
    int DaysToKeep() const { return FDaysToKeep; }
    void SetDaysToKeep(int v);
    int TipoBitacoraId();
    int UltEventoId() const { return FUltEventoId; }
    const std::string& ClaveBitacora() const { return FClaveBitacora; }

    void AddEvent(const std::string& TipoEvento, const std::string& DescripcionCorta,
                  const std::string& DescripcionLarga, const std::string& AFecha = "", const std::string& AHora = "",
                  const std::string& AUsuario = "");
    void UpdateEvent(int EventoId, const std::string& TipoEvento, const std::string& DescripcionCorta,
                     const std::string& DescripcionLarga);
    void UpdateDescLargaEvent(int EventoId, const TbrlParametrosCaptura& DescripcionLarga);
    void UpdateTipoEventoEvent(int EventoId, const std::string& TipoEvento);
    void AddDatoDesgloseEvento(int AEventoId, const std::string& ATipoRegistro, const std::string& ADato);

    void RegisterObserver(const std::shared_ptr<IbrlTextObserver>& AObserver) override;
    void RemoveObserver(const std::shared_ptr<IbrlTextObserver>& AObserver) override;
    void NotifyObservers() override;

    // The day of the last purge by days (tests move it).
    TDateTime FechaUltVerifDepDias() const { return FFechaUltVerifDepDias; }
    void SetFechaUltVerifDepDias(TDateTime v) { FFechaUltVerifDepDias = v; }

private:
    int GetIdTipoBitacora();
    void Depura();
    int EventoDe(int EventoId, const char* operacion, const char* separador);
    void Commit();
    std::string Error(const char* operacion, const std::string& texto) const;

    TbrlDADatabase* FDatabase = nullptr;
    int FMaxEvents = 0, FEventsToKeep = 0, FMaxDays = 0, FDaysToKeep = 0;
    std::string FClaveBitacora, FNombreBitacora;
    bool FTipoBitacora = false;
    int FTipoBitacoraId = -1;
    std::vector<std::shared_ptr<IbrlTextObserver>> FObservers;
    TbrlParametrosCaptura FDatosEvento;
    std::string FTextLine;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    TDateTime FFechaUltVerifDepDias;
    int FUltEventoId = -1;
    std::unique_ptr<TbrlDAQuery> FibsqlTipoBitacora, FibsqlInsertTipoBitacora, FibsqlBitacoraCount,
        FdtstBitacoraFechasDif, FibsqlBitacoraMaxEventoId, FibsqlBitacoraDelete, FibsqlBitacoraFechasDelete,
        FibsqlGenId, FibsqlInsertBitacora, FibsqlInsertBitacoraFecha, FibsqlBitacora, FibsqlUpdateBitacora,
        FibsqlUpdateDescLargaBitacora, FibsqlUpdateTipoEventoBitacora, FibsqlBitacoraDatosDesglose;
};

// Events queued in memory, written or dropped in one go.
class TbrlPersistorEventosBitacora {
public:
    using TBeforeGuardarEvent = std::function<void(TbrlPersistorEventosBitacora& Sender, TbrlEventoBitacora& Evento,
                                                   bool& Guardar)>;

    TbrlPersistorEventosBitacora(const std::string& AClaveTipoBitacora, const std::string& ANombreTipoBitacora,
                                 TbrlDADatabase* ADataBase);
    virtual ~TbrlPersistorEventosBitacora();

    int MaxEvents() const { return FBitacora->MaxEvents(); }
    void SetMaxEvents(int v) { FBitacora->SetMaxEvents(v); }
    int EventsToKeep() const { return FBitacora->EventsToKeep(); }
    void SetEventsToKeep(int v) { FBitacora->SetEventsToKeep(v); }
    int MaxDays() const { return FBitacora->MaxDays(); }
    void SetMaxDays(int v) { FBitacora->SetMaxDays(v); }
    int DaysToKeep() const { return FBitacora->DaysToKeep(); }
    void SetDaysToKeep(int v) { FBitacora->SetDaysToKeep(v); }
    TBeforeGuardarEvent OnBeforeGuardar;
    TbrlEventoBitacora* UltimoEvento() const { return FListaEventos.empty() ? nullptr : FListaEventos.back().get(); }
    const std::vector<std::unique_ptr<TbrlEventoBitacora>>& ListaEventos() const { return FListaEventos; }
    TbrlBitacora& Bitacora() { return *FBitacora; }

    void AddEvent(std::unique_ptr<TbrlEventoBitacora> AEvento);
    void Flush(bool AGuardar);
    int ExisteEvento(const std::string& ADesc) const;
    void EliminaEvento(int AIdx);
    std::unique_ptr<TbrlEventoBitacora> CloneEvento(int AIdx) const;

private:
    std::unique_ptr<TbrlBitacora> FBitacora;
    std::vector<std::unique_ptr<TbrlEventoBitacora>> FListaEventos;
};

// The log of authorisations by another user.
class TbrlPersistorAutorizacionesBitacora : public TbrlPersistorEventosBitacora {
public:
    explicit TbrlPersistorAutorizacionesBitacora(TbrlDADatabase* ADataBase);
};

}  // namespace brl
