#pragma once
// GET_REPORTE_ID of a company database made to fail for the life of the object: it
// raises an exception of its own, or answers no number. The schema's procedure comes
// back afterwards.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>

#include "common/DADatabaseBrl.h"

namespace brl::test {

inline constexpr const char* kMensajeSinReporteId = "El generador de reportes no responde.";

class ReporteIdQueFalla {
public:
    enum class Modo { Excepcion, SinNumero };
    ReporteIdQueFalla(std::filesystem::path base, Modo modo) : base_(std::move(base)) {
        if (modo == Modo::Excepcion) {
            Ejecuta(std::string("CREATE OR ALTER EXCEPTION E_SIN_REPORTE_ID '") + kMensajeSinReporteId + "'");
            Ejecuta(Procedimiento("EXCEPTION E_SIN_REPORTE_ID;"));
        } else {
            Ejecuta(Procedimiento("REPORTE_ID = NULL;"));
        }
    }
    ~ReporteIdQueFalla() {
        try {
            Ejecuta(Procedimiento("REPORTE_ID = GEN_ID(GEN_REPORTE_ID, 1);"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "GET_REPORTE_ID not restored: " << e.what();
        }
    }
    ReporteIdQueFalla(const ReporteIdQueFalla&) = delete;
    ReporteIdQueFalla& operator=(const ReporteIdQueFalla&) = delete;

private:
    static std::string Procedimiento(const std::string& cuerpo) {
        return "ALTER PROCEDURE GET_REPORTE_ID RETURNS (REPORTE_ID INTEGER) AS BEGIN " + cuerpo + " END";
    }
    void Ejecuta(const std::string& sql) const {
        TbrlDADatabase d;
        d.SetDatabase(base_.string());
        d.Params() = {"user_name=SYSDBA", "password=masterkey"};
        d.Open();
        d.ExecSQL(sql);
        d.Close();
    }
    std::filesystem::path base_;
};

}  // namespace brl::test
