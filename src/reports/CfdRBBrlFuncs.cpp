/*
 * Fills a map of named functions that a report layout calls to print data of a CFDI, the Mexican
 * electronic invoice, or of a withholding certificate. A load function parses the XML text and
 * keeps both the typed model and the root node in one process-wide state, and the getters then
 * read whichever of the two fits. The payment functions need a second load that runs after the
 * CFDI's, because the CFDI version decides the namespace prefix. Functions that query a database
 * use one of two connection slots, catalogue or company, which the SetBase functions must fill
 * first. Arguments travel in one vector that serves for input and output, and with few exceptions
 * failures end as blank values instead of errors in the layout.
 */
#include "reports/CfdRBBrlFuncs.h"

#include <cctype>
#include <map>
#include <stdexcept>
#include <memory>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/ConstRetSatBrl.h"
#include "cfdi/fillers/CfdiConstRetBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"
#include "cfdi/documents/ComplSatComercioExtMapperBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/FormCobMgrBrl.h"
#include "cfdi/documents/LoaderInfoContribuyenteLcoDBBrl.h"
#include "common/ValidadorRfcBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "reports/StringsRBBrlFuncs.h"
#include "common/XmlDataBrl.h"
#include "reports/CfdCartaPorteRBBrl.h"
#include "reports/ComplSatIneDatasetsBrl.h"
#include "reports/ComplSatNotariosDatasetsBrl.h"
#include "reports/ComplSatServParcialesConstDatasetsBrl.h"
#include "reports/QRCodeBrl.h"
#include "reports/ImplFuncionesRBBrl.h"

namespace brl::reports {

namespace {

// One database slot: a borrowed connection plus the transaction and query built on it. The
// connection is not owned, so whoever passes it must keep it alive until another one is set. Qry
// is declared after Transaccion and is therefore destroyed before it, which matters because the
// query holds a raw pointer to the transaction.
struct Metadatos {
    TbrlDADatabase* Base = nullptr;
    std::unique_ptr<TbrlDATransaction> Transaccion;
    std::unique_ptr<TbrlDAQuery> Qry;
};

// The slot for the catalogue lookups, created on first use and kept for the life of the process,
// so it does not depend on the start-up order of other static objects.
Metadatos& Meta() {
    static Metadatos m;
    return m;
}

// A separate slot from Meta(), so that the commits NombreCatalogoSat makes around each lookup do
// not end a company transaction that is still being read.
Metadatos& Empresa() {
    static Metadatos m;
    return m;
}

// Builds a transaction without starting it; the callers activate it later. With read_committed and
// rec_version a query sees the last committed version of a row even while another session is
// changing it, and nowait makes a lock conflict raise at once instead of hanging the report.
std::unique_ptr<TbrlDATransaction> NuevaTransaccion(TbrlDADatabase* Base) {
    auto t = std::make_unique<TbrlDATransaction>();
    t->SetDefaultDatabase(Base);
    t->SetTPBMode(tpbDefault);
    t->TRParams() = {"read_committed", "rec_version", "nowait"};
    return t;
}

// What the getters read. CfdCargado and EsConstRet together say which document is current; the
// model, text and root node of an earlier load can stay behind after a failed one, so code must
// test the flags, through CfdiActual or ConstRetActual, and not the pointers. The payment part has
// its own flag and is filled by its own load function.
struct EstadoCfd {
    std::unique_ptr<TbrlCompSat> CompSat;
    std::unique_ptr<TbrlCfdiConstRet> ConstRetActual;
    bool CfdCargado = false;
    bool EsConstRet = false;
    std::string XmlActual;
    xml::NodePtr NodoRaizActual;
    bool ComplPagosCargado = false;
    xml::NodePtr NodoComplPagos;
    std::string PrefijoPagos;
};

EstadoCfd& Estado() {
    static EstadoCfd e;
    return e;
}

// The current CFDI, or null when none is.
const TbrlCompSat* CfdiActual() {
    const EstadoCfd& e = Estado();
    return e.CfdCargado && !e.EsConstRet ? e.CompSat.get() : nullptr;
}
// The current withholding certificate, or null.
const TbrlConstRetSat* ConstRetActual() {
    const EstadoCfd& e = Estado();
    return e.CfdCargado && e.EsConstRet && e.ConstRetActual ? e.ConstRetActual->ConstRetSat() : nullptr;
}
// The certificate the component holds, current or not.
const TbrlConstRetSat* ConstRetComponente() {
    const EstadoCfd& e = Estado();
    return e.ConstRetActual ? e.ConstRetActual->ConstRetSat() : nullptr;
}

using V = db::Value;
using A = std::vector<db::Value>;
// The zero date stands for "no date" in every date result and date output here, so a layout can
// test for one value.
const TDateTime kFechaVacia(0);

// Turns an unreadable date into kFechaVacia instead of an error. A bare "2023-05-17" also gives
// the empty date, because the parser needs the time part too.
V Fecha(const std::string& texto) { return V(FechaSatToDateTime(texto).value_or(kFechaVacia)); }

// A getter that answers empty text on any failure.
report::ReportFunctionImpl Texto(std::string (*f)()) {
    // Takes a plain function pointer, so the lambdas handed to it cannot capture anything and must
    // reach the document through CfdiActual or the state. The catch also covers errors raised by
    // the model's own accessors.
    return [f](A&) -> V {
        try {
            return V(f());
        } catch (...) {
            return V(std::string());
        }
    };
}

// A complement text function: empty while a certificate is current, for a blank
// argument and on any failure.
report::ReportFunctionImpl Texto1(std::string (*f)(const std::string&)) {
    return [f](A& a) -> V {
        try {
            // The blank test runs before f, so the parser is not handed an empty text. No CFDI has
            // to be current: the data comes from the argument, and only a current certificate
            // blocks the call.
            std::string x = a[0].ToString();
            if (ConstRetActual() || x.find_first_not_of(" \t\r\n") == std::string::npos) return V(std::string());
            return V(f(x));
        } catch (...) {
            return V(std::string());
        }
    };
}

// Tries the capitalised attribute first because CFDI 3.3 and 4.0 write "Version", while 3.2 and
// earlier write "version". With neither, the empty text goes on to the mapper factory.
std::string VersionDe(const xml::NodePtr& raiz) {
    std::string v = raiz->GetAttribute("Version").value_or(std::string());
    return v.empty() ? raiz->GetAttribute("version").value_or(std::string()) : v;
}

// Writes the ten address outputs a[0] to a[9]: street, outer number, inner number, colony,
// locality, reference, municipality, state, country and postal code. With a null d all ten become
// blank, so values of a previous document do not linger. The vector must already hold ten entries,
// since operator[] does not check.
void LlenaDomicilio(A& a, const TbrlDomicilioCompSat* d) {
    const std::string vacio;
    const std::string* v[10] = {&vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio};
    if (d) {
        // Only pointers to the model's strings are gathered here, so the order of this list is
        // what ties each field to its argument position. Changing it silently swaps data in the
        // layouts.
        const std::string* w[10] = {&d->Calle(),     &d->NoExterior(), &d->NoInterior(), &d->Colonia(),
                                    &d->Localidad(), &d->Referencia(), &d->Municipio(),  &d->Estado(),
                                    &d->Pais(),      &d->CodigoPostal()};
        std::copy(std::begin(w), std::end(w), std::begin(v));
    }
    for (int i = 0; i < 10; ++i) a[static_cast<size_t>(i)] = V(*v[i]);
}

// The element children of e named exactly nombre.
std::vector<xml::NodePtr> Hijos(const xml::NodePtr& e, const std::string& nombre) {
    // Looks at direct children only and compares the name with its prefix as written in the XML. A
    // null parent gives an empty list, which lets callers chain lookups such as Hijos(Hijo(root,
    // "x"), "y") without testing the middle step.
    std::vector<xml::NodePtr> r;
    if (!e) return r;
    xml::TXMLNodeList hijos = e->ChildNodes();
    for (int i = 0; i < hijos.Count(); ++i)
        if (hijos[i]->NodeType() == xml::TNodeType::Element && hijos[i]->NodeName() == nombre) r.push_back(hijos[i]);
    return r;
}

// First match in document order, or null. It accepts a null parent because Hijos does, so a path
// with a missing step simply ends in null.
xml::NodePtr Hijo(const xml::NodePtr& e, const std::string& nombre) {
    auto h = Hijos(e, nombre);
    return h.empty() ? nullptr : h.front();
}

// Concept number Posicion among all children of cfdi:Conceptos (a CFDI current).
xml::NodePtr Concepto(int Posicion) {
    // The index is zero-based and counts child nodes of whatever kind or name. With three
    // children, 0 to 2 are valid, and 3 or -1 give null, which callers turn into empty text.
    if (!CfdiActual()) return nullptr;
    xml::NodePtr conceptos = Hijo(Estado().NodoRaizActual, "cfdi:Conceptos");
    if (!conceptos || Posicion < 0) return nullptr;
    xml::TXMLNodeList hijos = conceptos->ChildNodes();
    return Posicion < hijos.Count() ? hijos[Posicion] : nullptr;
}

// name=value of each non-empty attribute, "," after every attribute but the node's
// last, CR LF between nodes.
std::string TextoAtributos(const std::vector<xml::NodePtr>& nodos) {
    std::string r;
    for (size_t i = 0; i < nodos.size(); ++i) {
        xml::TXMLNodeList attrs = nodos[i]->AttributeNodes();
        for (int j = 0; j < attrs.Count(); ++j) {
            std::string valor = attrs[j]->NodeValue().value_or(std::string());
            if (!valor.empty()) r += attrs[j]->NodeName() + "=" + valor;
            // The comma depends on the position of the attribute and not on whether something was
            // written. Attributes A="1", B="" and C="3" give "A=1,,C=3", and an empty last
            // attribute leaves a comma at the end.
            if (j + 1 < attrs.Count()) r += ",";
        }
        if (i + 1 < nodos.size()) r += "\r\n";
    }
    return r;
}

// Name of a catalogue key, or empty text on any failure.
std::string DescripcionSat(const std::string& Tabla, const std::string& Clave) {
    // Callers that build a longer text use this instead of NombreCatalogoSat, so that a failed
    // lookup costs them the name alone and not the rest of the line.
    try {
        return NombreCatalogoSat(Tabla, Clave);
    } catch (...) {
        return std::string();
    }
}

// Attributes of tax nodes, the tax key followed by its name (withheld ones " Ret."+name
// when conRet).
std::string TextoImpuestos(const std::vector<xml::NodePtr>& nodos, bool retenidos, bool conRet,
                           const std::string& clave = "Impuesto") {
    std::string r;
    for (size_t i = 0; i < nodos.size(); ++i) {
        xml::TXMLNodeList attrs = nodos[i]->AttributeNodes();
        for (int j = 0; j < attrs.Count(); ++j) {
            std::string nombre = attrs[j]->NodeName(), valor = attrs[j]->NodeValue().value_or(std::string());
            if (!valor.empty()) {
                r += nombre + "=" + valor;
                if (nombre == clave) {
                    // Calls the raising lookup on purpose of its contract: without a catalogue
                    // database the error passes through here, and the report function that called
                    // answers empty text for the whole tax list. A key the table does not hold
                    // gives an empty name and is printed alone.
                    std::string desc = NombreCatalogoSat("SAT_IMPUESTO", valor);
                    // If the table names key 002 "IVA", the text reads "Impuesto=002 IVA". For a
                    // withheld tax with conRet it reads "Impuesto=002 Ret.IVA", with no space
                    // after the point.
                    if (!desc.empty()) r += (conRet && retenidos ? " Ret." : " ") + desc;
                }
            }
            if (j + 1 < attrs.Count()) r += ",";
        }
        if (i + 1 < nodos.size()) r += "\r\n";
    }
    return r;
}

// Tipo "Traslados" or another (withholdings) under an Impuestos element.
std::string Impuestos(const xml::NodePtr& padre, const std::string& Tipo, bool conRet) {
    // Tipo is also the name of the group element. "Traslados" walks cfdi:Impuestos,
    // cfdi:Traslados, cfdi:Traslado; another value, such as "Retenciones", walks cfdi:Impuestos,
    // cfdi:Retenciones, cfdi:Retencion. Because Hijo sees direct children only, a call with the
    // root reads the document's totals and does not pick up the taxes inside the concepts.
    xml::NodePtr imp = Hijo(padre, "cfdi:Impuestos");
    if (!imp) return std::string();
    xml::NodePtr grupo = Hijo(imp, "cfdi:" + Tipo);
    if (!grupo) return std::string();
    bool traslados = Tipo == "Traslados";
    return TextoImpuestos(Hijos(grupo, traslados ? "cfdi:Traslado" : "cfdi:Retencion"), !traslados, conRet);
}

// Payment node number i (payments 2.0 count the totals node first).
xml::NodePtr NodoPago(int i) {
    // Indexes every child node of the payments element, the same numbering that
    // CfdGetComplPagosCount reports. In payments 2.0, where the totals node comes first, index 0
    // is the totals and the first payment is 1. PagoModelo counts differently, so the two indexes
    // must not be mixed.
    const EstadoCfd& e = Estado();
    if (!e.ComplPagosCargado || !e.NodoComplPagos || i < 0) return nullptr;
    xml::TXMLNodeList hijos = e.NodoComplPagos->ChildNodes();
    return i < hijos.Count() ? hijos[i] : nullptr;
}

// Asks for a current CFDI as well as a loaded payments node, so a certificate loaded afterwards
// hides the payments from the functions that test this.
bool ListoPagos() { return CfdiActual() && Estado().ComplPagosCargado; }

// Payment taxes (payments 2.0 names) under an element: grupo ImpuestosP or ImpuestosDR.
std::string ImpuestosPago(const xml::NodePtr& padre, const std::string& grupo, const std::string& Tipo,
                          const std::string& traslados, const std::string& traslado, const std::string& retencion,
                          const std::string& clave) {
    // The prefix is fixed to pago20, so a payments 1.0 document finds no group and gives empty
    // text. Tipo equal to the traslados name selects the transferred-tax element; another value
    // selects the withheld one. The clave parameter is needed because the key attribute changes
    // its name, ImpuestoP in the payment and ImpuestoDR in the related document.
    xml::NodePtr imp = Hijo(padre, "pago20:" + grupo);
    if (!imp) return std::string();
    xml::NodePtr g = Hijo(imp, "pago20:" + Tipo);
    if (!g) return std::string();
    bool esTraslado = Tipo == traslados;
    return TextoImpuestos(Hijos(g, "pago20:" + (esTraslado ? traslado : retencion)), !esTraslado, true, clave);
}

// Comma-separated payment forms joined again by ", ".
std::string FormasCobToString(const std::string& Formas) {
    // These two legends are whole phrases and not lists, so they go back untouched.
    if (Formas == "No identificado" || Formas == "No aplica") return Formas;
    std::string r;
    size_t p = 0;
    // The position may equal the length, as it does after a trailing comma; substr then returns an
    // empty piece, which is dropped. For "01, ,03 " the pieces are "01", blank and "03", and the
    // result is "01, 03".
    while (p <= Formas.size()) {
        size_t coma = Formas.find(',', p);
        std::string f = Formas.substr(p, coma == std::string::npos ? std::string::npos : coma - p);
        auto b = f.find_first_not_of(' '), e = f.find_last_not_of(' ');
        f = b == std::string::npos ? std::string() : f.substr(b, e - b + 1);
        if (!f.empty()) r += (r.empty() ? "" : ", ") + f;
        if (coma == std::string::npos) break;
        p = coma + 1;
    }
    return r;
}


// The element of a complement by its exact qualified name, or null.
xml::NodePtr NodoComplemento(const TbrlComplementoCompSat& Comp, const std::string& Nombre) {
    // The name includes the prefix, so "donat:Donatarias" matches only if the document uses that
    // very prefix. An entry without a mapper is passed over, because the node is reached through
    // it.
    for (const auto& [nombre, mapper] : Comp.Nodos())
        if (nombre == Nombre && mapper) return mapper->Nodo();
    return nullptr;
}

// A null node gives empty text, so the result of a failed lookup can be passed straight in.
std::string Atributo(const xml::NodePtr& Nodo, const std::string& Nombre) {
    std::string v;
    if (Nodo) TbrlXmlData().GetAttrValue(Nodo, Nombre, v);
    return v;
}

// A concept's complement; out of range raises.
xml::NodePtr ComplementoDeConcepto(const TbrlCompSat& c, int Posicion, const std::string& Nombre) {
    // Positions are zero-based over the model's concept list, which is a different count from the
    // raw child nodes used by Concepto. Both callers sit inside a try block and turn the error
    // into blank outputs.
    if (Posicion < 0 || Posicion >= c.Conceptos().Count()) throw std::out_of_range("concepto");
    return NodoComplemento(c.Conceptos().Get(Posicion).ComplementoConcepto(), Nombre);
}

// Versions other than 4.0, and the case of no current CFDI, all give the 1.0 prefix.
// CfdLoadFromStringComplPagos applies the same rule, and the two must stay in step.
std::string Prefijo() {
    const TbrlCompSat* c = CfdiActual();
    return c && c->Version() == "4.0" ? "pago20" : "pago10";
}

// The payment number i among the payment nodes only, or null.
xml::NodePtr PagoModelo(int i) {
    // Counts only the Pago elements, from zero. In a document with the children Totales, Pago,
    // Pago, index 0 here is the same node as index 1 in NodoPago.
    if (!ListoPagos() || i < 0) return nullptr;
    auto pagos = Hijos(Estado().NodoComplPagos, Estado().PrefijoPagos + ":Pago");
    return i < static_cast<int>(pagos.size()) ? pagos[static_cast<size_t>(i)] : nullptr;
}

// The related document with IdDocumento exactly UUID of a payment, or null.
xml::NodePtr DoctoRelacionado(const xml::NodePtr& Pago, const std::string& UUID) {
    // The comparison is exact, so the same UUID in another letter case is not found. If a payment
    // lists a document twice, the first entry wins.
    if (!Pago) return nullptr;
    for (const auto& d : Hijos(Pago, Estado().PrefijoPagos + ":DoctoRelacionado"))
        if (d->GetAttribute("IdDocumento").value_or(std::string()) == UUID) return d;
    return nullptr;
}

// The whole text must be a number, since stod stops quietly at the first character it cannot use.
// "12.5" gives 12.5; "12.5kg" is read up to 4 of its 6 characters and gives 0, as do empty and
// overflowing texts.
double Numero(const std::string& t) {
    try {
        size_t n = 0;
        double v = std::stod(t, &n);
        return n == t.size() ? v : 0;
    } catch (...) {
        return 0;
    }
}


// Strips spaces only; tabs and line ends stay. A text made of spaces becomes empty, which is how
// the callers decide to leave out a line.
std::string Recorta(const std::string& t) {
    auto b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

// The foreign-trade model of a complement text; null for a version without mapper.
std::unique_ptr<TbrlComplSatComercioExt> ModeloComercioExt(const std::string& Texto) {
    // The version attribute picks both the element name and the mapper, so supporting a further
    // version means adding its qualified name here. Malformed XML raises, and the callers answer
    // empty text.
    xml::NodePtr raiz = TbrlXmlData().StrToXmlNode(Texto);
    std::string version = raiz->GetAttribute("Version").value_or(std::string());
    std::string nombre = version == "1.0" ? "cce:ComercioExterior" : version == "1.1" ? "cce11:ComercioExterior" : "";
    if (nombre.empty()) return nullptr;
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(nombre, version);
    // The cast yields null if the factory returns a mapper of another class. This pointer is a
    // view into m, which keeps ownership and dies on return; the model handed back belongs to the
    // caller.
    auto* mapper = dynamic_cast<TbrlComplSatComercioExtMapper*>(m.get());
    return mapper ? mapper->XmlToComplSat(Texto) : nullptr;
}

// The last line is closed by CR LF too, so texts built here can be joined without adding a
// separator. An empty list gives empty text.
std::string Lineas(const std::vector<std::string>& L) {
    std::string r;
    for (const auto& l : L) r += l + "\r\n";
    return r;
}


std::string Monto(long double v) { return FormateaNumero(true, 15, 2, Redondea(v, 0.0001L), 2, "N"); }

// Street, colony, reference, locality and "municipality, state, postal code" lines.
template <class Inmueble>
void LineasDomicilio(std::vector<std::string>& l, const std::string& sangria, const Inmueble& d,
                     const TbrlEstadosSat& estados) {
    // The street and the municipality lines are added even if their fields are blank; the others
    // appear only when filled. Street "Juárez", outer number "10" and inner number "3" give
    // "Juárez 10-3". The template accepts any type with these accessor names.
    std::string calle = sangria + Recorta(d.Calle()) + " " + Recorta(d.NoExterior());
    if (!Recorta(d.NoInterior()).empty()) calle += "-" + Recorta(d.NoInterior());
    l.push_back(calle);
    if (!Recorta(d.Colonia()).empty()) l.push_back(sangria + Recorta(d.Colonia()));
    if (!Recorta(d.Referencia()).empty()) l.push_back(sangria + Recorta(d.Referencia()));
    // The locality is left out when it repeats the municipality, which is printed in the next line
    // anyway. Both sides are trimmed first, so padding does not make equal names look different.
    if (!Recorta(d.Localidad()).empty() && Recorta(d.Localidad()) != Recorta(d.Municipio()))
        l.push_back(sangria + Recorta(d.Localidad()));
    l.push_back(sangria + Recorta(d.Municipio()) + ", " + estados.GetNombre(d.Estado()) + ", " +
                Recorta(d.CodigoPostal()));
}

// The address fields of the current row of a print table.
struct DomicilioDeFila {
    // Holds a reference and copies nothing: each accessor reads the row the cursor is on at that
    // moment. The table must outlive this object, and the cursor must not move while an address is
    // being written.
    TbrlMemTable& t;
    std::string Campo(const char* n) const { return t.FieldByName(n).AsString(); }
    std::string Calle() const { return Campo("Calle"); }
    std::string NoExterior() const { return Campo("NoExterior"); }
    std::string NoInterior() const { return Campo("NoInterior"); }
    std::string Colonia() const { return Campo("Colonia"); }
    std::string Referencia() const { return Campo("Referencia"); }
    std::string Localidad() const { return Campo("Localidad"); }
    std::string Municipio() const { return Campo("Municipio"); }
    std::string Estado() const { return Campo("Estado"); }
    std::string CodigoPostal() const { return Campo("CodigoPostal"); }
};

// Sellers or buyers: two lines per row of the table.
void LineasPersonas(std::vector<std::string>& l, TbrlMemTable& t) {
    // Walks the table from the first row and leaves the cursor at the end, so a caller that needs
    // a row afterwards must position it again. An empty table adds no lines, although the caller
    // has already printed the heading.
    for (t.First(); !t.Eof(); t.Next()) {
        auto campo = [&](const char* n) { return t.FieldByName(n).AsString(); };
        std::string n = "  " + campo("Nombre");
        if (!Recorta(campo("ApellidoPaterno")).empty()) n += " " + Recorta(campo("ApellidoPaterno"));
        if (!Recorta(campo("ApellidoMaterno")).empty()) n += " " + Recorta(campo("ApellidoMaterno"));
        l.push_back(n);
        std::string r = "    RFC: " + Recorta(campo("RFC"));
        if (!Recorta(campo("CURP")).empty()) r += "    CURP: " + Recorta(campo("CURP"));
        l.push_back(r + "    Porcentaje: " + Monto(t.FieldByName("Porcentaje").AsFloat()) + "%");
    }
}


// A query of the company database in its shared transaction.
std::unique_ptr<TbrlDAQuery> ConsultaEmpresa(std::initializer_list<const char*> Lineas) {
    // Returns a query that is neither bound nor opened. It points to the shared transaction
    // without owning it, so it has to be gone before SetBaseEmpresaRB replaces that transaction.
    // Raises when no company database is set, which is why the callers create it within their try
    // block.
    TbrlDATransaction& t = TransaccionEmpresaRB();
    auto q = std::make_unique<TbrlDAQuery>();
    q->SetDatabase(t.DefaultDatabase());
    q->SetTransaction(&t);
    for (const char* l : Lineas) q->SQL().Add(l);
    return q;
}

// Commits whatever the shared transaction still has open and starts a new one. It must run before
// any query of the current function is opened, as the commit would end the transaction under it.
void ReiniciaTransaccionEmpresa() {
    TbrlDATransaction& t = TransaccionEmpresaRB();
    if (t.InTransaction()) t.Commit();
    t.SetActive(true);
}

// Swallows every error because it is called from catch blocks: TransaccionEmpresaRB raises without
// a database, and that second error would escape to the layout. When no transaction is running it
// does nothing, so it may be called after an earlier commit.
void TerminaTransaccionEmpresa(bool Confirma) {
    try {
        TbrlDATransaction& t = TransaccionEmpresaRB();
        if (!t.InTransaction()) return;
        if (Confirma)
            t.Commit();
        else
            t.Rollback();
    } catch (...) {
    }
}

// "FOLIO    dd/mmm/yyyy    UUID" of a stored CFDI (the folio only when it has one).
std::string LineaCfdi(TbrlDAQuery& q) {
    // Reads the current row and does not check for one, so callers test Eof first. The folio is
    // trimmed just for the blank test and is printed as stored.
    std::string folio = q.FieldByName("FOLIO").AsString();
    std::string r = Recorta(folio).empty() ? std::string() : folio + "    ";
    return r + q.FieldByName("FECHA").AsDateTime().Format("dd/mmm/yyyy") + "    " + q.FieldByName("UUID").AsString();
}

}  // namespace

void SetBaseMetadatosRB(TbrlDADatabase* Base) {
    Metadatos& m = Meta();
    // The order counts here: the query is closed before its transaction is rolled back, and it is
    // freed before the transaction it points to. The rollback still works on the old connection,
    // so the old database must be alive when this is called. A null Base is accepted and makes
    // later lookups raise.
    if (m.Qry) m.Qry->Close();
    if (m.Transaccion && m.Transaccion->InTransaction()) m.Transaccion->Rollback();
    m.Qry.reset();
    m.Transaccion.reset();
    m.Base = Base;
}

void SetBaseEmpresaRB(TbrlDADatabase* Base) {
    // There is no query to close in this slot, since company queries are created per call by
    // ConsultaEmpresa. The transaction is dropped and built again for the new connection on the
    // next use.
    Metadatos& m = Empresa();
    if (m.Transaccion && m.Transaccion->InTransaction()) m.Transaccion->Rollback();
    m.Transaccion.reset();
    m.Base = Base;
}

TbrlDATransaction& TransaccionEmpresaRB() {
    // Creates the transaction on the first request after a database is set, but does not start it.
    // The reference stays valid until SetBaseEmpresaRB is called; keeping it longer leaves it
    // dangling.
    Metadatos& m = Empresa();
    if (!m.Base) throw std::runtime_error("No hay base de datos de la empresa para los documentos.");
    if (!m.Transaccion) m.Transaccion = NuevaTransaccion(m.Base);
    return *m.Transaccion;
}

std::string NombreCatalogoSat(const std::string& Tabla, const std::string& Clave) {
    // The query and transaction are created once and reused by later lookups. Unlike
    // DescripcionSat, this raises when there is no database or the query fails; a key that is not
    // in the table is no error and gives empty text.
    Metadatos& m = Meta();
    if (!m.Base) throw std::runtime_error("No hay base de datos de metadatos para los catálogos del SAT.");
    if (!m.Transaccion) m.Transaccion = NuevaTransaccion(m.Base);
    if (!m.Qry) {
        m.Qry = std::make_unique<TbrlDAQuery>();
        m.Qry->SetDatabase(m.Base);
        m.Qry->SetTransaction(m.Transaccion.get());
    }
    // A transaction is still open here if an earlier lookup raised between its start and its
    // commit. It has to be closed before a new one can start.
    if (m.Transaccion->InTransaction()) m.Transaccion->Commit();
    m.Transaccion->SetActive(true);
    m.Qry->Close();
    m.Qry->SQL().Clear();
    // The table always comes from a fixed list; the key is bound.
    m.Qry->SQL().Add("SELECT NOMBRE");
    m.Qry->SQL().Add("FROM " + Tabla);
    m.Qry->SQL().Add("WHERE CLAVE = :CLAVE");
    m.Qry->ParamByName("CLAVE").SetAsString(Clave);
    m.Qry->Open();
    // The name is copied out before Close, because the field belongs to the open row.
    std::string nombre = m.Qry->Eof() ? std::string() : m.Qry->FieldByName("NOMBRE").AsString();
    m.Qry->Close();
    m.Transaccion->Commit();
    return nombre;
}

std::optional<TDateTime> FechaSatToDateTime(const std::string& s) {
    // Reads a fixed number of digits at a fixed position and fails on a short text or another
    // character. It fills valor digit by digit, so "17" becomes 1 and then 17.
    auto parte = [&](size_t pos, size_t largo, int& valor) {
        if (s.size() < pos + largo) return false;
        valor = 0;
        for (size_t i = pos; i < pos + largo; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
            valor = valor * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, m, d, h, n, sec;
    // For "2023-05-17T09:30:00" the six parts start at 0, 5, 8, 11, 14 and 17. The characters
    // between them are not looked at, and anything after the seconds is ignored. The variables
    // have no initial value, so they may be used only after all six reads have succeeded.
    if (!parte(0, 4, y) || !parte(5, 2, m) || !parte(8, 2, d) || !parte(11, 2, h) || !parte(14, 2, n) ||
        !parte(17, 2, sec))
        return std::nullopt;
    // Time limits are tested here, while an impossible day or month, such as month 13, is left to
    // FromDateTime, whose error becomes an empty result.
    if (h > 23 || n > 59 || sec > 59) return std::nullopt;
    try {
        return TDateTime::FromDateTime(y, m, d, h, n, sec);
    } catch (...) {
        return std::nullopt;
    }
}

// Versions 3.3 and 4.0 store catalogue keys for payment method, payment form and use, which have
// to be looked up. Earlier versions store readable text in those fields and are printed without a
// lookup.
bool AplicaVersion(const std::string& Version) { return Version == "3.3" || Version == "4.0"; }

// Each entry receives the layout's arguments in a vector and writes its outputs back into the same
// positions. The positions are not checked, so the caller must supply as many arguments as the
// function uses. An entry already in the map under the same name is replaced.
void AgregaFuncionesCfd(MapaFuncionesRB& m) {
    m["CfdLoadFromString"] = [](A& a) -> V {
        EstadoCfd& e = Estado();
        // The flag drops before anything else, so an empty text or a failed load leaves no current
        // document instead of the previous one. Passing an empty text is thus a way to unload.
        e.CfdCargado = false;
        std::string texto = a[0].ToString();
        if (texto.empty()) return V();
        try {
            TbrlXmlData xml;
            xml::NodePtr raiz = xml.StrToXmlNode(texto);
            std::unique_ptr<TbrlCompSatMapper> mapper = TbrlCompSatMapperFactory::CreateInstance(VersionDe(raiz));
            // The text is turned into two forms: the model, for typed getters, and the raw node
            // tree, for those that print attributes by name. The flags are set last, after each
            // step that can raise, so a half-finished load does not become current.
            e.CompSat = mapper->XmlToCompSat(texto);
            e.XmlActual = texto;
            e.NodoRaizActual = raiz;
            e.CfdCargado = true;
            e.EsConstRet = false;
        } catch (...) {
        }
        return V();
    };
    m["CfdLoadFromStringConstRet"] = [](A& a) -> V {
        EstadoCfd& e = Estado();
        e.CfdCargado = false;
        std::string texto = a[0].ToString();
        if (texto.empty()) return V();
        try {
            // The component is created once and then reused. It outlives the moment the
            // certificate stops being current, which is what ConstRetComponente relies on for the
            // receiver and issuer getters.
            if (!e.ConstRetActual) e.ConstRetActual = std::make_unique<TbrlCfdiConstRet>();
            e.ConstRetActual->LoadFromString(texto);
            TbrlXmlData xml;
            e.NodoRaizActual = xml.StrToXmlNode(texto);
            e.XmlActual = texto;
            e.CfdCargado = true;
            e.EsConstRet = true;
        } catch (...) {
        }
        return V();
    };
    m["CfdGet"] = [](A& a) -> V {
        try {
            const EstadoCfd& e = Estado();
            if (!e.CfdCargado || !e.NodoRaizActual) return V(std::string());
            std::string nodo = a[0].ToString();
            xml::NodePtr elemento;
            // An empty name or "Comprobante" means the root element. Another name, such as
            // "Emisor", is searched as cfdi:Emisor among the root's direct children, and the first
            // match is used; a nested element such as "Concepto" is not reached this way.
            if (nodo.empty() || "cfdi:" + nodo == "cfdi:Comprobante") {
                elemento = e.NodoRaizActual;
            } else {
                xml::TXMLNodeList hijos = e.NodoRaizActual->ChildNodes();
                for (int i = 0; i < hijos.Count() && !elemento; ++i)
                    if (hijos[i]->NodeName() == "cfdi:" + nodo) elemento = hijos[i];
            }
            std::string valor;
            if (!elemento || !TbrlXmlData().GetAttrValue(elemento, a[1].ToString(), valor)) return V(std::string());
            return V(valor);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdFechaSatToDateTime"] = [](A& a) -> V { return Fecha(a[0].ToString()); };

    // Only when a CFDI is current.
    m["CfdGetNumAprob"] = Texto([] { return CfdiActual() ? CfdiActual()->NoAprobacion() : std::string(); });
    m["CfdGetAnoAprob"] = Texto([] { return CfdiActual() ? CfdiActual()->AnoAprobacion() : std::string(); });
    m["CfdGetLugarExpedicion"] = Texto([] { return CfdiActual() ? CfdiActual()->LugarExpedicion() : std::string(); });
    m["CfdGetNumParcialidad"] = Texto([] { return CfdiActual() ? CfdiActual()->FormaDePago() : std::string(); });
    m["CfdGetResidenciaFiscalReceptor"] =
        Texto([] { return CfdiActual() ? CfdiActual()->Receptor().ResidenciaFiscal() : std::string(); });
    m["CfdGetRegimenFiscalReceptor"] =
        Texto([] { return CfdiActual() ? CfdiActual()->Receptor().RegimenFiscal() : std::string(); });
    m["CfdGetNombreFiscalEmisor"] = Texto([] { return CfdiActual() ? CfdiActual()->Emisor().Nombre() : std::string(); });
    m["CfdGetNumeroCtaPredial"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        if (!c || c->Conceptos().Count() == 0) return std::string();
        // Only the first property-tax account of the first concept is printed. Both lists are
        // tested for being empty before Get(0).
        const auto& cuentas = c->Conceptos().Get(0).CuentasPredial();
        return cuentas.Count() == 0 ? std::string() : cuentas.Get(0).Numero();
    });
    m["CfdGetNumCtaPago"] = [](A&) -> V { return V(std::string()); };

    // The current CFDI's or certificate's.
    m["CfdGetSerieCert"] = Texto([] {
        // The pattern of this group: at most one of the two pointers is non-null, because
        // CfdiActual needs EsConstRet false and ConstRetActual needs it true. With no document
        // current the answer is empty text.
        if (auto c = CfdiActual()) return c->NoCertificado();
        return ConstRetActual() ? ConstRetActual()->NumCert() : std::string();
    });
    m["CfdGetCadenaOriginal"] = Texto([] {
        if (auto c = CfdiActual()) return c->CadenaOriginal();
        return ConstRetActual() ? ConstRetActual()->CadenaOriginal() : std::string();
    });
    m["CfdGetSello"] = Texto([] {
        if (auto c = CfdiActual()) return c->Sello();
        return ConstRetActual() ? ConstRetActual()->Sello() : std::string();
    });
    m["CfdGetCfdGetVersion"] = Texto([] {
        if (auto c = CfdiActual()) return c->Version();
        return ConstRetActual() ? ConstRetActual()->Version() : std::string();
    });
    m["CfdGetSelloSat"] = Texto([] {
        if (auto c = CfdiActual()) return c->Complemento().TimbreFiscalDigital().SelloSat();
        return ConstRetActual() ? ConstRetActual()->Complemento().TimbreFiscalDigital().SelloSat() : std::string();
    });
    m["CfdGetSerieCertSat"] = Texto([] {
        if (auto c = CfdiActual()) return c->Complemento().TimbreFiscalDigital().NoCertificadoSat();
        return ConstRetActual() ? ConstRetActual()->Complemento().TimbreFiscalDigital().NoCertificadoSat()
                                : std::string();
    });
    m["CfdGetCadenaOriginalTimbre"] = Texto([] {
        auto cadena = [](const TbrlComplementoCompSat& comp) {
            // Tests for the stamp node first, so an unstamped document gives empty text instead of
            // a chain built from blank fields. Both kinds of document use the same complement
            // type, so one lambda serves them.
            return comp.NodoTimbreFiscalDigital() ? comp.TimbreFiscalDigital().GetCadenaOriginal() : std::string();
        };
        if (auto c = CfdiActual()) return cadena(c->Complemento());
        return ConstRetActual() ? cadena(ConstRetActual()->Complemento()) : std::string();
    });
    m["CfdGetFechaHora"] = [](A&) -> V {
        // The date functions cannot go through Texto, which returns text. Fecha takes care of
        // unreadable dates by answering kFechaVacia.
        if (auto c = CfdiActual()) return Fecha(c->Fecha());
        return ConstRetActual() ? Fecha(ConstRetActual()->FechaExp()) : V(kFechaVacia);
    };
    m["CfdGetFechaHoraTimbrado"] = [](A&) -> V {
        if (auto c = CfdiActual()) return Fecha(c->Complemento().TimbreFiscalDigital().FechaTimbrado());
        return ConstRetActual() ? Fecha(ConstRetActual()->Complemento().TimbreFiscalDigital().FechaTimbrado())
                                : V(kFechaVacia);
    };

    // The current CFDI's, otherwise the certificate the component holds.
    m["CfdGetNombreFiscalReceptor"] = Texto([] {
        if (auto c = CfdiActual()) return c->Receptor().Nombre();
        return ConstRetComponente() ? ConstRetComponente()->Receptor().Nacional().NomDenRazSocR() : std::string();
    });
    m["CfdGetDomicilioFiscalReceptor"] = Texto([] {
        if (auto c = CfdiActual()) return c->Receptor().DomicilioFiscal();
        return ConstRetComponente() ? ConstRetComponente()->Receptor().Nacional().DomicilioFiscalR() : std::string();
    });
    m["CfdGetRegimenFiscalEmisor"] = Texto([] {
        if (auto c = CfdiActual())
            return c->Emisor().RegimenFiscal().empty() ? std::string() : c->Emisor().RegimenFiscal().front();
        return ConstRetComponente() ? ConstRetComponente()->Emisor().RegimenFiscalE() : std::string();
    });
    m["CfdGetResidenciaFiscalEmisor"] = Texto([] {
        // A certificate carries no issuer address.
        return CfdiActual() ? CfdiActual()->Emisor().DomicilioFiscal().CodigoPostal() : std::string();
    });

    m["CfdGetExpedidoEn"] = [](A& a) -> V {
        LlenaDomicilio(a, CfdiActual() ? &CfdiActual()->Emisor().ExpedidoEn() : nullptr);
        return V();
    };
    m["CfdGetDomicilioFiscal"] = [](A& a) -> V {
        LlenaDomicilio(a, CfdiActual() ? &CfdiActual()->Emisor().DomicilioFiscal() : nullptr);
        return V();
    };
    m["CfdGetConcepto"] = [](A& a) -> V {
        try {
            xml::NodePtr c = Concepto(a[0].ToInt32());
            std::string valor;
            if (!c || !TbrlXmlData().GetAttrValue(c, a[1].ToString(), valor)) return V(std::string());
            return V(valor);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetConceptoInformacionAduanera"] = [](A& a) -> V {
        try {
            // No test for a missing concept is needed: Concepto gives null, Hijos gives an empty
            // list for it, and the text comes out empty.
            return V(TextoAtributos(Hijos(Concepto(a[0].ToInt32()), "cfdi:InformacionAduanera")));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetCfdisRelacionados"] = [](A&) -> V {
        try {
            if (!CfdiActual()) return V(std::string());
            return V(TextoAtributos(Hijos(Hijo(Estado().NodoRaizActual, "cfdi:CfdiRelacionados"), "cfdi:CfdiRelacionado")));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetFechaHoraDocto"] = [](A& a) -> V {
        try {
            return V(TbrlCompSatFuncs::GetFechaHoraComp(a[0].ToDateTime(), a[1].ToDateTime(), a[2].ToDateTime()));
        } catch (...) {
            return V(kFechaVacia);
        }
    };
    m["CfdGetDatosCobroParcialidad"] = [](A& a) -> V {
        // The outputs are cleared first and written together at the end, after both the date and
        // the amount have been read. An unreadable date or amount therefore leaves all four blank
        // or zero, and never a partial set.
        a[0] = V(std::string());
        a[1] = V(std::string());
        a[2] = V(kFechaVacia);
        a[3] = V(0.0);
        const TbrlCompSat* c = CfdiActual();
        if (!c) return V();
        try {
            std::optional<TDateTime> fecha = FechaSatToDateTime(c->FechaFolioFiscalOrig());
            if (!fecha) return V();
            size_t usados = 0;
            double monto = std::stod(c->MontoFolioFiscalOrig(), &usados);
            // Rejects an amount with extra characters: "1500.00" uses its 7 characters, while
            // "1500.00 MXN" uses 7 of 11 and is refused.
            if (usados != c->MontoFolioFiscalOrig().size()) return V();
            a[0] = V(c->FolioFiscalOrig());
            a[1] = V(c->SerieFolioFiscalOrig());
            a[2] = V(*fecha);
            a[3] = V(monto);
        } catch (...) {
        }
        return V();
    };
    m["CfdGetMetodoDePago"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        if (!c) return std::string();
        if (AplicaVersion(c->Version())) return DescripcionSat("SAT_METODO_PAGO", c->MetodoDePago());
        return FormasCobToString(c->MetodoDePago());
    });
    m["CfdGetFormaDePago"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        if (!c) return std::string();
        return AplicaVersion(c->Version()) ? DescripcionSat("SAT_FORMA_PAGO", c->FormaDePago()) : c->FormaDePago();
    });
    m["CfdGetUsoCfdi"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        return c && AplicaVersion(c->Version()) ? DescripcionSat("SAT_USO_CFDI", c->Receptor().UsoCFDI())
                                                : std::string();
    });
    m["CfdGetDescripcionSat"] = [](A& a) -> V {
        // The layout's word is used only as a key of this list, and the table name comes from the
        // value. That matters because NombreCatalogoSat puts the table name directly into the SQL
        // text. An unknown word gives empty text.
        static const std::map<std::string, std::string> tablas = {
            {"FormaPago", "SAT_FORMA_PAGO"},         {"MetodoPago", "SAT_METODO_PAGO"},
            {"UsoCFDI", "SAT_USO_CFDI"},             {"ClaveProdServ", "SAT_CLAVE_PROD_SERV"},
            {"ClaveUnidad", "SAT_CLAVE_UNIDAD"},     {"Impuesto", "SAT_IMPUESTO"},
            {"RegimenFiscal", "SAT_REGIMEN_FISCAL"}, {"TipoRelacion", "SAT_TIPO_RELACION"},
            {"Aduana", "SAT_ADUANA"},                {"Moneda", "SAT_MONEDA"},
            {"Pais", "SAT_PAIS"},                    {"TipoDeComprobante", "SAT_TIPO_DE_COMPROBANTE"}};
        auto it = tablas.find(a[0].ToString());
        return V(it == tablas.end() ? std::string() : DescripcionSat(it->second, a[1].ToString()));
    };
    m["CfdGetImpuestos"] = [](A& a) -> V {
        try {
            // Passes false for conRet, so withheld taxes of the whole document are named without
            // the "Ret." mark that the concept version adds.
            return V(CfdiActual() ? Impuestos(Estado().NodoRaizActual, a[0].ToString(), false) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetConceptoImpuestos"] = [](A& a) -> V {
        try {
            xml::NodePtr c = Concepto(a[0].ToInt32());
            return V(c ? Impuestos(c, a[1].ToString(), true) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdLoadFromStringComplPagos"] = [](A& a) -> V {
        EstadoCfd& e = Estado();
        // Must follow CfdLoadFromString: with no current CFDI it does no more than clear the flag.
        // It also has to be repeated for each new CFDI, since the node it stores comes from the
        // text given here.
        e.ComplPagosCargado = false;
        const TbrlCompSat* c = CfdiActual();
        std::string texto = a[0].ToString();
        if (!c || texto.empty()) return V();
        try {
            // The prefix comes from the current CFDI's version and not from the text passed in. A
            // text whose payments node has the other prefix is not found, and the flag stays
            // false.
            std::string prefijo = c->Version() == "4.0" ? "pago20" : "pago10";
            TbrlXmlData xml;
            xml::NodePtr raiz = xml.StrToXmlNode(texto);
            xml::NodePtr nodo = Hijo(Hijo(raiz, "cfdi:Complemento"), prefijo + ":Pagos");
            if (!nodo) return V();
            e.NodoComplPagos = nodo;
            e.PrefijoPagos = prefijo;
            e.ComplPagosCargado = true;
        } catch (...) {
        }
        return V();
    };
    m["CfdGetComplPagosCount"] = [](A&) -> V {
        const EstadoCfd& e = Estado();
        // Counts every child node, so payments 2.0 include the totals node. The valid indexes for
        // CfdGetComplPagosPago run from 0 to this count minus 1.
        return V(e.ComplPagosCargado && e.NodoComplPagos ? e.NodoComplPagos->ChildNodes().Count() : 0);
    };
    m["CfdGetComplPagosPago"] = [](A& a) -> V {
        try {
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            std::string valor;
            if (!p || !TbrlXmlData().GetAttrValue(p, a[1].ToString(), valor)) return V(std::string());
            return V(valor);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetComplPagosPagoDoctosRelacionados"] = [](A& a) -> V {
        try {
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            return V(p ? TextoAtributos(Hijos(p, Estado().PrefijoPagos + ":DoctoRelacionado")) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetDatosCEP"] = [](A& a) -> V {
        try {
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            // The text is printed for chain type 01 alone, because the SPEI label written below
            // belongs to that type. Other payments and those without a chain give empty text.
            if (!p || p->GetAttribute("TipoCadPago").value_or(std::string()) != "01") return V(std::string());
            auto at = [&](const char* n) { return p->GetAttribute(n).value_or(std::string()); };
            return V("Tipo de cadena: " + at("TipoCadPago") + " SPEI\r\n" + "Número de Serie del Certificado: " +
                     at("CertPago") + "\r\n" + "Cadena Original: \r\n" + at("CadPago") + "\r\n" +
                     "Sello Digital: \r\n" + at("SelloPago") + "\r\n");
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetImpuestosPago"] = [](A& a) -> V {
        try {
            if (!ListoPagos()) return V(std::string());
            return V(ImpuestosPago(NodoPago(a[0].ToInt32()), "ImpuestosP", a[1].ToString(), "TrasladosP", "TrasladoP",
                                   "RetencionP", "ImpuestoP"));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetImpuestosPagoDoctoRelacionado"] = [](A& a) -> V {
        try {
            if (!ListoPagos()) return V(std::string());
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            if (!p) return V(std::string());
            // The second index counts every child of the payment and not just its related
            // documents. A child of another kind has no ImpuestosDR group, so it ends in empty
            // text.
            xml::TXMLNodeList hijos = p->ChildNodes();
            int i = a[1].ToInt32();
            if (i < 0 || i >= hijos.Count()) return V(std::string());
            return V(ImpuestosPago(hijos[i], "ImpuestosDR", a[2].ToString(), "TrasladosDR", "TrasladoDR",
                                   "RetencionDR", "ImpuestoDR"));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetTotalComplPagos"] = [](A& a) -> V {
        const EstadoCfd& e = Estado();
        if (!e.ComplPagosCargado || !e.NodoComplPagos) return V(0.0);
        try {
            // A missing or partly numeric exchange rate falls back to the given default, while an
            // unreadable amount, further down, raises and makes the whole result zero.
            auto numero = [](const std::string& t, double defecto) {
                try {
                    size_t n = 0;
                    double v = std::stod(t, &n);
                    return n == t.size() ? v : defecto;
                } catch (...) {
                    return defecto;
                }
            };
            std::vector<xml::NodePtr> pagos = Hijos(e.NodoComplPagos, e.PrefijoPagos + ":Pago");
            if (pagos.empty()) return V(0.0);
            auto at = [](const xml::NodePtr& n, const char* nombre) {
                return n->GetAttribute(nombre).value_or(std::string());
            };
            std::string primera = at(pagos[0], "MonedaP");
            bool distintas = false;
            // The currency of the first payment is compared with the others to decide whether
            // amounts can be added as they are.
            for (const auto& p : pagos) distintas = distintas || at(p, "MonedaP") != primera;
            long double total = 0;
            for (const auto& p : pagos) {
                std::string monto = at(p, "Monto");
                size_t n = 0;
                long double m = std::stold(monto, &n);
                if (n != monto.size()) throw std::invalid_argument("Monto");
                // Equal currencies are added without conversion: 100 USD and 50 USD give 150 USD.
                // Mixed ones are converted first: 100 USD at 17.50 plus 500 MXN at 1 gives 1750 +
                // 500 = 2250 MXN. A payment with no readable rate counts at 1.
                total += distintas ? m * numero(at(p, "TipoCambioP"), 1.0) : m;
            }
            // The two outputs are written once the sum is complete. When there is nothing to add
            // or an amount fails, the function returns 0 and leaves a[0] and a[1] as the caller
            // passed them.
            a[0] = V(distintas ? std::string("MXN") : primera);
            a[1] = V(distintas);
            return V(static_cast<double>(Redondea(total, 0.01L)));
        } catch (...) {
            return V(0.0);
        }
    };
    m["CfdGetTotalesPagos"] = [](A&) -> V {
        try {
            if (!ListoPagos()) return V(std::string());
            // Totals exist only in payments 2.0, so a 1.0 document gives empty text.
            xml::NodePtr t = Hijo(Estado().NodoComplPagos, "pago20:Totales");
            return V(t ? TextoAtributos({t}) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetQRCode"] = [](A& a) -> V {
        try {
            std::string texto;
            if (auto c = CfdiActual())
                texto = c->GetCadenaQRCode();
            else if (auto r = ConstRetActual())
                texto = r->GetCadenaQRCode();
            else
                return V();
            // One generator serves all calls and is built on the first. The image bytes go into
            // a[0]; with no current document, or on an error, a[0] keeps what it had.
            static const TBrlQRCode generador;
            a[0] = V::FromBytes(generador.GenQRCodePng(texto, 0));
        } catch (...) {
        }
        return V();
    };
    // Errors outside the loading of the forms reach the layout.
    m["CfdGetMetodoDePagoFromDocto"] = [](A& a) -> V {
        if (ConstRetActual()) return V(std::string());
        TbrlFormCobMgr mgr;
        TbrlDATransaction& t = TransaccionEmpresaRB();
        mgr.SetClaveSistema(a[1].ToString());
        mgr.SetNomTablaDoctos(a[2].ToString());
        mgr.SetTransaction(&t);
        // Ends a transaction that an earlier function may have left running, then starts its own.
        // An error raised after this point leaves the transaction open, since nothing here catches
        // it, and the same test in the next function closes it.
        if (t.InTransaction()) t.Commit();
        t.SetActive(true);
        std::string desc, excepcion;
        if (mgr.CargaFormasCob(a[0].ToInt32(), desc, excepcion)) {
            // The text is built before the commit, while the transaction that loaded the forms is
            // still active. A false result from the loader means rollback and empty text.
            std::string r = mgr.FormasCobToString();
            t.Commit();
            return V(r);
        }
        t.Rollback();
        return V(std::string());
    };
    m["CfdGetComplementoDonat"] = [](A& a) -> V {
        a[0] = V(std::string());
        a[1] = V(kFechaVacia);
        a[2] = V(std::string());
        try {
            const TbrlCompSat* c = CfdiActual();
            xml::NodePtr n = c ? NodoComplemento(c->Complemento(), "donat:Donatarias") : nullptr;
            if (!n) return V();
            std::string f = Atributo(n, "fechaAutorizacion");
            // Demands digits in the full width of each part. "2023-05-17" gives 2023, 5 and 17; in
            // "2023-5-17" the month piece is "5-", of which just one character is used, so it
            // raises and the three outputs are cleared.
            auto parte = [&](size_t p, size_t l) {
                if (f.size() < p + l) throw std::invalid_argument("fecha");
                size_t usados = 0;
                int v = std::stoi(f.substr(p, l), &usados);
                if (usados != l) throw std::invalid_argument("fecha");
                return v;
            };
            // The date is read before any output is written, so a donation complement with a bad
            // date prints nothing at all.
            TDateTime fecha = TDateTime::FromDate(parte(0, 4), parte(5, 2), parte(8, 2));
            a[0] = V(Atributo(n, "noAutorizacion"));
            a[1] = V(fecha);
            a[2] = V(Atributo(n, "leyenda"));
        } catch (...) {
            a[0] = V(std::string());
            a[1] = V(kFechaVacia);
            a[2] = V(std::string());
        }
        return V();
    };
    m["CfdGetComplementoIedu"] = [](A& a) -> V {
        for (size_t i = 1; i <= 5; ++i) a[i] = V(std::string());
        try {
            const TbrlCompSat* c = CfdiActual();
            if (!c) return V();
            // The layout counts concepts from 1 here, hence the minus one. An argument of 0
            // becomes -1, which raises and leaves the five outputs blank.
            xml::NodePtr n = ComplementoDeConcepto(*c, a[0].ToInt32() - 1, "iedu:instEducativas");
            if (!n) return V();
            const char* nombres[5] = {"nombreAlumno", "CURP", "nivelEducativo", "autRVOE", "rfcPago"};
            for (size_t i = 0; i < 5; ++i) a[i + 1] = V(Atributo(n, nombres[i]));
        } catch (...) {
            for (size_t i = 1; i <= 5; ++i) a[i] = V(std::string());
        }
        return V();
    };
    m["CfdGetComplementoAIeps"] = [](A& a) -> V {
        a[1] = V(std::string());
        try {
            const TbrlCompSat* c = CfdiActual();
            if (!c) return V();
            // Unlike the education complement, this position is already zero-based. A concept
            // without the complement gives a null node and therefore empty text.
            a[1] = V(Atributo(ComplementoDeConcepto(*c, a[0].ToInt32(), "aieps:acreditamientoIEPS"), "TAR"));
        } catch (...) {
            a[1] = V(std::string());
        }
        return V();
    };
    m["CfdGetDatosComplLeyendasFiscales"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        xml::NodePtr n = c ? NodoComplemento(c->Complemento(), "leyendasFisc:LeyendasFiscales") : nullptr;
        std::vector<std::string> lineas;
        // With no current CFDI or no such complement the node is null, the loop does not run and
        // the result is empty text without the heading.
        for (const auto& l : Hijos(n, "leyendasFisc:Leyenda")) {
            lineas.push_back(" Leyenda: " + Atributo(l, "textoLeyenda"));
            std::string norma = Atributo(l, "norma"), disp = Atributo(l, "disposicionFiscal");
            if (!norma.empty()) lineas.push_back(" Norma: " + norma);
            if (!disp.empty()) lineas.push_back(" Disposición fiscal: " + disp);
            // An empty line closes each legend, so that several of them stay apart in print.
            lineas.emplace_back();
        }
        if (!lineas.empty()) lineas.insert(lineas.begin(), "Leyendas Fiscales");
        std::string r;
        for (const auto& l : lineas) r += l + "\r\n";
        return r;
    });
    m["CfdGetDatosComplementoPagos"] = [](A& a) -> V {
        a[0] = V(std::string());
        a[1] = V(std::string());
        try {
            const TbrlCompSat* c = CfdiActual();
            if (!c) return V();
            std::string p = Prefijo();
            // Reads the payments node from the CFDI's own complement, so it works without a call
            // to CfdLoadFromStringComplPagos. Only the first payment and its first related
            // document are used.
            xml::NodePtr n = NodoComplemento(c->Complemento(), p + ":Pagos");
            if (!n) return V();
            xml::NodePtr pago = Hijo(n, p + ":Pago");
            xml::NodePtr docto = Hijo(pago, p + ":DoctoRelacionado");
            a[0] = V("Parcialidad No. " + Atributo(docto, "NumParcialidad"));
            a[1] = V(DescripcionSat("SAT_FORMA_PAGO", Atributo(pago, "FormaDePagoP")));
        } catch (...) {
            a[0] = V(std::string());
            a[1] = V(std::string());
        }
        return V();
    };
    m["CfdGetDatosComplPagos"] = [](A& a) -> V {
        try {
            std::string uuid = a[0].ToString();
            if (!ListoPagos() || uuid.empty()) return V(std::string());
            // Searches the first payment alone; a document paid in a later one gives empty text.
            xml::NodePtr d = DoctoRelacionado(PagoModelo(0), uuid);
            if (!d) return V(std::string());
            std::string r = "  ";
            if (a[1].ToString() == "S") r += "  Factura: " + Atributo(d, "Serie") + Atributo(d, "Folio");
            r += "  UUID: " + uuid;
            r += "  Parcialidad: " + Atributo(d, "NumParcialidad");
            r += "  Saldo: " + Atributo(d, "ImpSaldoInsoluto");
            r += "  " + Atributo(d, "MonedaDR");
            std::string tc = Atributo(d, "TipoCambioDR");
            if (!tc.empty()) r += "  T.C.: " + tc;
            return V(r);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetDatosDoctoRelaComplPagos"] = [](A& a) -> V {
        // Arguments 0 and 1 are the payment index and the UUID; 2 to 11 are outputs, cleared first
        // so that a result of false comes with blanks and zeros when nothing is found.
        for (size_t i = 2; i <= 6; ++i) a[i] = V(std::string());
        a[7] = V(0);
        for (size_t i = 8; i <= 10; ++i) a[i] = V(0.0);
        a[11] = V(0.0);
        try {
            std::string uuid = a[1].ToString();
            if (!ListoPagos() || uuid.empty()) return V(false);
            xml::NodePtr d = DoctoRelacionado(PagoModelo(a[0].ToInt32()), uuid);
            if (!d) return V(false);
            a[2] = V(Atributo(d, "IdDocumento"));
            a[3] = V(Atributo(d, "Serie"));
            a[4] = V(Atributo(d, "Folio"));
            a[5] = V(Atributo(d, "MonedaDR"));
            a[6] = V(Atributo(d, "MetodoDePagoDR"));
            std::string np = Atributo(d, "NumParcialidad");
            try {
                size_t n = 0;
                int v = std::stoi(np, &n);
                // A partial number counts as unreadable: for "1.5" stoi stops after one of three
                // characters, and the output is 0.
                a[7] = V(n == np.size() ? v : 0);
            } catch (...) {
                a[7] = V(0);
            }
            // Amounts that cannot be read become 0 without failing the call, because Numero does
            // not raise. The others are rounded in steps of 0.0001.
            auto moneda = [](const std::string& t) { return static_cast<double>(Redondea(Numero(t), 0.0001L)); };
            a[8] = V(moneda(Atributo(d, "ImpSaldoAnt")));
            a[9] = V(moneda(Atributo(d, "ImpPagado")));
            a[10] = V(moneda(Atributo(d, "ImpSaldoInsoluto")));
            // The rate attribute changed its name between payments 1.0 and 2.0. CfdiActual cannot
            // be null here, as ListoPagos has already tested it.
            a[11] = V(Numero(Atributo(d, CfdiActual()->Version() == "4.0" ? "EquivalenciaDR" : "TipoCambioDR")));
            return V(true);
        } catch (...) {
            return V(false);
        }
    };
    m["CfdGetDatosComplPagosCompensacionFact"] = [](A& a) -> V {
        try {
            std::string uuid = a[0].ToString();
            if (!ListoPagos() || uuid.empty()) return V(std::string());
            // Takes the second payment, index 1 among the Pago elements. With a single payment the
            // pointer is null, DoctoRelacionado passes the null on, and the answer is empty text.
            xml::NodePtr pago = PagoModelo(1);
            xml::NodePtr d = DoctoRelacionado(pago, uuid);
            if (!d) return V(std::string());
            std::string forma = Atributo(pago, "FormaDePagoP");
            std::string r = "    Forma de pago: " + forma + " " + DescripcionSat("SAT_FORMA_PAGO", forma) + "\r\n";
            r += "    UUID: " + uuid;
            r += "  Parcialidad: " + Atributo(d, "NumParcialidad");
            r += "  Saldo: " + Atributo(d, "ImpSaldoInsoluto");
            r += "  " + Atributo(d, "MonedaDR");
            std::string tc = Atributo(d, "TipoCambioDR");
            if (!tc.empty()) r += "  T.C.: " + tc;
            return V(r);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetDatosComplementoComercioExterior"] = Texto1([](const std::string& x) {
        std::unique_ptr<TbrlComplSatComercioExt> c = ModeloComercioExt(x);
        if (!c) return std::string();
        std::vector<std::string> l{"Complemento para Comercio exterior:"};
        // Adds a line only when the value is not blank, so optional fields leave no bare titles.
        auto si = [&](const std::string& titulo, const std::string& v) {
            if (!Recorta(v).empty()) l.push_back(titulo + Recorta(v));
        };
        si("  Clave de pedimento: ", c->ClaveDePedimento());
        // Only "A" means services; any other value, a blank one included, prints as goods.
        l.push_back(std::string("  Tipo de operación: ") +
                    (c->TipoOperacion() == "A" ? "Exportación de servicios" : "Exportación de mercancías"));
        si("  Clave de INCOTERM: ", c->Incoterm());
        si("  Número de exportador confiable: ", c->NumeroExportadorConfiable());
        // "Sí" needs two things: a flag other than "0" and a certificate number. A flag of "1"
        // without a number prints "No".
        if (c->CertificadoOrigen() != "0" && !Recorta(c->NumCertificadoOrigen()).empty()) {
            l.push_back("  Funge como certificado de origen: Sí");
            l.push_back("    Número de certificado: " + Recorta(c->NumCertificadoOrigen()));
        } else {
            l.push_back("  Funge como certificado de origen: No");
        }
        if (!c->TipoCambioUSD().empty()) l.push_back("  Tipo de cambio USD: " + c->TipoCambioUSD());
        if (!c->TotalUSD().empty()) l.push_back("  Total: " + c->TotalUSD() + " USD");
        std::string sub = Recorta(c->Subdivision());
        l.push_back(std::string("  Subdivisión: ") + (!sub.empty() && sub != "0" ? "Sí" : "No"));
        si("  Observaciones: ", c->Observaciones());
        return Lineas(l);
    });
    m["CfdGetDatosMercancia"] = [](A& a) -> V {
        try {
            if (ConstRetActual() || Recorta(a[0].ToString()).empty()) return V(std::string());
            std::unique_ptr<TbrlComplSatComercioExt> c = ModeloComercioExt(a[0].ToString());
            int i = a[1].ToInt32();
            // The goods index is zero-based, and one out of range gives empty text.
            if (!c || i < 0 || i >= c->Mercancias().Count()) return V(std::string());
            const auto& g = c->Mercancias().Get(i);
            size_t usados = 0;
            long double cantidad = std::stold(g.CantidadAduana(), &usados);
            // The quantity is the one number parsed here, for formatting. If it is not fully
            // numeric, the whole text is empty; the unit value and the total are printed as
            // stored.
            if (usados != g.CantidadAduana().size()) return V(std::string());
            std::string marca, modelo, submodelo, series;
            const auto& d = g.DescripcionesEspecificas();
            // Keeps the first non-blank brand, model and submodel, which may come from different
            // entries, and joins every serial number. Two entries with serials S1 and S2, where
            // only the second has a brand, give that brand and "S1, S2".
            for (int k = 0; k < d.Count(); ++k) {
                const auto& e = d.Get(k);
                if (marca.empty()) marca = Recorta(e.Marca());
                if (modelo.empty()) modelo = Recorta(e.Modelo());
                if (submodelo.empty()) submodelo = Recorta(e.SubModelo());
                if (!Recorta(e.NumeroSerie()).empty()) series += (series.empty() ? "" : ", ") + Recorta(e.NumeroSerie());
            }
            std::string l1;
            if (!Recorta(g.FraccionArancelaria()).empty())
                l1 += "    Fracción arancelaria: " + Recorta(g.FraccionArancelaria());
            l1 += "    Unidad aduana: " + g.UnidadAduana() + "    Cantidad aduana: " +
                  FormateaNumero(true, 15, 3, cantidad, 0, "N") + "    Valor unitario aduana: " +
                  g.ValorUnitarioAduana() + " USD    Valor: " + g.ValorDolares() + " USD";
            std::string r = l1;
            // The second line hangs on the brand: without it, model, submodel and serial numbers
            // are not printed.
            if (!marca.empty()) {
                std::string l2 = "    Marca: " + marca;
                if (!modelo.empty()) l2 += "    Modelo: " + modelo;
                if (!submodelo.empty()) l2 += "    Submodelo: " + submodelo;
                if (!series.empty()) l2 += "    Números de serie: " + series;
                r += "\r\n" + l2;
            }
            auto e = r.find_last_not_of(" \r\n");
            return V(e == std::string::npos ? std::string() : r.substr(0, e + 1));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetDatosComplementoNotarios"] = Texto1([](const std::string& x) {
        TbrlComplSatNotariosDatasets d;
        d.LoadFromString(x);
        if (!d.Loaded()) return std::string();
        TbrlEstadosSat estados("N");
        TbrlMemTable& n = d.DtstDatosNotario();
        TbrlMemTable& o = d.DtstDatosOperacion();
        // The notary and operation tables are read as single rows, so the cursors are set once,
        // before the first field is read.
        n.First();
        o.First();
        auto texto = [](TbrlMemTable& t, const char* c) { return t.FieldByName(c).AsString(); };
        std::vector<std::string> l{"Datos del notario:"};
        l.push_back("  CURP: " + texto(n, "CURP") + "    Número de la notaría: " +
                    std::to_string(n.FieldByName("NumNotaria").AsInteger()));
        l.push_back("  Entidad federativa: " + estados.GetNombre(texto(n, "EntidadFederativa")));
        if (!Recorta(texto(n, "Adscripcion")).empty()) l.push_back("  Adscripción: " + Recorta(texto(n, "Adscripcion")));
        l.push_back("Datos de la operación:");
        l.push_back("  Número del instrumento notarial: " +
                    std::to_string(o.FieldByName("NumInstrumentoNotarial").AsInteger()) + "    Fecha: " +
                    o.FieldByName("FechaInstNotarial").AsDateTime().Format("dd/mmm/yyyy"));
        l.push_back("  Monto de la operación: " + Monto(o.FieldByName("MontoOperacion").AsFloat()) + "    Subtotal: " +
                    Monto(o.FieldByName("Subtotal").AsFloat()) + "    IVA: " + Monto(o.FieldByName("IVA").AsFloat()));
        l.push_back("Descripción de los inmuebles:");
        static const std::map<std::string, std::string> tipos = {{"01", "Terreno"},
                                                                 {"02", "Terreno uso comercial"},
                                                                 {"03", "Construcción habitacional"},
                                                                 {"04", "Construcción uso comercial"},
                                                                 {"05", "Uso mixto"}};
        TbrlMemTable& i = d.DtstDescInmuebles();
        for (i.First(); !i.Eof(); i.Next()) {
            std::string tipo = texto(i, "TipoInmueble");
            auto t = tipos.find(tipo);
            // A type outside the list is printed as its raw code, so a new key still shows up in
            // the report.
            l.push_back("  Tipo de inmueble: " + (t == tipos.end() ? tipo : t->second));
            // The wrapper reads the row this loop is on, so the address lines must be produced
            // before i.Next().
            LineasDomicilio(l, "    ", DomicilioDeFila{i}, estados);
        }
        l.push_back("Datos de los enajenantes:");
        LineasPersonas(l, d.DtstDatosEnajenante());
        l.push_back("Datos de los adquirientes:");
        LineasPersonas(l, d.DtstDatosAdquiriente());
        return Lineas(l);
    });
    m["CfdGetDatosComplementoServParcialesConst"] = Texto1([](const std::string& x) {
        TbrlComplSatServParcialesConstDatasets d;
        d.LoadFromString(x);
        if (!d.Loaded()) return std::string();
        TbrlEstadosSat estados("N");
        // Both cursors must stand on their first row before the fields and the address are read
        // below.
        d.DtstComplemento().First();
        d.DtstInmueble().First();
        std::vector<std::string> l{"Número de permiso de construcción:",
                                   "  " + d.DtstComplemento().FieldByName("NumPerLicoAut").AsString(),
                                   "Dirección del inmueble:"};
        LineasDomicilio(l, "  ", DomicilioDeFila{d.DtstInmueble()}, estados);
        return Lineas(l);
    });
    m["CfdGetDatosComplementoIne"] = Texto1([](const std::string& x) {
        TbrlComplSatIneDatasets d;
        d.LoadFromString(x);
        if (!d.Loaded()) return std::string();
        TbrlEstadosSat estados("C");
        TbrlMemTable& r = d.DtstComplemento();
        TbrlMemTable& e = d.DtstEntidades();
        r.First();
        auto texto = [](TbrlMemTable& t, const char* c) { return t.FieldByName(c).AsString(); };
        std::vector<std::string> l{"Complemento para INE:", "  Tipo de proceso: " + texto(r, "TipoProceso")};
        if (!Recorta(texto(r, "TipoComite")).empty()) l.push_back("  Tipo de comité: " + texto(r, "TipoComite"));
        if (!Recorta(texto(r, "IdContabilidad")).empty())
            l.push_back("  Clave de contabilidad: " + texto(r, "IdContabilidad"));
        // The heading depends on there being rows, so a complement without entities ends after the
        // general data.
        if (!e.IsEmpty()) l.push_back("  Entidades federativas:");
        for (e.First(); !e.Eof(); e.Next()) {
            l.push_back("    " + estados.GetNombre(texto(e, "ClaveEntidad")));
            if (!Recorta(texto(e, "Ambito")).empty()) l.push_back("      Ámbito: " + texto(e, "Ambito"));
            if (!Recorta(texto(e, "ClavesContabilidad")).empty())
                l.push_back("      Claves de contabilidad: " + texto(e, "ClavesContabilidad"));
        }
        return Lineas(l);
    });
    m["CfdGetDatosComplementoCartaPorte"] = [](A& a) -> V {
        try {
            if (ConstRetActual()) return V(std::string());
            // Goes without Texto1 because DatosComplementoCartaPorte answers blank text itself.
            // Its errors, for bad XML or unreadable numbers, end in the catch below.
            return V(DatosComplementoCartaPorte(a[0].ToString()));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetDatosComplementoDividendosConst"] = [](A& a) -> V {
        try {
            std::string x = a[0].ToString();
            if (Recorta(x).empty()) return V(std::string());
            TbrlParametrosCaptura p;
            // The input is a list of named parameters and not XML. No test for a current
            // certificate is made here, unlike in the CFDI complement functions.
            p.SetParamsText(x);
            std::vector<std::string> l{"Tipo de sociedad: " + p.GetParamValue("TIPO_SOCIEDAD"),
                                       "Tipo de dividendo: " +
                                           BuscaCatalogoExt("SAT Catalogo Dividendos.txt", p.GetParamValue("TIPO_DIVIDENDO"))};
            const std::pair<const char*, const char*> montos[] = {{"DIV_ACUM_NAL", "Dividendo acumulable: "},
                                                                  {"ISR_ACRED_NAL", "ISR acreditable: "},
                                                                  {"ISR_ACRED_RET_MEX", "ISR retenido: "},
                                                                  {"PROPORCION_REM", "Proporción remanente: "}};
            for (const auto& [clave, titulo] : montos) {
                std::string v = p.GetParamValue(clave);
                // A missing amount just drops its line, whereas one that is present but not fully
                // numeric raises and empties the whole text.
                if (v.empty()) continue;
                size_t n = 0;
                long double d = std::stold(v, &n);
                if (n != v.size()) throw std::invalid_argument(clave);
                l.push_back(titulo + Monto(d));
            }
            return V(Lineas(l));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetDatosComplementoPagosExtranjerosConst"] = [](A& a) -> V {
        try {
            std::string x = a[0].ToString();
            if (Recorta(x).empty()) return V(std::string());
            TbrlParametrosCaptura p;
            p.SetParamsText(x);
            // Only the exact text "SI" selects the representative. The same choice sets the suffix
            // used below, so the concept is read from CONCEPTO_PAGO_REPRESENTANTE in one case and
            // from CONCEPTO_PAGO in the other.
            bool representante = p.GetParamValue("ES_BENEF_EFECT") == "SI";
            std::string sufijo = representante ? "_REPRESENTANTE" : "";
            std::vector<std::string> l;
            if (representante) {
                l = {"El beneficiario del pago es la misma persona que retiene: Sí",
                     "Datos del representante para efectos fiscales en México:",
                     "  Nombre: " + p.GetParamValue("NOMBRE_REPRESENTANTE") + "     RFC: " +
                         p.GetParamValue("RFC_REPRESENTANTE") + "     CURP:" + p.GetParamValue("CURP_REPRESENTANTE")};
            } else {
                l = {"El beneficiario del pago es la misma persona que retiene: No",
                     "Datos del residente extranjero efectivo del cobro:", "  País: " + p.GetParamValue("PAIS_RESID")};
            }
            l.push_back("  Tipo de contribuyente: " + BuscaCatalogoExt("SAT Catalogo Tipos contribuyente retencion.txt",
                                                                       p.GetParamValue("CONCEPTO_PAGO" + sufijo)));
            l.push_back("  Descripción: " + p.GetParamValue("DESCRIPCION_CONCEPTO" + sufijo));
            return V(Lineas(l));
        } catch (...) {
            return V(std::string());
        }
    };
    m["GetInformacionFiscalRFC"] = [](A& a) -> V {
        try {
            TbrlValidadorRfc v;
            v.SetRfc(a[0].ToString());
            std::string rfc = v.RfcEstandarizado();
            TbrlLoaderInfoContribuyenteLcoDB loader;
            loader.SetTransaccion(&TransaccionEmpresaRB());
            bool error = false;
            std::string desc, excepcion;
            TBrlInfoContribuyente& info = loader.Cargar(rfc, error, desc, excepcion);
            // a[0] is both input and output: the layout gets its RFC back in standard form. When
            // the loader reports an error, the name and address are blank but the RFC is kept; an
            // exception clears all three.
            a[0] = V(rfc);
            a[1] = V(error ? std::string() : info.NombreFiscal());
            a[2] = V(error ? std::string() : info.DomicilioFiscal());
            TerminaTransaccionEmpresa(true);
        } catch (...) {
            for (size_t i = 0; i < 3; ++i) a[i] = V(std::string());
        }
        return V();
    };
    m["CfdGetDatosIeduFromDB"] = [](A& a) -> V {
        a[2] = V(false);
        a[3] = V(std::string());
        a[4] = V(std::string());
        if (ConstRetActual()) return V();
        try {
            auto qa = ConsultaEmpresa({"SELECT SERVICIO_DEDUCIBLE_IEDU", "FROM LIBRES_ARTICULOS",
                                       "WHERE ARTICULO_ID=:ARTICULO_ID"});
            auto qb = ConsultaEmpresa({"SELECT CURP_ALUMNO_IEDU, NIVEL_EDUCATIVO_ALUMNO_IEDU", "FROM LIBRES_CLIENTES",
                                       "WHERE CLIENTE_ID=:CLIENTE_ID"});
            auto qc = ConsultaEmpresa({"SELECT VALOR_DESPLEGADO AS NIVEL_EDUCATIVO", "FROM LISTAS_ATRIBUTOS",
                                       "WHERE LISTA_ATRIB_ID=:LISTA_ATRIB_ID"});
            // The three queries above are built but not yet open, so committing and restarting the
            // shared transaction at this point does not disturb them.
            ReiniciaTransaccionEmpresa();
            qa->ParamByName("ARTICULO_ID").SetAsInteger(a[1].ToInt32());
            qa->Open();
            // Only an explicit "N" marks the article as not deductible. An article without a row
            // in the table counts as deductible.
            bool noDeducible = !qa->Eof() && qa->FieldByName("SERVICIO_DEDUCIBLE_IEDU").AsString() == "N";
            qa->Close();
            if (!noDeducible) {
                a[2] = V(true);
                qb->ParamByName("CLIENTE_ID").SetAsInteger(a[0].ToInt32());
                qb->Open();
                // A deductible article needs its client data: if the client row or the level is
                // missing, the exception resets a[2] to false along with the two texts, even
                // though it was set to true above.
                if (qb->Eof()) throw std::runtime_error("Cliente sin datos libres.");
                a[3] = V(qb->FieldByName("CURP_ALUMNO_IEDU").AsString());
                int nivel = qb->FieldByName("NIVEL_EDUCATIVO_ALUMNO_IEDU").AsInteger();
                qb->Close();
                // The client row stores the level as the id of a list entry, so its printed name
                // takes this third query.
                qc->ParamByName("LISTA_ATRIB_ID").SetAsInteger(nivel);
                qc->Open();
                if (qc->Eof()) throw std::runtime_error("Nivel educativo inexistente.");
                a[4] = V(qc->FieldByName("NIVEL_EDUCATIVO").AsString());
                qc->Close();
            }
            TerminaTransaccionEmpresa(true);
        } catch (...) {
            a[2] = V(false);
            a[3] = V(std::string());
            a[4] = V(std::string());
            TerminaTransaccionEmpresa(false);
        }
        return V();
    };
    m["CfdGetComprobantesSustituidos"] = [](A& a) -> V {
        try {
            // Maps the system key to the record type and table name under which the link rows are
            // stored; "VE" gives type "5" and table DOCTOS_VE. Both values are bound as
            // parameters.
            static const std::map<std::string, std::pair<const char*, const char*>> registros = {
                {"VE", {"5", "DOCTOS_VE"}}, {"PV", {"1", "DOCTOS_PV"}}, {"CC", {"3", "DOCTOS_CC"}},
                {"RP", {"1", "DOCTOS_RP"}}};
            auto it = registros.find(a[1].ToString());
            std::string tipo = it == registros.end() ? "" : it->second.first;
            std::string tabla = it == registros.end() ? "" : it->second.second;
            // CLAVE is a text column that holds the CFDI id for these records, hence the cast in
            // the join. Each row found becomes one line, and no order is asked of the database.
            auto q = ConsultaEmpresa({"SELECT B.CFDI_ID, B.FECHA,B.FOLIO, B.UUID", "FROM DATOS_ADICIONALES A",
                                      "JOIN REPOSITORIO_CFDI B", "ON (CAST(A.CLAVE AS INTEGER) = B.CFDI_ID)",
                                      "WHERE A.ELEM_ID = :ELEM_ID", "      AND A.NOM_TABLA = :NOM_TABLA",
                                      "      AND A.TIPO_REG = :TIPO_REG"});
            q->ParamByName("ELEM_ID").SetAsInteger(a[0].ToInt32());
            q->ParamByName("NOM_TABLA").SetAsString(tabla);
            q->ParamByName("TIPO_REG").SetAsString(tipo);
            q->Open();
            std::string r;
            for (; !q->Eof(); q->Next()) r += LineaCfdi(*q) + "\r\n";
            q->Close();
            TerminaTransaccionEmpresa(true);
            return V(r);
        } catch (...) {
            TerminaTransaccionEmpresa(false);
            return V(std::string());
        }
    };
    m["CfdGetComprobanteSustituto"] = [](A& a) -> V {
        try {
            auto q1 = ConsultaEmpresa({"SELECT CFDI_ID", "FROM USOS_FOLIOS_FISCALES", "WHERE DOCTO_ID = :DOCTO_ID"});
            q1->ParamByName("DOCTO_ID").SetAsInteger(a[0].ToInt32());
            q1->Open();
            // Zero stands for "not found" through the chain: document to CFDI id, CFDI to its
            // substitute's id, substitute to its printed line. Each next query runs only with a
            // positive id, so a document that was not replaced gives empty text.
            int cfdi = q1->Eof() ? 0 : q1->FieldByName("CFDI_ID").AsInteger();
            q1->Close();
            std::string r;
            if (cfdi > 0) {
                auto q2 = ConsultaEmpresa({"SELECT CFDI_SUSTITUTO_ID", "FROM REPOSITORIO_CFDI", "WHERE CFDI_ID = :CFDI_ID"});
                q2->ParamByName("CFDI_ID").SetAsInteger(cfdi);
                q2->Open();
                int sustituto = q2->Eof() ? 0 : q2->FieldByName("CFDI_SUSTITUTO_ID").AsInteger();
                q2->Close();
                if (sustituto > 0) {
                    auto q3 = ConsultaEmpresa({"SELECT FOLIO, FECHA, UUID", "FROM REPOSITORIO_CFDI", "WHERE CFDI_ID = :CFDI_ID"});
                    q3->ParamByName("CFDI_ID").SetAsInteger(sustituto);
                    q3->Open();
                    if (!q3->Eof()) r = LineaCfdi(*q3);
                    q3->Close();
                }
            }
            TerminaTransaccionEmpresa(true);
            return V(r);
        } catch (...) {
            TerminaTransaccionEmpresa(false);
            return V(std::string());
        }
    };
    m["CfdGetDatosCompensacionFactoraje"] = [](A& a) -> V {
        try {
            if (!ListoPagos() || a[0].ToInt32() == 0 || a[1].ToInt32() == 0) return V(std::string());
            auto q = ConsultaEmpresa({"SELECT DATOS", "FROM DATOS_ADICIONALES", "WHERE ELEM_ID = :ELEM_ID",
                                      "      AND NOM_TABLA = :NOM_TABLA", "      AND TIPO_REG = :TIPO_REG",
                                      "      AND CLAVE = :CLAVE"});
            TbrlDATransaction& t = TransaccionEmpresaRB();
            // Joins a running transaction instead of restarting it, so it is started only when
            // none is active.
            if (!t.InTransaction()) t.SetActive(true);
            q->ParamByName("ELEM_ID").SetAsInteger(a[0].ToInt32());
            q->ParamByName("NOM_TABLA").SetAsString("DOCTOS_CC");
            q->ParamByName("TIPO_REG").SetAsString("5");
            q->ParamByName("CLAVE").SetAsString(std::to_string(a[1].ToInt32()));
            q->Open();
            if (q->Eof()) throw std::runtime_error("Sin datos de la compensación.");
            TbrlParametrosCaptura p;
            // The stored parameters must be read before Close, as the field belongs to the open
            // row.
            p.SetParamsText(LeeCampoUtf8(q->FieldByName("DATOS")));
            q->Close();
            t.Commit();
            std::string importe = p.GetParamValue("IMPORTE");
            size_t n = 0;
            double v = std::stod(importe, &n);
            // By now the transaction is committed, so the rollback in the catch finds nothing to
            // undo. a[2] is written only after a valid amount and otherwise keeps the caller's
            // value.
            if (n != importe.size()) throw std::invalid_argument("IMPORTE");
            a[2] = V(v);
            return V(p.GetParamValue("DESCRIPCION"));
        } catch (...) {
            TerminaTransaccionEmpresa(false);
            return V(std::string());
        }
    };
    m["CfdGetDatosCobroParcialidadFromDocto"] = [](A& a) -> V {
        // Used twice: to start from blank outputs, and in the catch to undo a partial write.
        auto vacias = [&a] {
            a[1] = V(std::string());
            a[2] = V(std::string());
            a[3] = V(kFechaVacia);
            a[4] = V(0.0);
        };
        vacias();
        if (ConstRetActual()) return V();
        try {
            ReiniciaTransaccionEmpresa();
            auto q1 = ConsultaEmpresa({"SELECT DOCTO_CC_ACR_ID", "FROM IMPORTES_DOCTOS_CC", "WHERE DOCTO_CC_ID = :DOCTO_CC_ID"});
            q1->ParamByName("DOCTO_CC_ID").SetAsInteger(a[0].ToInt32());
            q1->Open();
            bool hay = !q1->Eof();
            // Follows the first link row from the collection to the charge it was applied to;
            // further rows are not read.
            int cargo = hay ? q1->FieldByName("DOCTO_CC_ACR_ID").AsInteger() : 0;
            q1->Close();
            if (!hay) {
                TerminaTransaccionEmpresa(true);
                return V();
            }
            auto q2 = ConsultaEmpresa({"SELECT DOCTO_ORIGEN_ID, MODALIDAD_FACTURACION, FECHA_DOCTO, FECHA_HORA_CREACION_DOCTO,",
                                       "FECHA_HORA_ULT_MODIF_DOCTO, CFDI_CERTIFICADO, FOLIO, UUID, SERIE, IMPORTE",
                                       "FROM GET_INFO_CARGO_COBRO(:CARGO_ID)"});
            q2->ParamByName("CARGO_ID").SetAsInteger(cargo);
            q2->Open();
            // The procedure can return a row with no source document, so the null test is needed
            // besides Eof. Both cases end with blank outputs and a commit, not as errors.
            if (q2->Eof() || q2->FieldByName("DOCTO_ORIGEN_ID").IsNull()) {
                q2->Close();
                TerminaTransaccionEmpresa(true);
                return V();
            }
            std::string modalidad = q2->FieldByName("MODALIDAD_FACTURACION").AsString();
            std::string folioDocto = q2->FieldByName("FOLIO").AsString(), folio, serie;
            // The billing mode decides what identifies the original document. CFDI uses the UUID
            // with no series and only if certified; PREIMP splits the stored folio into number and
            // series; CFD and IMPCBB take the whole folio plus the SERIE column; any other mode
            // prints the folio alone.
            if (modalidad == "CFDI") {
                if (q2->FieldByName("CFDI_CERTIFICADO").AsString() != "S") {
                    q2->Close();
                    TerminaTransaccionEmpresa(true);
                    return V();
                }
                folio = q2->FieldByName("UUID").AsString();
            } else if (modalidad == "PREIMP") {
                folio = std::to_string(NumeroFolio(folioDocto));
                // "@" is the stored form of no series.
                if (!SerieFolio(folioDocto, serie) || serie == "@") serie.clear();
            } else if (modalidad == "CFD" || modalidad == "IMPCBB") {
                folio = folioDocto;
                serie = q2->FieldByName("SERIE").AsString();
            } else {
                folio = folioDocto;
            }
            // Date and amount are taken from the row before the query is closed; the outputs are
            // written afterwards from local copies.
            TDateTime fecha = TbrlCompSatFuncs::GetFechaHoraComp(q2->FieldByName("FECHA_DOCTO").AsDateTime(),
                                                                q2->FieldByName("FECHA_HORA_CREACION_DOCTO").AsDateTime(),
                                                                q2->FieldByName("FECHA_HORA_ULT_MODIF_DOCTO").AsDateTime());
            double monto = static_cast<double>(Redondea(q2->FieldByName("IMPORTE").AsFloat(), 0.01L));
            q2->Close();
            a[1] = V(folio);
            a[2] = V(serie);
            a[3] = V(fecha);
            a[4] = V(monto);
            TerminaTransaccionEmpresa(true);
        } catch (...) {
            vacias();
            TerminaTransaccionEmpresa(false);
        }
        return V();
    };
    m["CfdGetInformacionGlobal"] = [](A& a) -> V {
        const TbrlCompSat* c = CfdiActual();
        // With no current CFDI the pointer is null and the three outputs are blanked, so data of
        // an earlier document does not stay in the layout.
        const TbrlInformacionGlobal* g = c ? &c->InformacionGlobal() : nullptr;
        a[0] = V(g ? g->Periodicidad() : std::string());
        a[1] = V(g ? g->Meses() : std::string());
        a[2] = V(g ? g->Ano() : std::string());
        return V();
    };
}

}  // namespace brl::reports
