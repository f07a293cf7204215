#pragma once
// An employee's additional data (DATOS_ADICIONALES, 'EMPLEADOS', '1'), and the code his
// account was asked from other addresses (CODIGOS_OTRAS_DIRECCIONES), read and changed
// beside the code under test, through a connection of its own.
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

// The code of the account of the RFC asked from addresses it did not sign in from, and
// its failed tries ("" and "" when there is none).
struct TCodigoOtras {
    std::string Codigo, Intentos;
};
inline TCodigoOtras CodigoOtrasDirecciones(const std::filesystem::path& aBase, const std::string& aRfc) {
    TCodigoOtras c;
    ConQuery(aBase, [&](TbrlDAQuery& q) {
        q.SQL().Add("SELECT CODIGO, INTENTOS FROM CODIGOS_OTRAS_DIRECCIONES WHERE RFC = :RFC");
        q.ParamByName("RFC").SetAsString(aRfc);
        q.Open();
        if (!q.Eof()) c = {q.Fields(0).AsString(), q.Fields(1).AsString()};
    });
    return c;
}

}  // namespace brl::test
