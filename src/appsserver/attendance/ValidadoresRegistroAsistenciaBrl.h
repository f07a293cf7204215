#pragma once
// The validators that judge a stored registration against the employee's shift and
// other registrations of the same and the previous day: accept (true), accept with
// a new incidence (false, the caller owns it) or refuse (a plain error with the
// message for the employee). One per kind of registration, chosen by the factory.
#include <memory>

#include "appsserver/attendance/ILectoresAsistenciaBrl.h"
#include "appsserver/attendance/RegistroAsistenciaBrl.h"
#include "payroll/IncidenciasAsistenciaBrl.h"

namespace brl {

class IbrlValidadorRegistroAsistencia {
public:
    virtual ~IbrlValidadorRegistroAsistencia() = default;
    virtual bool ValidaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia,
                                          std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) = 0;
    virtual void SetLectorRegistrosAsistencia(std::shared_ptr<IbrlLectorRegistrosAsistencia> aLector) = 0;
};

class TbrlValidadorRegistroAsistenciaEntrada : public IbrlValidadorRegistroAsistencia {
public:
    bool ValidaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia,
                                  std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) override;
    void SetLectorRegistrosAsistencia(std::shared_ptr<IbrlLectorRegistrosAsistencia> aLector) override {
        FLectorRegistrosAsistencia = std::move(aLector);
    }

private:
    void ValidaSalidaTurnoNocturno(TbrlRegistroAsistencia& aRegistro);
    std::shared_ptr<IbrlLectorRegistrosAsistencia> FLectorRegistrosAsistencia;
};

// What exit, start of meal and end of meal share: the test of whether the
// registration belongs to a shift that began on the previous day (a night shift or
// an open schedule) and the records of today and yesterday it is judged with.
class TbrlValidadorRegistroTurnoAnterior : public IbrlValidadorRegistroAsistencia {
public:
    bool ValidaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia,
                                  std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) final;
    void SetLectorRegistrosAsistencia(std::shared_ptr<IbrlLectorRegistrosAsistencia> aLector) override {
        FLectorRegistrosAsistencia = std::move(aLector);
    }

protected:
    // The kind whose probe starts the previous-day test.
    virtual TTipoRegistro TipoDisparador() const = 0;
    // Clears the state of the previous call.
    virtual void Reinicia() {}
    // A probe found this record.
    virtual void Encontro(const TbrlRegistroAsistencia&) {}
    // Refusals and judgement of a registration of the previous day's shift.
    virtual std::unique_ptr<TbrlIncidenciaAsistencia> ValidaTurnoAnterior() = 0;
    // Refusals while scanning one of today's records (newest first).
    virtual void RevisaRegistroHoy(const TbrlRegistroAsistencia& aRegistro) = 0;
    // Refusals after the scan and judgement against today's shift day.
    virtual std::unique_ptr<TbrlIncidenciaAsistencia> ValidaHoy() = 0;

    // The newest of the records of yesterday and today (not the current one) of that
    // kind later than the start of yesterday's window; none when there is none.
    const TbrlRegistroAsistencia* BuscaRegistroTurnoAnterior(TTipoRegistro aTipo);
    // The probe, telling Encontro what it found.
    bool Sondea(TTipoRegistro aTipo);
    // Later, by time of day, than today's limit: the day's entry time less the entry
    // tolerance on a closed schedule, midnight otherwise.
    bool DespuesDeLimiteHoy(const TbrlRegistroAsistencia& aRegistro) const;

    std::shared_ptr<IbrlLectorRegistrosAsistencia> FLectorRegistrosAsistencia;
    TbrlRegistroAsistencia* FRegistroAsistencia = nullptr;
    TbrlTurno* FTurno = nullptr;
    TbrlTurnoDet* FConfigTurnoDiaAnt = nullptr;     // none: the previous day counts as a rest day
    TbrlTurnoDet* FConfigTurnoDiaActual = nullptr;
    TDateTime FFechaDiaAnt;
    TDateTime FHoraEntradaTurnoAnt;

private:
    // The employee's records of yesterday and today, newest first.
    void CargaRegistros();
    ArrayRegistroAsistencia FRegistrosDosDias;
    bool FRegistrosLeidos = false;
};

class TbrlValidadorRegistroAsistenciaSalida : public TbrlValidadorRegistroTurnoAnterior {
public:
    void SetLectorDiasInhabiles(std::shared_ptr<IBrlLectorDiasInhabiles> aLector) {
        FLectorDiasInhabiles = std::move(aLector);
    }

protected:
    TTipoRegistro TipoDisparador() const override { return TTipoRegistro::trEntrada; }
    std::unique_ptr<TbrlIncidenciaAsistencia> ValidaTurnoAnterior() override;
    void RevisaRegistroHoy(const TbrlRegistroAsistencia& aRegistro) override;
    std::unique_ptr<TbrlIncidenciaAsistencia> ValidaHoy() override;

    void Reinicia() override;
    void Encontro(const TbrlRegistroAsistencia& aRegistro) override;

private:
    void Recuerda(const TbrlRegistroAsistencia& aRegistro);
    std::unique_ptr<TbrlIncidenciaAsistencia> EvaluaSalida(TbrlTurnoDet& aCfg, bool aEsDiaAnterior);
    int MinutosSiAntes(bool aHayDesde, TDateTime aDesde, bool aHayHasta, TDateTime aHasta) const;

    std::shared_ptr<IBrlLectorDiasInhabiles> FLectorDiasInhabiles;
    bool FIniComidaRegistrado = false;
    bool FFinComidaRegistrado = false;
    bool FEntradaRegistrada = false;
    TDateTime FHoraEntrada, FHoraIniComida, FHoraFinComida;
};

class TbrlValidadorRegistroAsistenciaInicioComida : public TbrlValidadorRegistroTurnoAnterior {
protected:
    TTipoRegistro TipoDisparador() const override { return TTipoRegistro::trEntrada; }
    std::unique_ptr<TbrlIncidenciaAsistencia> ValidaTurnoAnterior() override;
    void RevisaRegistroHoy(const TbrlRegistroAsistencia& aRegistro) override;
    std::unique_ptr<TbrlIncidenciaAsistencia> ValidaHoy() override;
    void Reinicia() override { FEntradaRegistrada = false; }

private:
    std::unique_ptr<TbrlIncidenciaAsistencia> EvaluaInicioComida(TbrlTurnoDet& aCfg);
    bool FEntradaRegistrada = false;
};

class TbrlValidadorRegistroAsistenciaFinComida : public TbrlValidadorRegistroTurnoAnterior {
protected:
    TTipoRegistro TipoDisparador() const override { return TTipoRegistro::trInicioComida; }
    std::unique_ptr<TbrlIncidenciaAsistencia> ValidaTurnoAnterior() override;
    void RevisaRegistroHoy(const TbrlRegistroAsistencia& aRegistro) override;
    std::unique_ptr<TbrlIncidenciaAsistencia> ValidaHoy() override;
    void Reinicia() override { FIniComidaHoy = false; }

private:
    std::unique_ptr<TbrlIncidenciaAsistencia> EvaluaFinComida(TbrlTurnoDet& aCfg);
    bool FIniComidaHoy = false;
};

class TbrlFactoryValidadorRegistrosAsistencia {
public:
    // The validator of the kind; the exit validator gets the non-working-day reader.
    static std::shared_ptr<IbrlValidadorRegistroAsistencia> CrearValidadorRegistroAsistencia(
        TTipoRegistro aTipoRegistroAsistencia, std::shared_ptr<IBrlLectorDiasInhabiles> aLectorDiasInhabiles);
};

// "El empleado " + name + ending.
std::string MensajeEmpleado(const TbrlEmpleado& aEmpleado, const std::string& aTerminacion);

}  // namespace brl
