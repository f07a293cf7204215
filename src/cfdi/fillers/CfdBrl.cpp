/*
 * Builds a tax receipt in memory, fills it from a sales-system document, seals it and writes it
 * out as XML text. The schema version picks a mapper, which turns XML into the receipt object and
 * that object into a node tree; the tree is then written line by line into FXML. Filling takes two
 * passes over one receipt: with approval numbers 0 and 0 it is created and prefilled with company
 * data, and with real numbers it is completed, sealed and given its addenda. Version, certificate
 * and filler must be set before filling.
 */
#include "cfdi/fillers/CfdBrl.h"

#include <algorithm>
#include <stdexcept>

#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/SelloCompSatBrl.h"
#include "cfdi/fillers/CfdFillerFactoryBrl.h"
#include "cfdi/documents/ReceptorCfdBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kSinVersion = "Error en TbrlCFD, no se ha asignado VersionEsquema.";

// Carriage return, line feed and tab become character references because an XML parser turns the
// raw characters into spaces inside an attribute, so the value read back would differ from the one
// written. Apostrophes pass unchanged here; GetXMLAsString replaces them in the finished text.
std::string EscapaAtributo(const std::string& v) {
    std::string r;
    r.reserve(v.size());
    for (char c : v) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\r': r += "&#xD;"; break;
            case '\n': r += "&#xA;"; break;
            case '\t': r += "&#x9;"; break;
            default: r += c;
        }
    }
    return r;
}

// Quotes need no escape in element text, so just the three markup characters are replaced.
std::string EscapaTexto(const std::string& v) {
    std::string r;
    for (char c : v) {
        if (c == '&')
            r += "&amp;";
        else if (c == '<')
            r += "&lt;";
        else if (c == '>')
            r += "&gt;";
        else
            r += c;
    }
    return r;
}

// The prefix of an "xmlns:prefix=..." entry (empty for a default declaration).
std::string PrefijoDe(const std::string& declaracion) {
    // The text may run on past the entry, since the first equals sign ends the prefix. For
    // xmlns:cfdi="..." that sign is at position 10, so substr(6, 4) gives cfdi. Text that does not
    // start with xmlns also gives an empty prefix.
    std::string s = os::Trim(declaracion);
    if (s.rfind("xmlns", 0) != 0) return std::string();
    size_t igual = s.find('=');
    if (igual == std::string::npos) return std::string();
    return s[5] == ':' ? s.substr(6, igual - 6) : std::string();
}

bool EsCero(int a, int b) { return a == 0 && b == 0; }

}  // namespace

TbrlCFD::TbrlCFD() = default;
TbrlCFD::~TbrlCFD() = default;

void TbrlCFD::SetVersionEsquema(const std::string& Value) {
    // The mapper is tested too, so that a first call whose value equals the stored version still
    // creates one.
    if (Value == FVersionEsquema && FCompSatMapper) return;
    // The new mapper is held in a local until it exists; if the factory throws, the former mapper
    // and version stay paired.
    std::unique_ptr<TbrlCompSatMapper> m = TbrlCompSatMapperFactory::CreateInstance(Value);
    FCompSatMapper = std::move(m);
    FVersionEsquema = Value;
    if (FReceptorCfd) FReceptorCfd->SetVersionEsquema(Value);
}

void TbrlCFD::SetReceptorCfd(TbrlReceptorCfd* Value) {
    // Keeps the pointer, not a copy, so the receiver must outlive its use here. Version and
    // receiver may be set in either order, because each setter passes the version on once both are
    // known.
    FReceptorCfd = Value;
    if (FCfdFiller) FCfdFiller->SetReceptorCfd(Value);
    if (FReceptorCfd && !FVersionEsquema.empty()) FReceptorCfd->SetVersionEsquema(FVersionEsquema);
}

void TbrlCFD::SetDoctoOrigId(int Value) {
    FDoctoOrigId = Value;
    if (FCfdFiller) FCfdFiller->SetDoctoOrigId(Value);
}

void TbrlCFD::SetDatasetAnticipos(TbrlMemTable* Value) {
    FDtstAnticipos = Value;
    if (FCfdFiller) FCfdFiller->SetDatasetAnticipos(Value);
}

// Common access to the mapper: code that needs one goes through here and gets a clear error, not a
// null dereference, when no version has been set.
TbrlCompSatMapper& TbrlCFD::Mapper() const {
    if (!FCompSatMapper) throw std::runtime_error(kSinVersion);
    return *FCompSatMapper;
}

std::string TbrlCFD::GetVersionEsquemaFromXml(const std::string& XMLString) {
    xml::DocumentPtr doc = xml::LoadXMLData(XMLString);
    xml::NodePtr raiz = doc->DocumentElement();
    std::string version;
    if (raiz) FXmlData.GetAttrValue(raiz, "version", version);
    return version;
}

void TbrlCFD::LoadFromString(const std::string& XMLString) {
    std::string version = GetVersionEsquemaFromXml(XMLString);
    // XML that yields no version is read with the mapper already in place; if there is none,
    // Mapper() throws.
    if (!version.empty()) SetVersionEsquema(version);
    // Parsed into a local first, so XML that fails to load leaves the current receipt untouched.
    std::unique_ptr<TbrlCompSat> nuevo = Mapper().XmlToCompSat(XMLString);
    FCompSat = std::move(nuevo);
}

std::string TbrlCFD::GetXMLAsString() {
    // The lines are rebuilt on each call, so the text reflects the receipt as it stands now.
    GeneraLineasXml();
    std::string r;
    for (const std::string& l : FXML) r += l + "\r\n";
    std::string s;
    s.reserve(r.size());
    for (char c : r) {
        if (c == '\'')
            s += "&apos;";
        else
            s += c;
    }
    return s;
}

// Decodes entities in a single pass, without looking again at what it has produced: &amp;lt;
// becomes &lt; and not a bare less-than sign. The result is for reading on screen and may no
// longer parse as XML.
std::string TbrlCFD::XmlTextParaMostrar(const std::string& XMLString) {
    static const std::pair<const char*, char> kEntidades[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
    std::string r;
    r.reserve(XMLString.size());
    for (size_t i = 0; i < XMLString.size();) {
        bool hecho = false;
        if (XMLString[i] == '&') {
            for (const auto& [entidad, c] : kEntidades) {
                size_t n = std::char_traits<char>::length(entidad);
                if (XMLString.compare(i, n, entidad) == 0) {
                    r += c;
                    i += n;
                    hecho = true;
                    break;
                }
            }
        }
        // An ampersand that starts none of the five entities, such as that of &#xA;, is copied as
        // it is.
        if (!hecho) r += XMLString[i++];
    }
    return r;
}

void TbrlCFD::GeneraLineasXml() {
    TbrlCompSatMapper& m = Mapper();
    if (!FCompSat) throw std::runtime_error("Error en TbrlCFD, no existe el comprobante.");
    FXML.clear();
    FXML.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    xml::NodePtr raiz = m.CompSatToNode(*FCompSat);
    EscribeNodo(raiz, 0);
}

// Appends to FPrefijosDeclarados the prefixes it declares. The caller notes the size of that list
// beforehand and cuts it back afterwards, or moves the new entries to FPrefijosRaiz when they must
// hold for child elements.
std::string TbrlCFD::GetTextoAtributos(const xml::NodePtr& Nodo) {
    std::string r;
    // A namespace the root does not declare is declared where it is used (the stamp).
    auto declara = [&](const xml::NodePtr& n) {
        std::string prefijo = n->Prefix();
        std::string uri = n->NamespaceURI();
        auto tiene = [&](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), prefijo) != l.end(); };
        // Prefixes are compared by name, not by URI. A hit in either list means the declaration is
        // already in scope or already written on this same element.
        if (uri.empty() || tiene(FPrefijosRaiz) || tiene(FPrefijosDeclarados)) return;
        r += " xmlns" + (prefijo.empty() ? std::string() : ":" + prefijo) + "=\"" + EscapaAtributo(uri) + "\"";
        FPrefijosDeclarados.push_back(prefijo);
    };
    declara(Nodo);
    xml::TXMLNodeList attrs = Nodo->AttributeNodes();
    for (int i = 0; i < attrs.Count(); ++i) {
        xml::NodePtr a = attrs.Get(i);
        std::string nombre = a->NodeName();
        // At the root, EscribeNodo writes the schema locations itself, with those of the receiver
        // and complements added; letting this one through would repeat the attribute.
        if (nombre == "xsi:schemaLocation" && FNivelActual == 0) continue;
        std::optional<std::string> valor = a->NodeValue();
        if (!valor) continue;
        // An attribute may bring in a prefix that its element does not use, so it gets the same
        // check.
        if (!a->Prefix().empty()) declara(a);
        r += " " + nombre + "=\"" + EscapaAtributo(*valor) + "\"";
    }
    return r;
}

void TbrlCFD::EscribeNodo(const xml::NodePtr& Nodo, int Nivel) {
    const std::string nombre = Nodo->NodeName();
    // GetTextoAtributos reads this level to recognise the root, so it must be set before that
    // call; the recursion below overwrites it.
    FNivelActual = Nivel;
    if (Nodo->HasChildNodes()) {
        xml::TXMLNodeList hijos = Nodo->ChildNodes();
        // These two payment tax groups are left out, with their children, when no child has
        // children of its own, which avoids writing empty tax groups.
        if (nombre == "pago20:ImpuestosDR" || nombre == "pago20:ImpuestosP") {
            bool alguno = false;
            for (int i = 0; i < hijos.Count() && !alguno; ++i) alguno = hijos.Get(i)->HasChildNodes();
            if (!alguno) return;
        }
        // An element holding just text goes on one line, since line breaks or indentation inside
        // it would become part of its value.
        if (hijos.Count() == 1 && os::ToUpperText(hijos.Get(0)->NodeName()) == "#TEXT") {
            size_t marca = FPrefijosDeclarados.size();
            FXML.push_back(Indent(Nivel) + "<" + nombre + GetTextoAtributos(Nodo) + ">" +
                           EscapaTexto(hijos.Get(0)->Text()) + "</" + nombre + ">");
            // The element is already closed, so the prefixes it declared go out of scope and a
            // later sibling must declare them again.
            FPrefijosDeclarados.resize(marca);
            return;
        }
        size_t marca = FPrefijosRaiz.size();
        if (Nivel == 0) {
            FNamespacesComplementos.clear();
            FSchemaLocationsComplementos.clear();
            FCompSat->GetNamespaces(FNamespacesComplementos, FSchemaLocationsComplementos);
            TbrlCompSatMapper& m = Mapper();
            std::string ns = m.GetNameSpaces();
            FPrefijosRaiz.clear();
            for (const std::string& d : {ns}) {
                size_t p = 0;
                // Collects the prefixes declared in the mapper's namespace text; stepping 5
                // characters moves past the xmlns just found, so that the search goes on to the
                // next one.
                while ((p = d.find("xmlns", p)) != std::string::npos) {
                    FPrefijosRaiz.push_back(PrefijoDe(d.substr(p)));
                    p += 5;
                }
            }
            std::vector<std::string> extra;
            // Namespaces of the receiver and the complements join the root tag, and their prefixes
            // the list, before GetTextoAtributos runs; otherwise it would declare them a second
            // time.
            if (FReceptorCfd) extra = FReceptorCfd->NameSpaces();
            extra.insert(extra.end(), FNamespacesComplementos.begin(), FNamespacesComplementos.end());
            for (const std::string& e : extra) {
                ns += "\r   " + e;
                FPrefijosRaiz.push_back(PrefijoDe(e));
            }
            std::string sl = m.GetSchemaLocations();
            if (FReceptorCfd)
                for (const std::string& s : FReceptorCfd->SchemaLocations()) sl += " " + s;
            for (const std::string& s : FSchemaLocationsComplementos) sl += " " + s;
            // Closes the attribute value that the mapper's text leaves open, so further locations
            // must be appended above this line.
            sl += "\"";
            FPrefijosDeclarados.clear();
            std::string atributos = GetTextoAtributos(Nodo);
            FPrefijosRaiz.insert(FPrefijosRaiz.end(), FPrefijosDeclarados.begin(), FPrefijosDeclarados.end());
            FPrefijosDeclarados.clear();
            FXML.push_back("<" + nombre + "\r" + ns + "\r" + sl + "\r  " + atributos + ">");
        } else {
            size_t marcaDecl = FPrefijosDeclarados.size();
            std::string atributos = GetTextoAtributos(Nodo);
            // What this element declares holds for its subtree.
            FPrefijosRaiz.insert(FPrefijosRaiz.end(), FPrefijosDeclarados.begin() + static_cast<long>(marcaDecl),
                                 FPrefijosDeclarados.end());
            FPrefijosDeclarados.resize(marcaDecl);
            FXML.push_back(Indent(Nivel) + "<" + nombre + atributos + ">");
        }
        for (int i = 0; i < hijos.Count(); ++i) {
            xml::NodePtr h = hijos.Get(i);
            // Element children alone are written; text mixed in among them is not.
            if (h->NodeType() == xml::TNodeType::Element) EscribeNodo(h, Nivel + 1);
        }
        // Drops the prefixes this element added for its subtree. The root is excepted because it
        // rebuilt the list after the mark was taken, so the mark no longer fits.
        if (Nivel != 0) FPrefijosRaiz.resize(marca);
        FXML.push_back(Indent(Nivel) + "</" + nombre + ">");
        return;
    }
    if (!Nodo->Text().empty()) return;
    size_t marca = FPrefijosDeclarados.size();
    std::string atributos = GetTextoAtributos(Nodo);
    FPrefijosDeclarados.resize(marca);
    // An element with neither children nor attribute text is omitted. The exceptions are Impuestos
    // and, in versions below 3.3, cfdi:Impuestos, which are written even when empty.
    if (!atributos.empty()) {
        FXML.push_back(Indent(Nivel) + "<" + nombre + atributos + "/>");
    } else if (nombre == "Impuestos" || (nombre == "cfdi:Impuestos" && FVersionEsquema < "3.3")) {
        FXML.push_back(Indent(Nivel) + "<" + nombre + "/>");
    }
}

void TbrlCFD::SetFillerSis(const std::string& Sistema, TbrlDATransaction* Transaction) {
    SetFillerSis(Sistema, Transaction, "3.2");
}

void TbrlCFD::SetFillerSis(const std::string& Sistema, TbrlDATransaction* Transaction,
                           const std::string& VersionCfdi) {
    IbrlCfdFillerPtr filler = TbrlCfdFillerFactory::CreateInstance(Sistema, VersionCfdi);
    // The former filler is released before the check, so after a failed call there is none, and
    // FillFromDoc throws instead of filling with the one for another system.
    FCfdFiller.reset();
    if (!filler)
        throw std::runtime_error("Error en TbrlCFD, no existe un llenador de comprobantes para el sistema " + Sistema +
                                 " y la versión " + VersionCfdi + ".");
    SetFiller(std::move(filler), Transaction);
}

void TbrlCFD::SetFiller(IbrlCfdFillerPtr Filler, TbrlDATransaction* Transaction) {
    if (!Filler) throw std::runtime_error("Error en TbrlCFD, no se ha asignado el llenador del comprobante.");
    FTransaction = Transaction;
    FCfdFiller = std::move(Filler);
    FCfdFiller->SetTransaction(Transaction);
    // The taxpayer lookup in Prellena uses this same transaction, so the filler has to be set
    // before the first pass.
    FLoaderInfoContribuyenteLcoDB.SetTransaccion(Transaction);
    if (FReceptorCfd) FCfdFiller->SetReceptorCfd(FReceptorCfd);
}

// Starts a new receipt, dropping the former one, and puts in what does not depend on the sales
// document: certificate, issuer and default payment texts. FillFromDoc has already checked that
// the certificate exists.
void TbrlCFD::Prellena() {
    TbrlCertificado& cert = *FCertificado;
    auto comp = std::make_unique<TbrlCompSat>();
    FCompSat = std::move(comp);
    TbrlCompSat& c = *FCompSat;
    // The folio holds a marker during filling: this one in the first pass, @LlenadoFinal in the
    // final one. The filler's FillFromDoc receives just the document id in both.
    c.SetFolio("@Prellenado");
    c.SetVersion(FVersionEsquema);
    c.SetFormaDePago("Pago en una sola exhibición");
    c.SetNoCertificado(cert.SerialNumber());
    c.SetCertificado(cert.GetAsString());
    const std::string& v = FVersionEsquema;
    // Versions are compared as text, which orders them properly while the major number has one
    // digit. 2.2 and 3.2 enter here; 2.0, 3.0, 3.3 and 4.0 do not.
    if ((v > "2.0" && v < "3.0") || (v > "3.0" && v <= "3.2")) {
        c.SetMetodoDePago("No aplica");
        c.SetNumCtaPago("No aplica");
    }
    if (!cert.DatosEmpresa()) throw std::runtime_error("Error en TbrlCFD, no se han asignado los datos de la empresa al certificado.");
    TbrlDatosEmpresa& empresa = *cert.DatosEmpresa();
    if (!empresa.ValidadorRfc().RfcValido())
        throw std::runtime_error("Error en TbrlCFD, RFC de la empresa incorrecto: " + empresa.Rfc());
    TbrlDomicilioCompSat& d = c.Emisor().DomicilioFiscal();
    d.SetCalle(TbrlCompSatFuncs::EditaString(empresa.NombreCalle(), "calle del domicilio de la empresa"));
    d.SetNoExterior(TbrlCompSatFuncs::EditaString(empresa.NumExterior(), "no. exterior del domicilio de la empresa"));
    d.SetNoInterior(TbrlCompSatFuncs::EditaString(empresa.NumInterior(), "no. interior del domicilio de la empresa"));
    d.SetColonia(TbrlCompSatFuncs::EditaString(empresa.Colonia(), "colonia del domicilio de la empresa"));
    d.SetLocalidad(TbrlCompSatFuncs::EditaString(empresa.Poblacion(), "población del domicilio de la empresa"));
    d.SetReferencia(TbrlCompSatFuncs::EditaString(empresa.Referencia(), "referencia del domicilio de la empresa"));
    d.SetMunicipio(TbrlCompSatFuncs::EditaString(empresa.Ciudad(), "municipio del domicilio de la empresa"));
    d.SetEstado(TbrlCompSatFuncs::EditaString(empresa.Estado(), "estado del domicilio de la empresa"));
    d.SetPais(TbrlCompSatFuncs::EditaString(empresa.Pais(), "país del domicilio de la empresa"));
    d.SetCodigoPostal(TbrlCompSatFuncs::EditaString(empresa.CodigoPostal(), "código postal"));
    const std::string rfc = empresa.ValidadorRfc().RfcEstandarizado();
    c.Emisor().SetRfc(rfc);
    // For these three RFCs the taxpayer lookup is skipped: the name comes from the company data,
    // and the postal code set above stays. For the others, the lookup must give both a name and a
    // fiscal domicile, and the latter replaces that postal code.
    if (rfc != "AAA010101AAA" && rfc != "XAXX010101000" && rfc != "XEXX010101000") {
        bool error = false;
        std::string desc, texto;
        TBrlInfoContribuyente& info = FLoaderInfoContribuyenteLcoDB.Cargar(rfc, error, desc, texto);
        if (error || info.NombreFiscal().empty() || info.DomicilioFiscal().empty())
            throw std::runtime_error(
                "Los datos fiscales de la empresa no han sido indicados.\r\nIndíquelos en la Administración del "
                "sistema.\r\n" +
                rfc + " " + info.NombreFiscal() + " " + info.DomicilioFiscal() + "\r\n" + desc);
        c.Emisor().SetNombre(TbrlCompSatFuncs::EditaString(info.NombreFiscal(), "nombre de la empresa"));
        c.Emisor().DomicilioFiscal().SetCodigoPostal(info.DomicilioFiscal());
    } else {
        c.Emisor().SetNombre(TbrlCompSatFuncs::EditaString(empresa.Nombre(), "nombre de la empresa"));
    }
    if ((v > "2.0" && v < "3.0") || v > "3.0") {
        if (os::Trim(empresa.ClaveRegimenFiscal()).empty())
            throw std::runtime_error(
                "El régimen fiscal de la empresa no ha sido indicado.\rIndíquelo en la Administración del sistema.");
        // Counted in UTF-16 units because Ñ takes two bytes in UTF-8: an RFC of 12 characters with
        // one Ñ has 13 bytes and would be refused as a company's.
        const size_t largo = os::Utf8ToUtf16(rfc).size();
        if ((empresa.TipoPersona() == "Física" && largo != 13) || (empresa.TipoPersona() == "Moral" && largo != 12))
            throw std::runtime_error(
                "El RFC de la empresa está incorrecto.\rEl RFC debe ser de 12 caracteres para personas morales o de 13 "
                "caracteres para personas físicas.\rCorríjalo en la Administración del sistema.");
        // Versions 3.3 and 4.0 carry the regime's key; the earlier ones that reach this point
        // carry its description.
        c.Emisor().RegimenFiscal().push_back(v == "3.3" || v == "4.0"
                                                 ? empresa.ClaveRegimenFiscal()
                                                 : TbrlCompSatFuncs::EditaString(empresa.RegimenFiscal(), "régimen fiscal"));
    }
}

void TbrlCFD::FillFromDoc(int DoctoId, int NumAprobacion, int AnoAprobacion) {
    if (!FCfdFiller) throw std::runtime_error("Error en TbrlCFD, no se ha asignado el llenador del comprobante.");
    if (!FCertificado) throw std::runtime_error("Error en TbrlCFD, no se ha asignado el certificado.");
    // Called just for its check, so that a missing version stops the work before a receipt is
    // created or changed.
    Mapper();
    // Both numbers must be zero to select the first pass; a zero in just one of them leads to the
    // final pass.
    if (EsCero(NumAprobacion, AnoAprobacion)) {
        Prellena();
        FCfdFiller->SetComp(FCompSat.get());
        FCfdFiller->FillFromDoc(DoctoId);
        return;
    }
    if (!FCompSat)
        throw std::runtime_error(
            "Error en TbrlCFD, llamar primero a FillFromDoc(DoctoId, 0, 0) para crear\ry prellenar el comprobante.");
    TbrlCompSat& c = *FCompSat;
    c.SetFolio("@LlenadoFinal");
    c.SetNoAprobacion(std::to_string(NumAprobacion));
    c.SetAnoAprobacion(std::to_string(AnoAprobacion));
    // Handed over again because the receipt object may have been replaced since the first pass,
    // for instance by LoadFromString.
    FCfdFiller->SetComp(FCompSat.get());
    FCfdFiller->FillFromDoc(DoctoId);
    // Sealing comes after the filler has finished, because the seal is computed from the receipt's
    // data and a later change to that data would invalidate it. The addenda is completed last, on
    // the sealed receipt.
    c.SetSello("");
    SellaCompSat(Mapper(), c, *FCertificado);
    FCfdFiller->FinalizaAddenda();
}

}  // namespace brl
