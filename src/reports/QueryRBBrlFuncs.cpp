#include "reports/QueryRBBrlFuncs.h"

#include "common/DADatasetBrl.h"
#include "platform/report/Layout.h"
#include "reports/ImplFuncionesRBBrl.h"

namespace brl::reports {

namespace {

TbrlDADataset* QueryCalculos = nullptr;

TbrlDADataset& Dataset() {
    if (!QueryCalculos)
        throw report::ReportError("No hay una consulta de cálculos: ninguna ventana de formas de impresión está abierta.");
    return *QueryCalculos;
}

}  // namespace

void SetQueryCalculosRB(TbrlDADataset* Dataset) { QueryCalculos = Dataset; }
TbrlDADataset* QueryCalculosRB() { return QueryCalculos; }

// Errors of the data-access layer reach the engine as they are. The layout's SQL
// runs as written; values reach it only through its parameters.
void AgregaFuncionesQuery(MapaFuncionesRB& m) {
    using V = db::Value;
    using A = std::vector<db::Value>;
    // No print attaches a parser of typed parameters to the print variables, so there
    // is never a parameter to hand back: Valor and Tipo stay as the layout passed them.
    m["GetParam"] = [](A&) -> V { return V(); };
    m["SetParamValue"] = [](A& a) -> V {
        Dataset().ParamByName(a[0].ToString()).SetValue(a[1]);
        return V();
    };
    m["GetFieldAsInteger"] = [](A& a) -> V { return V(Dataset().FieldByName(a[0].ToString()).AsInteger()); };
    m["GetFieldAsString"] = [](A& a) -> V {
        std::string nombre = a[0].ToString();
        db::Field& f = Dataset().FieldByName(nombre);
        return V(nombre == "XML" ? LeeCampoUtf8(f) : f.AsString());
    };
    m["GetFieldAsUTF8String"] = [](A& a) -> V { return V(LeeCampoUtf8(Dataset().FieldByName(a[0].ToString()))); };
    m["GetFieldAsFloat"] = [](A& a) -> V {
        db::Field& f = Dataset().FieldByName(a[0].ToString());
        return V(f.IsNull() ? 0.0 : f.AsFloat());
    };
    m["GetFieldAsDate"] = [](A& a) -> V { return V(Dataset().FieldByName(a[0].ToString()).AsDateTime()); };
    m["SetQuery"] = [](A& a) -> V {
        TbrlDADataset& d = Dataset();
        d.Close();
        d.SQL().Clear();
        d.SQL().Add(a[0].ToString());
        return V();
    };
    m["OpenQuery"] = [](A&) -> V {
        Dataset().Open();
        return V();
    };
    m["CloseQuery"] = [](A&) -> V {
        Dataset().Close();
        return V();
    };
    m["Next"] = [](A&) -> V {
        Dataset().Next();
        return V();
    };
    m["First"] = [](A&) -> V {
        Dataset().First();
        return V();
    };
    m["Eof"] = [](A&) -> V { return V(Dataset().Eof()); };
}

}  // namespace brl::reports
