#pragma once
// An employee's additional data (DATOS_ADICIONALES, 'EMPLEADOS', '1') read and
// changed beside the code under test, through a connection of its own.
#include <filesystem>
#include <string>

#include "common/DADatasetBrl.h"
#include "common/ParametrosCapturaBrl.h"

namespace brl::test {

// Runs f(query) in a transaction of its own on the database, committed at the end.
template <class F>
void ConQuery(const std::filesystem::path& aBase, F&& f) {
    TbrlDADatabase bd;
    bd.SetDBName(aBase.string());
    bd.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    bd.Open();
    TbrlDATransaction t;
    t.SetDefaultDatabase(&bd);
    t.StartTransaction();
    {
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&t);
        f(q);
    }
    t.Commit();
}

// The items as a bag (empty when the employee has no row).
inline TbrlParametrosCaptura DatosEmpleado(const std::filesystem::path& aBase, int aEmpleado) {
    TbrlParametrosCaptura p;
    ConQuery(aBase, [&](TbrlDAQuery& q) {
        q.SQL().Add("SELECT DATOS FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'EMPLEADOS' AND TIPO_REG = '1' AND "
                    "ELEM_ID = :ID");
        q.ParamByName("ID").SetAsInteger(aEmpleado);
        q.Open();
        if (!q.Eof()) p.SetParamsText(LeeCampoAnsi(q.FieldByName("DATOS")));
    });
    return p;
}

// Sets one item of an existing row, keeping the others.
inline void CambiaDatoEmpleado(const std::filesystem::path& aBase, int aEmpleado, const std::string& aNombre,
                               const std::string& aValor) {
    TbrlParametrosCaptura p = DatosEmpleado(aBase, aEmpleado);
    p.SetParamValue(aNombre, aValor);
    ConQuery(aBase, [&](TbrlDAQuery& q) {
        q.SQL().Add("UPDATE DATOS_ADICIONALES SET DATOS = :DATOS WHERE NOM_TABLA = 'EMPLEADOS' AND TIPO_REG = '1' "
                    "AND ELEM_ID = :ID");
        q.ParamByName("ID").SetAsInteger(aEmpleado);
        EscribeParamAnsi(q.ParamByName("DATOS"), p.GetParamsText());
        q.ExecQuery();
    });
}

}  // namespace brl::test
