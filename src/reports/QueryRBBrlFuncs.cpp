/*
 * Gives the code of report layouts its access to the calculation query: setting the SQL, filling
 * parameters, opening the dataset and walking its records. The dataset functions fetch the shared
 * dataset anew on each call, so they act on whichever one was registered last. GetParam stands
 * apart: it takes the user's answers from the parser in the global print variables and hands value
 * and type back through the argument vector. The calls build on one another: SetQuery, then
 * SetParamValue, then OpenQuery, then field reads with Next until Eof.
 */
#include "reports/QueryRBBrlFuncs.h"

#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"
#include "common/print/ImpFormasTmpltFrm.h"
#include "common/print/SQLParserBrl.h"
#include "common/print/VariablesImpresionBrl.h"
#include "platform/os/Encoding.h"
#include "platform/report/Layout.h"
#include "reports/ImplFuncionesRBBrl.h"

namespace brl::reports {

namespace {

// Turns a missing dataset into a report error, so the functions below can use the reference
// without a null check.
TbrlDADataset& Dataset() {
    TbrlDADataset* d = DatasetQueryBrl();
    if (!d)
        throw report::ReportError("No hay una consulta de cálculos: ninguna ventana de formas de impresión está abierta.");
    return *d;
}

// "NAME=value" lines: the value after the first "=".
std::string ValorDeLinea(const std::string& linea) {
    std::size_t p = linea.find('=');
    return p == std::string::npos ? std::string() : linea.substr(p + 1);
}
// A line without "=" comes back whole, because find then gives npos and substr takes everything.
std::string NombreDeLinea(const std::string& linea) { return linea.substr(0, linea.find('=')); }

// "FECHA_INICIAL" gives "Fecha inicial".
std::string Pregunta(const std::string& nombre) {
    // GetParam looks up date answers by this text, so it has to come out exactly as the parser's
    // question lines spell it.
    std::string t = nombre;
    for (char& c : t)
        if (c == '_') c = ' ';
    t = os::Trim(t);
    return t.empty() ? t : t.substr(0, 1) + os::ToLowerText(t.substr(1));
}

// The parameter as the query receives it: 'text', 'dd.mm.yyyy', a number, 'S' or 'N'.
std::string FormaSql(const TbrlSQLParser& parser, const std::string& nombre, char tipo) {
    // The three lists run in parallel: the index of the matching parameter also picks its display
    // value and its answer. When no name matches, d stays empty and the caller's tipo decides the
    // form.
    const auto& params = parser.Params();
    const auto& display = parser.PreguntasDislayAux();
    const auto& respuestas = const_cast<TbrlSQLParser&>(parser).Preguntas();
    std::string d;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (NombreDeLinea(params[i]) == nombre) {
            // The last character of the parameter's line is its type and overrides the letter
            // passed in. tipo is a copy, so the caller's letter does not change.
            tipo = params[i].empty() ? tipo : params[i].back();
            // Without a display value the user's answer stands for it.
            if (i < display.size())
                d = ValorDeLinea(display[i]);
            else if (i < respuestas.size())
                d = ValorDeLinea(respuestas[i]);
            break;
        }
    switch (tipo) {
        // The date is cut by position: "05/03/2024" gives '05.03.2024'. The size checks keep
        // substr from starting past the end of a shorter text, which would throw.
        case 'F': return "'" + d.substr(0, 2) + "." + (d.size() > 3 ? d.substr(3, 2) : "") + "." +
                         (d.size() > 6 ? d.substr(6, 4) : "") + "'";
        case 'N': return d;
        case 'S': return d == "Sí" ? "'S'" : "'N'";
        default: return "'" + d + "'";
    }
}

int Entero(const std::string& s) {
    std::size_t fin = 0;
    int n = std::stoi(s, &fin);
    // stoi stops at the first character that does not belong to the number, so without this
    // comparison "3a" would pass as 3.
    if (fin != s.size()) throw std::invalid_argument("\"" + s + "\" no es un número entero válido.");
    return n;
}

// Valor and Tipo of a typed parameter of the report's own query (its parser, when
// the print variables carry one).
void GetParam(std::vector<db::Value>& a) {
    const TbrlSQLParser* parser = VariablesImpresionGlobal().VISqlParser;
    // Here a[2] and a[3] keep whatever the layout passed in.
    if (!parser || parser->Params().empty()) return;
    std::string nombre = os::ToUpperText(a[1].ToString());
    char tipo = 'C';
    // A one-letter prefix selects the type: "F_FECHA_INICIAL" becomes type F with the name
    // "FECHA_INICIAL". A name without such a prefix counts as text, type C.
    if (nombre.size() > 2 && nombre[1] == '_' && std::string("CFNS").find(nombre[0]) != std::string::npos) {
        tipo = nombre[0];
        nombre = nombre.substr(2);
    }
    const std::string pregunta = Pregunta(nombre);
    if (pregunta.empty()) throw report::ReportError("El nombre del parámetro \"" + nombre + "\" está incorrecto.");
    db::Value valor;
    if (tipo == 'F') {
        std::string r;
        for (const auto& l : const_cast<TbrlSQLParser*>(parser)->Preguntas())
            if (NombreDeLinea(l) == pregunta) {
                r = ValorDeLinea(l);
                break;
            }
        // The cuts below need day at 0, month at 3 and a four-digit year at 6, hence at least ten
        // characters. An unanswered date ends here too.
        if (r.size() < 10) throw std::invalid_argument("\"" + r + "\" no es una fecha válida.");
        valor = db::Value(TDateTime::FromDate(Entero(r.substr(6, 4)), Entero(r.substr(3, 2)), Entero(r.substr(0, 2))));
    } else if (tipo == 'N') {
        std::string s = os::Trim(FormaSql(*parser, nombre, tipo));
        std::size_t fin = 0;
        double n = std::stod(s, &fin);
        if (fin != s.size()) throw std::invalid_argument("\"" + s + "\" no es un número válido.");
        valor = db::Value(n);
    } else {
        std::string s = FormaSql(*parser, nombre, tipo);
        // FormaSql quotes its result for SQL, but a parameter value travels bare, so one quote is
        // removed at each end and inner quotes stay.
        if (!s.empty() && s.front() == '\'') s.erase(0, 1);
        if (!s.empty() && s.back() == '\'') s.pop_back();
        valor = db::Value(s);
    }
    a[2] = valor;
    a[3] = db::Value(std::string(1, tipo));
}

}  // namespace

void SetQueryCalculosRB(TbrlDADataset* Dataset) { SetDatasetQueryBrl(Dataset); }
TbrlDADataset* QueryCalculosRB() { return DatasetQueryBrl(); }

// Errors of the data-access layer reach the engine as they are. The layout's SQL
// runs as written; values reach it only through its parameters.
void AgregaFuncionesQuery(MapaFuncionesRB& m) {
    using V = db::Value;
    using A = std::vector<db::Value>;
    m["GetParam"] = [](A& a) -> V {
        GetParam(a);
        return V();
    };
    m["SetParamValue"] = [](A& a) -> V {
        Dataset().ParamByName(a[0].ToString()).SetValue(a[1]);
        return V();
    };
    m["GetFieldAsInteger"] = [](A& a) -> V { return V(Dataset().FieldByName(a[0].ToString()).AsInteger()); };
    m["GetFieldAsString"] = [](A& a) -> V {
        std::string nombre = a[0].ToString();
        db::Field& f = Dataset().FieldByName(nombre);
        // The comparison is case-sensitive: a layout that writes "xml" gets the plain string
        // reading instead.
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
        // The old cursor is closed before its text is replaced, and the dataset stays closed until
        // OpenQuery, which leaves room for SetParamValue in between.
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
