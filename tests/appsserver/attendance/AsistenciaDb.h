#pragma once
// The attendance fixture company (one employee per kind of shift), one connection and
// a transaction per test, rolled back at its end, and helpers to put registrations,
// incidences and calendar rows into it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appsserver/attendance/LectoresAsistenciaBrl.h"
#include "appsserver/attendance/RegistroAsistenciaBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "support/FbFixture.h"

namespace brl::test {

inline std::filesystem::path EmpresaAsistenciaScript() {
    return SourceDir() / "tests" / "appsserver" / "attendance" / "fixture" / "empresa_asistencia.sql";
}

// A moment of March 2025 (Monday the 3rd ... Sunday the 9th) or of any date.
inline TDateTime M(int dia, int h, int n, int s = 0, int ms = 0) { return TDateTime::FromDateTime(2025, 3, dia, h, n, s, ms); }
inline TDateTime Fecha(int y, int m, int d, int h = 0, int n = 0) { return TDateTime::FromDateTime(y, m, d, h, n); }
inline std::string Sql(TDateTime t) { return "'" + t.Format("yyyy-mm-dd hh:nn:ss.zzz") + "'"; }
inline std::string SqlFecha(TDateTime t) { return "'" + t.Format("yyyy-mm-dd") + "'"; }

enum Empleados {
    kFijo = 2001,        // closed 08:00-17:00 Mon-Fri, no meal, overtime
    kConComida = 2002,   // the same with a meal 14:00-15:00
    kNocturno = 2003,    // 22:00-06:00 every day (Monday ends 06:30)
    kAbierto = 2004,     // open, 8 hours, exit tolerance 0030
    kSinExtras = 2005,   // as kFijo without overtime
    kEntreSemana = 2006, // rows for Mon-Fri only
    kNocheComida = 2007, // 22:00-06:00 with a meal 02:00-02:30
    kSinTurno = 2008,
    kInactivo = 2009,
};

class AsistenciaDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!dbs_) dbs_ = std::make_unique<FbDatabases>(std::vector{EmpresaAsistenciaScript()});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        Abre(bd, dbs_->Company());
        tra.SetDefaultDatabase(&bd);
        tra.SetTPBMode(tpbDefault);
        tra.TRParams() = {"read_committed", "nowait"};
        tra.StartTransaction();
    }
    void TearDown() override {
        if (tra.InTransaction()) tra.Rollback();
    }

    static void Abre(TbrlDADatabase& d, const std::filesystem::path& archivo) {
        d.SetDBName(archivo.string());
        d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        d.Options().Charset = "ISO8859_1";
        d.Open();
    }
    void Ejecuta(const std::string& sql) {
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&tra);
        q.SQL().SetText(sql);
        q.ExecQuery();
    }
    std::string Valor(const std::string& sql) {
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&tra);
        q.SQL().SetText(sql);
        q.ExecQuery();
        return q.Eof() ? std::string("<ninguna fila>") : (q.Fields(0).IsNull() ? std::string("<null>") : q.Fields(0).AsString());
    }
    int Cuenta(const std::string& sql) { return std::stoi(Valor(sql)); }

    void Registro(int empleado, const char* tipo, TDateTime t) {
        Ejecuta("INSERT INTO REGISTROS_ASISTENCIA (REGISTRO_ASISTENCIA_ID, EMPLEADO_ID, TIPO, FECHA_HORA_REGISTRO) "
                "VALUES (-1, " + std::to_string(empleado) + ", '" + tipo + "', " + Sql(t) + ")");
    }
    void Incidencia(int empleado, const char* tipo, TDateTime dia, const char* permiso = nullptr) {
        Ejecuta("INSERT INTO INCIDENCIAS_ASISTENCIAS (INCIDENCIA_ASISTENCIA_ID, EMPLEADO_ID, TIPO, FECHA, TIPO_PERMISO) "
                "VALUES (-1, " + std::to_string(empleado) + ", '" + tipo + "', " + SqlFecha(dia) + ", " +
                (permiso ? "'" + std::string(permiso) + "'" : std::string("NULL")) + ")");
    }
    void DiaInhabil(TDateTime dia) {
        Ejecuta("INSERT INTO DIAS_INHABILES (DIA_INHABIL_ID, FECHA) VALUES (-1, " + SqlFecha(dia) + ")");
    }

    std::unique_ptr<TbrlEmpleado> Empleado(int id) {
        auto e = std::make_unique<TbrlEmpleado>();
        e->SetTransaction(&tra);
        e->LoadFromId(id);
        return e;
    }
    // A new registration (not stored: Id 0).
    std::unique_ptr<TbrlRegistroAsistencia> Nuevo(int empleado, TTipoRegistro tipo, TDateTime t) {
        return std::make_unique<TbrlRegistroAsistencia>(t, tipo, Empleado(empleado));
    }

    template <class T>
    std::shared_ptr<T> Unido() {
        auto r = std::make_shared<T>();
        r->SetTransaction(&tra);
        return r;
    }

    TbrlDADatabase bd;
    TbrlDATransaction tra;
    static inline std::unique_ptr<FbDatabases> dbs_;
};

}  // namespace brl::test
