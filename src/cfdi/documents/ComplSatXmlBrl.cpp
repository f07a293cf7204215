/*
 * Supplies the DOM steps that the complement mappers build on: picking values for the original
 * string, normalising whole numbers, walking and creating elements, and clearing them.
 * AgregaAtributoCadena, RutaXml, TextoXml and QuitaSiVacio accept a null node, whereas
 * PonAtributo, NuevoHijo and QuitaAtributos need a real one. Whole numbers pass through
 * EnteroDeTexto, whose failure either reaches the caller or is turned into an empty text by
 * EnteroDecimal.
 */
#include "cfdi/documents/ComplSatXmlBrl.h"

#include <cstdint>

namespace brl {

void AgregaAtributoCadena(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, const std::string& Nombre,
                          bool Opcional, bool Entero) {
    if (!n) return;
    std::optional<std::string> v = n->GetAttribute(Nombre);
    // Called for its exception alone: the text goes into the string unchanged, so "007" passes and
    // stays "007". A required number that is absent is tested as an empty text and fails here,
    // before any field is added.
    if (Entero && (v || !Opcional)) EnteroDeTexto(v.value_or(std::string()));
    if (v)
        b.AgregaRequerido(*v);
    else if (!Opcional)
        b.AgregaRequerido("");
}

std::string LeeEntero(const xml::NodePtr& n, const std::string& Nombre, bool Opcional) {
    std::string v = AtributoXml(n, Nombre);
    return Opcional ? EnteroDecimal(v) : std::to_string(EnteroDeTexto(v));
}

std::string EnteroAEscribir(const std::string& Valor, bool Opcional) {
    if (Opcional && Valor.empty()) return Valor;
    // "007" gives "7" and "abc" gives "0"; an empty required value also ends as "0".
    std::string v = EnteroDecimal(Valor);
    return v.empty() ? "0" : v;
}

void AgregaOpcionales(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, std::initializer_list<const char*> Nombres) {
    for (const char* nombre : Nombres) AgregaAtributoCadena(b, n, nombre, true);
}

void AgregaRequeridos(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, std::initializer_list<const char*> Nombres) {
    for (const char* nombre : Nombres) AgregaAtributoCadena(b, n, nombre, false);
}

std::vector<xml::NodePtr> RutaXml(const xml::NodePtr& n, std::initializer_list<std::string> Pasos) {
    std::vector<xml::NodePtr> actuales;
    if (n) actuales.push_back(n);
    for (const std::string& paso : Pasos) {
        // Each step replaces the whole set, so two containers with three lines each give six
        // nodes, the first container's three ahead. One step without matches leaves the set empty
        // to the end.
        std::vector<xml::NodePtr> siguientes;
        for (const xml::NodePtr& a : actuales)
            for (const xml::NodePtr& h : HijosXml(a, paso)) siguientes.push_back(h);
        actuales.swap(siguientes);
    }
    return actuales;
}

std::string TextoXml(const xml::NodePtr& n) {
    if (!n) return std::string();
    switch (n->NodeType()) {
        case xml::TNodeType::Text:
        case xml::TNodeType::CData:
            return n->Text();
        case xml::TNodeType::Element: {
            std::string s;
            for (xml::NodePtr h = n->ChildNodes().First(); h; h = h->NextSibling()) s += TextoXml(h);
            return s;
        }
        default:
            return std::string();
    }
}

xml::NodePtr RaizComplemento(const std::string& aXmlString, const std::string& Nombre) {
    xml::NodePtr raiz = xml::LoadXMLData(aXmlString)->DocumentElement();
    // The name is compared with its prefix, so the same element under another prefix is rejected.
    if (!raiz || raiz->NodeName() != Nombre) throw xml::EIntfCastError();
    return raiz;
}

xml::NodePtr NuevoComplemento(const std::string& Nombre, const std::string& Uri) {
    return xml::NewXMLDocument()->AddChild(Nombre, Uri);
}

xml::NodePtr NuevoHijo(const xml::NodePtr& Padre, const std::string& Nombre) { return Padre->AddChild(Nombre); }

xml::NodePtr HijoOCreado(const xml::NodePtr& Padre, const std::string& Nombre) {
    xml::NodePtr n = HijoXml(Padre, Nombre);
    return n ? n : Padre->AddChild(Nombre);
}

void PonAtributo(const xml::NodePtr& n, const std::string& Nombre, const std::string& Valor, bool Opcional) {
    if (Opcional && Valor.empty()) return;
    n->SetAttribute(Nombre, Valor);
}

void QuitaAtributos(const xml::NodePtr& n) {
    // Names are gathered first so that removals cannot shift the list being walked by index.
    std::vector<std::string> nombres;
    xml::TXMLNodeList atributos = n->AttributeNodes();
    for (int i = 0; i < atributos.Count(); ++i) nombres.push_back(atributos.Get(i)->NodeName());
    for (const std::string& a : nombres) n->RemoveAttribute(a);
}

bool QuitaSiVacio(const xml::NodePtr& n) {
    if (!n || n->AttributeNodes().Count() > 0) return false;
    // Text and comments do not count as content here: an element holding only text is removed too.
    for (xml::NodePtr h = n->ChildNodes().First(); h; h = h->NextSibling())
        if (h->NodeType() == xml::TNodeType::Element) return false;
    xml::NodePtr padre = n->ParentNode();
    if (!padre) return false;
    padre->ChildNodes().Remove(n);
    return true;
}

std::string EnteroDecimal(const std::string& Texto) {
    try {
        return std::to_string(EnteroDeTexto(Texto));
    } catch (const xml::EXmlError&) {
        return std::string();
    }
}

}  // namespace brl
