#pragma once
// Attendance incidences of an employee on one date (absence, overtime, permission,
// late arrival) and an owning list of them.
#include <memory>
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

enum class TTipoIncidAsistencia { taFalta, taHorasExtras, taPermiso, taRetardo };

// "F", "H", "P", "R".
std::string LetraTipoIncidAsistencia(TTipoIncidAsistencia aTipo);

class TbrlIncidenciaAsistencia {
public:
    // Id -1, overtime "0000", status "P", absence hours empty, not captured by hand.
    TbrlIncidenciaAsistencia();
    // Absence hours are kept only when neither empty nor "0000".
    TbrlIncidenciaAsistencia(int aEmpleadoId, const std::string& aTipo, TDateTime aFecha,
                             const std::string& aTipoPermiso, const std::string& aHorasExtras,
                             const std::string& aHorasFaltas);
    virtual ~TbrlIncidenciaAsistencia() = default;
    TbrlIncidenciaAsistencia(const TbrlIncidenciaAsistencia&) = default;
    TbrlIncidenciaAsistencia& operator=(const TbrlIncidenciaAsistencia&) = default;

    int Id() const { return FId; }
    void SetId(int v) { FId = v; }
    int EmpleadoId() const { return FEmpleadoId; }
    void SetEmpleadoId(int v) { FEmpleadoId = v; }
    const std::string& Tipo() const { return FTipo; }
    void SetTipo(const std::string& v) { FTipo = v; }
    TDateTime Fecha() const { return FFecha; }
    void SetFecha(TDateTime v) { FFecha = v; }
    const std::string& TipoPermiso() const { return FTipoPermiso; }
    void SetTipoPermiso(const std::string& v) { FTipoPermiso = v; }
    const std::string& HorasExtras() const { return FHorasExtras; }
    void SetHorasExtras(const std::string& v) { FHorasExtras = v; }
    const std::string& EstatusHorasExtras() const { return FEstatusHorasExtras; }
    void SetEstatusHorasExtras(const std::string& v) { FEstatusHorasExtras = v; }
    const std::string& HorasFaltas() const { return FHorasFaltas; }
    void SetHorasFaltas(const std::string& v) { FHorasFaltas = v; }
    bool EsCapturaManual() const { return FEsCapturaManual; }
    void SetEsCapturaManual(bool v) { FEsCapturaManual = v; }

    // An absence of some hours only.
    bool EsFaltaParcial() const;

private:
    int FId = -1;
    int FEmpleadoId = -1;
    std::string FTipo;
    TDateTime FFecha;
    std::string FTipoPermiso;
    std::string FHorasExtras = "0000";
    std::string FEstatusHorasExtras = "P";
    std::string FHorasFaltas;
    bool FEsCapturaManual = false;
};

class TbrlIncidenciasAsistencia {
public:
    TbrlIncidenciasAsistencia() = default;
    TbrlIncidenciasAsistencia(const TbrlIncidenciasAsistencia&) = delete;
    TbrlIncidenciasAsistencia& operator=(const TbrlIncidenciasAsistencia&) = delete;

    // The list takes ownership.
    void AgregaIncidencia(std::unique_ptr<TbrlIncidenciaAsistencia> aIncidencia);
    int NumIncidencias() const { return static_cast<int>(FListaIncidencias.size()); }
    // 0-based; "Index no válido." outside the list.
    TbrlIncidenciaAsistencia& GetIncidenciaPorIndex(int aIndex) const;
    void EliminaIncidenciaPorIndex(int aIndex);
    void LiberarIncidenciaAsistencia() { FListaIncidencias.clear(); }

private:
    void ValidaIndex(int aIndex) const;
    std::vector<std::unique_ptr<TbrlIncidenciaAsistencia>> FListaIncidencias;
};

}  // namespace brl
