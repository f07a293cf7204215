/*
 * Fills, seals, reads back and writes out as XML one constancia, held in FConstRetSat. A mapper
 * chosen by schema version turns the model into nodes and back and builds the original string,
 * while a filler copies the document's data into the model. Filling takes two passes of
 * FillFromDoc: the first creates the model and its issuer, the second fills it again and seals it.
 * The certificate and the filler must be set before either pass, and the schema version before
 * sealing or writing. Writing walks the node tree into FXML line by line, with FAmbito holding the
 * namespaces in force at the current element.
 */
#include "cfdi/fillers/CfdiConstRetBrl.h"

#include <stdexcept>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ConstRetSatMapperFactoryBrl.h"
#include "cfdi/documents/LoaderInfoContribuyenteLcoDBBrl.h"
#include "cfdi/fillers/CfdiConstRetFiller.h"
#include "cfdi/fillers/ConstRetFuncsBrl.h"
#include "common/DatosEmpresaBrl.h"

namespace brl {

namespace {

constexpr const char* kSinVersion = "Error en TbrlCfdConstRet, no se ha asignado VersionEsquema.";

// Takes raw text: an input already holding "&amp;" would come out as "&amp;amp;". With Comillas,
// for attribute values, a"b<c gives a&quot;b&lt;c; without it, for element text, the quote stays.
// Apostrophes pass through here and are replaced later in GetXMLAsString.
std::string Escapa(const std::string& S, bool Comillas) {
    std::string r;
    r.reserve(S.size());
    for (char c : S) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"':
                if (Comillas) {
                    r += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: r.push_back(c);
        }
    }
    return r;
}

// (prefix, URI) of a declaration text xmlns:p="uri".
std::pair<std::string, std::string> Declaracion(const std::string& Texto) {
    // A colon counts as the prefix mark only before the equals sign. In xmlns:p="urn:x" the prefix
    // is p; in xmlns="urn:x" the colon belongs to the URI, so the prefix is empty. The URI is what
    // lies between the first pair of quotes, or empty without such a pair, and later declarations
    // in the same text are not read.
    size_t igual = Texto.find('=');
    size_t dosPuntos = Texto.find(':');
    std::string prefijo = dosPuntos != std::string::npos && dosPuntos < igual
                              ? Texto.substr(dosPuntos + 1, igual - dosPuntos - 1)
                              : std::string();
    size_t a = Texto.find('"', igual);
    size_t b = a == std::string::npos ? a : Texto.find('"', a + 1);
    std::string uri = b == std::string::npos ? std::string() : Texto.substr(a + 1, b - a - 1);
    return {prefijo, uri};
}

}  // namespace

TbrlCfdiConstRet::TbrlCfdiConstRet()
    : FLoaderInfoContribuyenteLcoDB(std::make_unique<TbrlLoaderInfoContribuyenteLcoDB>()) {
    SetDoctoOrigId(0);
}

TbrlCfdiConstRet::~TbrlCfdiConstRet() {
    // The filler received a raw pointer to the model through SetComp, so it is released before the
    // model.
    FXML.clear();
    FCfdiConstRetFiller.reset();
    FConstRetSat.reset();
    FConsRetSatMapper.reset();
}

// The mapper is created before the version is stored, so if the factory throws, both members still
// match each other. Setting the current version again keeps the existing mapper.
void TbrlCfdiConstRet::SetVersionEsquema(const std::string& Value) {
    if (Value == FVersionEsquema) return;
    FConsRetSatMapper = TbrlConstRetSatMapperFactory::CreateInstance(Value);
    FVersionEsquema = Value;
}

void TbrlCfdiConstRet::SetDoctoOrigId(int Value) {
    FDoctoOrigId = Value;
    if (FCfdiConstRetFiller) FCfdiConstRetFiller->SetDoctoOrigId(Value);
}

std::string TbrlCfdiConstRet::GetVersionEsquemaFromXml(const std::string& XmlString) {
    std::string version;
    FXmlData.GetAttrValue(FXmlData.StrToXmlNode(XmlString), "Version", version);
    return version;
}

void TbrlCfdiConstRet::LoadFromString(const std::string& XmlString) {
    std::string version = GetVersionEsquemaFromXml(XmlString);
    // A mapper for a different version stays local until the XML has been read. If the factory or
    // the reading throws, the object keeps its former mapper, version and model.
    std::unique_ptr<TbrlConstRetSatMapper> nuevo;
    if (version != FVersionEsquema) nuevo = TbrlConstRetSatMapperFactory::CreateInstance(version);
    TbrlConstRetSatMapper* mapper = nuevo ? nuevo.get() : FConsRetSatMapper.get();
    if (!mapper) throw std::runtime_error(kSinVersion);
    std::unique_ptr<TbrlConstRetSat> modelo = mapper->XmlToConstRetSat(XmlString);
    if (nuevo) {
        FConsRetSatMapper = std::move(nuevo);
        FVersionEsquema = version;
    }
    FConstRetSat = std::move(modelo);
}

// Sistema has no effect. Each call discards the current filler and makes a new one, which shares
// the transaction with the taxpayer loader.
void TbrlCfdiConstRet::SetFillerSis(const std::string& /*Sistema*/, TbrlDATransaction* Transaction) {
    FTransaction = Transaction;
    FCfdiConstRetFiller.reset();
    FCfdiConstRetFiller = std::make_unique<TbrlCfdiConstRetFiller>();
    FCfdiConstRetFiller->SetTransaction(Transaction);
    FLoaderInfoContribuyenteLcoDB->SetTransaccion(Transaction);
}

// Needs the model and the certificate, which FillFromDoc provides. A generic RFC takes its name
// from the company data; any other takes the fiscal name found by the taxpayer loader. In that
// case an empty fiscal address also stops the fill, although only the name is copied here.
void TbrlCfdiConstRet::LlenaEmisor() {
    TbrlDatosEmpresa* empresa = FCertificado->DatosEmpresa();
    if (!empresa) throw std::runtime_error("Error en TbrlCfdConstRet, el certificado no tiene los datos de la empresa.");
    if (!empresa->ValidadorRfc().RfcValido())
        throw std::runtime_error("Error en TbrlCfdConstRet, RFC de la empresa incorrecto: " + empresa->Rfc());
    TbrlEmisorConstRetSat& e = FConstRetSat->Emisor();
    e.SetRfcEmisor(empresa->ValidadorRfc().RfcEstandarizado());
    if (EsRfcGenericoConstRet(e.RfcEmisor())) {
        e.SetNomDenRazSocE(TbrlCompSatFuncs::EditaString(empresa->Nombre(), "nombre de la empresa"));
    } else {
        bool error = false;
        std::string desc, excepcion;
        TBrlInfoContribuyente& info = FLoaderInfoContribuyenteLcoDB->Cargar(e.RfcEmisor(), error, desc, excepcion);
        if (error || info.NombreFiscal().empty() || info.DomicilioFiscal().empty())
            throw std::runtime_error(
                "Los datos fiscales de la empresa no han sido indicados.\r\nIndíquelos en la Administración del "
                "sistema.\r\n" +
                desc);
        e.SetNomDenRazSocE(TbrlCompSatFuncs::EditaString(info.NombreFiscal(), "nombre de la empresa"));
    }
    e.SetRegimenFiscalE(empresa->ClaveRegimenFiscal());
}

// The pass with EsPreFill true replaces any earlier model and does not seal. The pass with false
// keeps the version, certificate and issuer already in the model, so it throws when there is none.
void TbrlCfdiConstRet::FillFromDoc(int DoctoId, bool EsPreFill) {
    if (!EsPreFill && !FConstRetSat)
        throw std::runtime_error(
            "Error en TbrlCfdConstRet, llamar primero a FillFromDoc(DoctoId, True) para crear\ry prellenar el "
            "comprobante.");
    if (!FCertificado) throw std::runtime_error("Error en TbrlCfdConstRet, no se ha asignado el certificado.");
    if (!FCfdiConstRetFiller)
        throw std::runtime_error("Error en TbrlCfdConstRet, no se ha asignado el llenador de la constancia.");
    if (EsPreFill) {
        FConstRetSat = std::make_unique<TbrlConstRetSat>();
        FConstRetSat->SetFolioInt("@Prellenado");
        FConstRetSat->SetVersion(FVersionEsquema);
        FConstRetSat->SetNumCert(FCertificado->SerialNumber());
        FConstRetSat->SetCert(FCertificado->GetAsString());
        LlenaEmisor();
    } else {
        FConstRetSat->SetFolioInt("@LlenadoFinal");
    }
    // Repeated on each pass because the filler holds a plain pointer, and a prefill or a
    // LoadFromString may have replaced the model since the last one.
    FCfdiConstRetFiller->SetComp(FConstRetSat.get());
    FCfdiConstRetFiller->SetDatosEmpresa(FCertificado->DatosEmpresa());
    FCfdiConstRetFiller->FillFromDoc(DoctoId);
    if (EsPreFill) return;
    if (!FConsRetSatMapper) throw std::runtime_error(kSinVersion);
    // The order matters: the original string is built from the filled model, the digest method is
    // set for the version, and only then is the string signed. A change to data covered by that
    // string after this point leaves the seal out of step with the model.
    FConsRetSatMapper->SetCadenaOriginal(*FConstRetSat);
    FCertificado->SetMetodoDigestion(MetodoDigestionConstRet(FVersionEsquema));
    FConstRetSat->SetSello(FCertificado->GeneraSello(FConstRetSat->CadenaOriginal()));
}

void TbrlCfdiConstRet::GeneraLineasXml() {
    if (!FConsRetSatMapper) throw std::runtime_error(kSinVersion);
    if (!FConstRetSat) throw std::runtime_error("Error en TbrlCfdConstRet, no hay constancia que escribir.");
    // Lines are appended while writing, so without this a second call would repeat the whole
    // document.
    FXML.clear();
    FXML.emplace_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    xml::NodePtr raiz = FConsRetSatMapper->ConstRetSatToNode(*FConstRetSat);
    EscribeNodo(raiz, 0);
}

std::string TbrlCfdiConstRet::GetXMLAsString() {
    GeneraLineasXml();
    std::string texto;
    for (const std::string& l : FXML) texto += l + "\r\n";
    std::string r;
    r.reserve(texto.size());
    // The markup written here delimits attributes with double quotes, so apostrophes in values can
    // be replaced over the joined text in one go. FXML itself keeps them unreplaced.
    for (char c : texto) {
        if (c == '\'')
            r += "&apos;";
        else
            r.push_back(c);
    }
    return r;
}

// Returns the element's namespace declarations followed by its attributes. It adds to FAmbito as
// it goes, so the caller must cut the list back once the element is finished.
std::string TbrlCfdiConstRet::GetTextoAtributos(const xml::NodePtr& Nodo) {
    std::string decl, attrs;
    auto declara = [&](const std::string& prefijo, const std::string& uri) {
        if (prefijo == "xml" || (prefijo.empty() && uri.empty())) return;
        // Searches from the innermost declaration outwards, and the first one with this prefix
        // decides. The same URI needs no new declaration; a different one means the prefix was
        // rebound, so it is declared again even if an outer element matches.
        for (auto it = FAmbito.rbegin(); it != FAmbito.rend(); ++it)
            if (it->first == prefijo) {
                if (it->second == uri) return;
                break;
            }
        FAmbito.emplace_back(prefijo, uri);
        decl += " xmlns" + (prefijo.empty() ? std::string() : ":" + prefijo) + "=\"" + Escapa(uri, true) + "\"";
    };
    declara(Nodo->Prefix(), Nodo->NamespaceURI());
    xml::TXMLNodeList lista = Nodo->AttributeNodes();
    for (int i = 0; i < lista.Count(); ++i) {
        xml::NodePtr a = lista.Get(i);
        std::string valor = a->Text();
        // Skipped before its prefix is declared, so an empty attribute does not bring in a
        // namespace on its own.
        if (valor.empty()) continue;
        if (!a->Prefix().empty()) declara(a->Prefix(), a->NamespaceURI());
        attrs += " " + a->NodeName() + "=\"" + Escapa(valor, true) + "\"";
    }
    return decl + attrs;
}

namespace {

bool TieneAtributoConValor(const xml::NodePtr& Nodo) {
    xml::TXMLNodeList lista = Nodo->AttributeNodes();
    for (int i = 0; i < lista.Count(); ++i)
        if (!lista.Get(i)->Text().empty()) return true;
    return false;
}

}  // namespace

// Recursive; non-element nodes return at once, so text mixed among several children is not
// written. The root's opening needs both the model and the mapper, which GeneraLineasXml checks
// beforehand.
void TbrlCfdiConstRet::EscribeNodo(const xml::NodePtr& Nodo, int Nivel) {
    if (!Nodo || Nodo->NodeType() != xml::TNodeType::Element) return;
    const std::string ind(static_cast<size_t>(Nivel * FEspaciosIndent), ' ');
    const std::string nombre = Nodo->NodeName();
    // Remembers how many namespaces were in force before this element. Each exit below cuts
    // FAmbito back to that size, so a sibling declares again whatever this element had declared
    // for itself.
    const size_t ambito = Nivel == 0 ? 0 : FAmbito.size();
    if (Nivel == 0) FAmbito.clear();
    xml::TXMLNodeList hijos = Nodo->ChildNodes();
    if (hijos.Count() == 0) {
        // A childless element without a valued attribute is left out entirely. Its parent has
        // already been opened by then and is still written, even if nothing remains inside it.
        if (TieneAtributoConValor(Nodo)) FXML.push_back(ind + "<" + nombre + GetTextoAtributos(Nodo) + "/>");
        FAmbito.resize(ambito);
        return;
    }
    // A lone text child goes on the same line as its tags, since a line break or indentation would
    // become part of the value.
    if (hijos.Count() == 1 && hijos.First()->NodeType() == xml::TNodeType::Text) {
        FXML.push_back(ind + "<" + nombre + GetTextoAtributos(Nodo) + ">" + Escapa(hijos.First()->Text(), false) +
                       "</" + nombre + ">");
        FAmbito.resize(ambito);
        return;
    }
    if (Nivel > 0) {
        FXML.push_back(ind + "<" + nombre + GetTextoAtributos(Nodo) + ">");
    } else {
        FConstRetSat->GetNamespaces(FNamespacesComplementos, FSchemaLocationsComplementos);
        std::string ns = FConsRetSatMapper->GetNameSpaces();
        // These declarations are written as ready-made text, so they are entered in FAmbito before
        // GetTextoAtributos runs; otherwise the root and its descendants would declare them a
        // second time.
        FAmbito.push_back(Declaracion(ns));
        for (const std::string& n : FNamespacesComplementos) {
            ns += "\r   " + n;
            FAmbito.push_back(Declaracion(n));
        }
        std::string ubicaciones = FConsRetSatMapper->GetSchemaLocations();
        for (const std::string& s : FSchemaLocationsComplementos) ubicaciones += " " + s;
        // Closes the schema location attribute after the last complement's location, so the
        // mapper's text has to arrive with its quote still open.
        ubicaciones += "\"";
        FXML.push_back("<" + nombre + "\r" + ns + "\r" + ubicaciones + "\r  " + GetTextoAtributos(Nodo) + ">");
    }
    for (int i = 0; i < hijos.Count(); ++i) EscribeNodo(hijos.Get(i), Nivel + 1);
    FXML.push_back(ind + "</" + nombre + ">");
    FAmbito.resize(ambito);
}

// Decodes in a single pass and never rereads its own output: "&amp;lt;" becomes "&lt;", not "<".
// Other entities, such as "&#10;", stay as they are. The result is for display, since decoded
// quotes and angle brackets may no longer parse as XML.
std::string TbrlCfdiConstRet::XmlTextParaMostrar(const std::string& XMLString) {
    static const std::pair<const char*, char> kEntidades[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
    std::string r;
    r.reserve(XMLString.size());
    for (size_t i = 0; i < XMLString.size();) {
        bool hecho = false;
        if (XMLString[i] == '&')
            for (const auto& e : kEntidades)
                if (XMLString.compare(i, std::char_traits<char>::length(e.first), e.first) == 0) {
                    r.push_back(e.second);
                    i += std::char_traits<char>::length(e.first);
                    hecho = true;
                    break;
                }
        if (!hecho) r.push_back(XMLString[i++]);
    }
    return r;
}

}  // namespace brl
