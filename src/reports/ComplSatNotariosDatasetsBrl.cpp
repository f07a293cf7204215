/*
 * Holds a notaries complement in six in-memory tables and converts it both ways between XML text
 * and rows. Loading reads the version from the root, has the mapper for that version parse the
 * text into a model, and only then replaces the rows; writing fills a new model from the rows and
 * has a mapper turn it into XML. The model and the mapper last for one call, so the tables carry
 * the data from one call to the next. The column names given in the constructor are the contract
 * that the filling and the reading code both depend on.
 */
#include "reports/ComplSatNotariosDatasetsBrl.h"

#include <cctype>
#include <stdexcept>

#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatNotariosMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"
#include "reports/ComplSatDatasetsComunBrl.h"

namespace brl::reports {

using namespace datasets;

namespace {

// Key for both the mapper and the version lookup, so that loading and writing address the same
// complement.
const char* const kNombre = "notariospublicos:NotariosPublicos";

using TInmueble = TbrlDescInmuebleComplSatNotarios;
using TPersona = TbrlDatosPersonaComplSatNotarios;

// One list drives PonCampos when loading and LeeCampos when writing, so a field added here travels
// in both directions; the property table made in the constructor needs its column too. The static
// list is built on the first call and then shared.
const TCamposTexto<TInmueble>& CamposInmueble() {
    static const TCamposTexto<TInmueble> c = {
        BRL_CAMPO_IGUAL(TInmueble, TipoInmueble), BRL_CAMPO_IGUAL(TInmueble, Calle),
        BRL_CAMPO_IGUAL(TInmueble, NoExterior),   BRL_CAMPO_IGUAL(TInmueble, NoInterior),
        BRL_CAMPO_IGUAL(TInmueble, Colonia),      BRL_CAMPO_IGUAL(TInmueble, Localidad),
        BRL_CAMPO_IGUAL(TInmueble, Referencia),   BRL_CAMPO_IGUAL(TInmueble, Municipio),
        BRL_CAMPO_IGUAL(TInmueble, Estado),       BRL_CAMPO_IGUAL(TInmueble, Pais),
        BRL_CAMPO_IGUAL(TInmueble, CodigoPostal)};
    return c;
}

// Both sides of the sale use this one layout, which lets LlenaPersonas and LeePersona work on
// either table.
std::unique_ptr<TbrlMemTable> TablaPersonas() {
    return NuevaTabla({TxtReq("Nombre", 254), Txt("ApellidoPaterno", 200), Txt("ApellidoMaterno", 200),
                       TxtReq("RFC", 13), Txt("CURP", 18), Real("Porcentaje", true)},
                      {"Porcentaje=[15;2;2;N]"});
}

// The percentage comes as an argument instead of being read from the person, because a single
// owner gets 100 whatever its own element says. The optional texts are trimmed, while Nombre and
// RFC go in as they came.
void AgregaPersona(TbrlMemTable& t, const TPersona& p, long double Porcentaje) {
    t.Append();
    t.FieldByName("Nombre").SetAsString(p.Nombre());
    t.FieldByName("ApellidoPaterno").SetAsString(os::Trim(p.ApellidoPaterno()));
    t.FieldByName("ApellidoMaterno").SetAsString(os::Trim(p.ApellidoMaterno()));
    t.FieldByName("RFC").SetAsString(p.Rfc());
    t.FieldByName("CURP").SetAsString(os::Trim(p.Curp()));
    t.FieldByName("Porcentaje").SetAsFloat(static_cast<double>(Porcentaje));
    t.Post();
}

// Every person of the list unless joint ownership is "No": then the single one with 100.
void LlenaPersonas(TbrlMemTable& t, const TbrlDatosEnajAdqComplSatNotarios& lado) {
    // Just the exact text "No" selects the single person; an empty or different value takes the
    // list. An empty list then adds no row, and GetLoaded answers false.
    if (lado.CoproSocConyugalE() == "No") {
        AgregaPersona(t, lado.DatosUnEnajAdq(), 100);
        return;
    }
    // The share is rounded here with a step of 0.0001, finer than the 0.01 used when writing it
    // back.
    for (const TPersona& p : lado.DatosEnajsAdqs())
        AgregaPersona(t, p, Redondea(NumeroO0(p.Porcentaje()), 0.0001L));
}

// Reads the row the table stands on, so the caller positions it first. The percentage arrives as
// finished text because the callers differ: joint owners pass their column's value, a single owner
// the fixed "100.00".
void LeePersona(TbrlMemTable& t, TPersona& p, const std::string& Porcentaje) {
    p.SetNombre(t.FieldByName("Nombre").AsString());
    p.SetApellidoPaterno(t.FieldByName("ApellidoPaterno").AsString());
    p.SetApellidoMaterno(t.FieldByName("ApellidoMaterno").AsString());
    p.SetRfc(t.FieldByName("RFC").AsString());
    p.SetCurp(t.FieldByName("CURP").AsString());
    p.SetPorcentaje(Porcentaje);
}

}  // namespace

// The tables are opened at once, so a new object already offers empty tables with all their
// columns. Renaming a column here means changing the FieldByName calls and field lists that use
// it; a missing one would show only at run time.
TbrlComplSatNotariosDatasets::TbrlComplSatNotariosDatasets() {
    FDtstComplemento = NuevaTabla({TxtReq("Version", 5)});
    FDtstDescInmuebles = NuevaTabla({TxtReq("TipoInmueble", 2), TxtReq("Calle", 150), Txt("NoExterior", 55),
                                     Txt("NoInterior", 30), Txt("Colonia", 100), Txt("Localidad", 100),
                                     Txt("Referencia", 100), TxtReq("Municipio", 100), TxtReq("Estado", 2),
                                     TxtReq("Pais", 3), TxtReq("CodigoPostal", 5)});
    FDtstDatosOperacion = NuevaTabla({Ent("NumInstrumentoNotarial", true), Fecha("FechaInstNotarial", true),
                                      Real("MontoOperacion", true), Real("Subtotal", true), Real("IVA", true)},
                                     {"FechaInstNotarial=D", "MontoOperacion=[15;2;2;N]", "Subtotal=[15;2;2;N]",
                                      "IVA=[15;2;2;N]"});
    FDtstDatosNotario = NuevaTabla({TxtReq("CURP", 18), Ent("NumNotaria", true), TxtReq("EntidadFederativa", 2),
                                    Txt("Adscripcion", 255)});
    FDtstDatosEnajenante = TablaPersonas();
    FDtstDatosAdquiriente = TablaPersonas();
    AbreTablas({FDtstComplemento.get(), FDtstDescInmuebles.get(), FDtstDatosOperacion.get(), FDtstDatosNotario.get(),
                FDtstDatosEnajenante.get(), FDtstDatosAdquiriente.get()});
}

TbrlComplSatNotariosDatasets::~TbrlComplSatNotariosDatasets() {
    // An exception leaving a destructor would end the program, so a failure while closing is
    // dropped.
    try {
        Clear();
    } catch (...) {
    }
}

void TbrlComplSatNotariosDatasets::Clear() {
    CierraTablas({FDtstComplemento.get(), FDtstDescInmuebles.get(), FDtstDatosOperacion.get(), FDtstDatosNotario.get(),
                  FDtstDatosEnajenante.get(), FDtstDatosAdquiriente.get()});
}

// Looks at the root's Version attribute alone. A missing root or attribute gives an empty text,
// which goes on to the mapper lookup as the version.
std::string TbrlComplSatNotariosDatasets::GetVersionComplementoFromXml(const std::string& XmlString) {
    xml::NodePtr raiz = FXmlData.StrToXmlNode(XmlString);
    return raiz ? raiz->GetAttribute("Version").value_or(std::string()) : std::string();
}

void TbrlComplSatNotariosDatasets::LoadFromString(const std::string& aXmlString) {
    if (aXmlString.empty()) {
        AbreTablas({FDtstComplemento.get(), FDtstDescInmuebles.get(), FDtstDatosOperacion.get(),
                    FDtstDatosNotario.get(), FDtstDatosEnajenante.get(), FDtstDatosAdquiriente.get()});
        return;
    }
    // The version has to be known before parsing because it selects the mapper. Everything up to
    // the finished model happens before a table is touched, which is why an error in these steps
    // leaves the earlier rows in place.
    std::string version = GetVersionComplementoFromXml(aXmlString);
    std::unique_ptr<TbrlComplSatMapper> m;
    std::unique_ptr<TbrlComplSatNotarios> modelo =
        MapperDe<TbrlComplSatNotariosMapper>(m, kNombre, version).XmlToComplSat(aXmlString);
    try {
        SetDatasetsFromComplSat(*modelo);
    } catch (...) {
        throw std::runtime_error(
            "El Complemento de Notarios públicos - Enajenación de bienes inmuebles del Sat no es tipo Xml o no es "
            "válido");
    }
}

bool TbrlComplSatNotariosDatasets::GetLoaded() const {
    // The five tables with content must all have rows; the Version table is not consulted, so a
    // version alone does not count as loaded.
    return TieneFilas(*FDtstDatosOperacion) && TieneFilas(*FDtstDatosNotario) && TieneFilas(*FDtstDescInmuebles) &&
           TieneFilas(*FDtstDatosEnajenante) && TieneFilas(*FDtstDatosAdquiriente);
}

void TbrlComplSatNotariosDatasets::SetDatasetsFromComplSat(const TbrlComplSatNotarios& c) {
    // Rows of an earlier load must go first, or the new ones would be added behind them. Clear
    // also closes the tables, hence the opening that follows.
    Clear();
    try {
        AbreTablas({FDtstComplemento.get(), FDtstDescInmuebles.get(), FDtstDatosOperacion.get(),
                    FDtstDatosNotario.get(), FDtstDatosEnajenante.get(), FDtstDatosAdquiriente.get()});
        FDtstComplemento->Append();
        FDtstComplemento->FieldByName("Version").SetAsString(c.Version());
        FDtstComplemento->Post();

        // One row per property in the model's order; a complement without properties leaves this
        // table empty, and GetLoaded false.
        for (const TInmueble& i : c.DescInmuebles()) {
            FDtstDescInmuebles->Append();
            PonCampos(*FDtstDescInmuebles, i, CamposInmueble());
            FDtstDescInmuebles->Post();
        }

        const auto& o = c.DatosOperacion();
        TbrlMemTable& op = *FDtstDatosOperacion;
        op.Append();
        op.FieldByName("NumInstrumentoNotarial").SetAsInteger(EnteroO0(o.NumInstrumentoNotarial()));
        // GetStrToDate raises on a malformed date, which sends the whole load to the handler below
        // instead of storing a partial operation.
        op.FieldByName("FechaInstNotarial").SetAsDateTime(GetStrToDate(o.FechaInstNotarial()));
        // Rounding is done in long double and the result narrowed to the field's double last. The
        // step of 0.0001 keeps four decimals in the table: 1234.5678 stays as it is here and
        // becomes 1234.57 only on writing.
        op.FieldByName("MontoOperacion").SetAsFloat(static_cast<double>(Redondea(NumeroO0(o.MontoOperacion()), 0.0001L)));
        op.FieldByName("Subtotal").SetAsFloat(static_cast<double>(Redondea(NumeroO0(o.SubTotal()), 0.0001L)));
        op.FieldByName("IVA").SetAsFloat(static_cast<double>(Redondea(NumeroO0(o.Iva()), 0.0001L)));
        op.Post();

        const auto& n = c.DatosNotario();
        TbrlMemTable& nt = *FDtstDatosNotario;
        nt.Append();
        nt.FieldByName("CURP").SetAsString(n.Curp());
        nt.FieldByName("NumNotaria").SetAsInteger(EnteroO0(n.NumNotaria()));
        nt.FieldByName("EntidadFederativa").SetAsString(n.EntidadFederativa());
        nt.FieldByName("Adscripcion").SetAsString(n.Adscripcion());
        nt.Post();

        // Each side follows its own joint-ownership mark, so one may have several rows and the
        // other a single one.
        LlenaPersonas(*FDtstDatosEnajenante, c.DatosEnajenante());
        LlenaPersonas(*FDtstDatosAdquiriente, c.DatosAdquiriente());
    } catch (...) {
        // A failure halfway would leave some tables filled and others not, so all are emptied. The
        // error is not passed on: the caller learns of it from the state of the tables.
        Clear();
    }
}

// Expects a new model, since properties and joint owners are added to its lists and would pile up
// behind existing ones. Walking the tables moves their current row, so a caller in the middle of
// its own traversal loses its place.
void TbrlComplSatNotariosDatasets::SetComplSatFromDatasets(TbrlComplSatNotarios& c) {
    FDtstComplemento->First();
    if (!FDtstComplemento->Eof()) c.SetVersion(FDtstComplemento->FieldByName("Version").AsString());
    for (FDtstDescInmuebles->First(); !FDtstDescInmuebles->Eof(); FDtstDescInmuebles->Next())
        LeeCampos(*FDtstDescInmuebles, c.DescInmuebles().Add(), CamposInmueble());

    TbrlMemTable& op = *FDtstDatosOperacion;
    op.First();
    // With no row the model keeps its initial values; reading fields without a current row is
    // avoided. Only the first row counts here, as in the notary table.
    if (!op.Eof()) {
        auto& o = c.DatosOperacion();
        o.SetNumInstrumentoNotarial(std::to_string(op.FieldByName("NumInstrumentoNotarial").AsInteger()));
        o.SetFechaInstNotarial(GetDateToStr(op.FieldByName("FechaInstNotarial").AsDateTime()));
        o.SetMontoOperacion(GetFloatToStr(op.FieldByName("MontoOperacion").AsFloat(), 0.01L));
        o.SetSubTotal(GetFloatToStr(op.FieldByName("Subtotal").AsFloat(), 0.01L));
        o.SetIva(GetFloatToStr(op.FieldByName("IVA").AsFloat(), 0.01L));
    }
    TbrlMemTable& nt = *FDtstDatosNotario;
    nt.First();
    if (!nt.Eof()) {
        auto& n = c.DatosNotario();
        n.SetCurp(nt.FieldByName("CURP").AsString());
        n.SetNumNotaria(std::to_string(nt.FieldByName("NumNotaria").AsInteger()));
        n.SetEntidadFederativa(nt.FieldByName("EntidadFederativa").AsString());
        n.SetAdscripcion(nt.FieldByName("Adscripcion").AsString());
    }
    // More than one row: joint ownership with every person; otherwise the single one.
    auto lado = [](TbrlMemTable& t, TbrlDatosEnajAdqComplSatNotarios& l) {
        // The number of rows decides, not the percentages. Two rows of 50 give "Si" and two list
        // entries with their shares; one row gives "No" and "100.00" whatever its Porcentaje
        // column holds; no row gives "No" with the person left untouched.
        if (t.RecordCount() > 1) {
            l.SetCoproSocConyugalE("Si");
            for (t.First(); !t.Eof(); t.Next())
                LeePersona(t, l.DatosEnajsAdqs().Add(), GetFloatToStr(t.FieldByName("Porcentaje").AsFloat(), 0.01L));
            return;
        }
        l.SetCoproSocConyugalE("No");
        t.First();
        if (!t.Eof()) LeePersona(t, l.DatosUnEnajAdq(), "100.00");
    };
    lado(*FDtstDatosEnajenante, c.DatosEnajenante());
    lado(*FDtstDatosAdquiriente, c.DatosAdquiriente());
}

std::string TbrlComplSatNotariosDatasets::GetXmlString() {
    TbrlComplSatNotarios c;
    SetComplSatFromDatasets(c);
    // The mapper is chosen by the version obtained for the present moment, not by the table's
    // Version column, which is just copied into the model.
    std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), "");
    std::unique_ptr<TbrlComplSatMapper> m;
    auto& mapper = MapperDe<TbrlComplSatNotariosMapper>(m, kNombre, version);
    // Must come before XmlComplemento, which receives only the mapper and so depends on the node
    // built here.
    mapper.SetNodeFromComplSat(c);
    return XmlComplemento(mapper, "notariospublicos");
}

// Takes year, month and day from fixed positions: "2024-03-15" gives 2024, 3 and 15. The
// separators are not compared and anything after the tenth character is ignored, so
// "2024-03-15T10:00:00" yields the same day. Short text, a non-digit or an error from FromDate all
// end in the one message below.
TDateTime TbrlComplSatNotariosDatasets::GetStrToDate(const std::string& Texto) {
    try {
        auto parte = [&](size_t p, size_t l) {
            if (Texto.size() < p + l) throw std::invalid_argument("corto");
            // std::stoi alone would accept a leading blank or sign, or stop at the first letter,
            // so each character is checked first. The cast is needed because isdigit is undefined
            // for negative char values, as in accented text.
            for (size_t i = p; i < p + l; ++i)
                if (!std::isdigit(static_cast<unsigned char>(Texto[i]))) throw std::invalid_argument("dígito");
            return std::stoi(Texto.substr(p, l));
        };
        return TDateTime::FromDate(parte(0, 4), parte(5, 2), parte(8, 2));
    } catch (...) {
        throw std::runtime_error("Error en TbrlComplSatNotariosDatasets.GetStrToDate, Fecha incorrecta.");
    }
}

// Counterpart of GetStrToDate: its output has the digits at the positions read there.
std::string TbrlComplSatNotariosDatasets::GetDateToStr(TDateTime Fecha) {
    try {
        return Fecha.Format("yyyy-mm-dd");
    } catch (...) {
        throw std::runtime_error("Error en TbrlComplSatNotariosDatasets.GetDateToStr, Fecha incorrecta.");
    }
}

// Fixed point with six decimals (four beyond twelve integer digits), no separators.
std::string TbrlComplSatNotariosDatasets::GetFloatToStr(long double Valor, long double Paso) {
    // A step of 0 means no rounding and also keeps it from reaching Redondea.
    if (Paso != 0) Valor = Redondea(Valor, Paso);
    // FormateaNumero reports a number that does not fit with the text "Error", not with an
    // exception. Of 18 digits, six decimals leave 12 for the integer part and four leave 14, so
    // 1234567890123 takes the second attempt.
    std::string r = FormateaNumero(true, 18, 6, Valor, 6, "F");
    if (r == "Error") r = FormateaNumero(true, 18, 4, Valor, 4, "F");
    return r;
}

}  // namespace brl::reports
