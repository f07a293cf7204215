#pragma once
// What the complement mappers share: per element, one table of its attributes (XML
// name, model property, optional or not) in the order of the complement's original
// string, read into a model, written from one, and added to the original string as the
// tax authority's stylesheets do; plus the building and reading of complement elements.
#include <string>
#include <vector>

#include "cfdi/documents/CadenaOriginalBuilderBrl.h"
#include "cfdi/documents/LecturaXmlBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

template <class T>
struct TAtributoComplSat {
    const char* Nombre;
    const std::string& (T::*Lee)() const;
    void (T::*Pon)(std::string);
    bool Opcional;
    // A whole number, held as its plain decimal text.
    bool Entero = false;
};

// A required and an optional attribute Nombre over the text property Prop of T.
#define BRL_ATR(T, Nombre, Prop) ::brl::TAtributoComplSat<T>{Nombre, &T::Prop, &T::Set##Prop, false}
#define BRL_ATR_OPC(T, Nombre, Prop) ::brl::TAtributoComplSat<T>{Nombre, &T::Prop, &T::Set##Prop, true}
// Whole-number attributes: a required one that is absent or not a whole number makes
// reading fail (xml::EVariantTypeCastError); an optional one then reads as empty. In the
// original string a present one must be a whole number and goes as the document has it.
#define BRL_ATR_ENT(T, Nombre, Prop) ::brl::TAtributoComplSat<T>{Nombre, &T::Prop, &T::Set##Prop, false, true}
#define BRL_ATR_ENT_OPC(T, Nombre, Prop) ::brl::TAtributoComplSat<T>{Nombre, &T::Prop, &T::Set##Prop, true, true}

template <class T>
using TAtributosComplSat = std::vector<TAtributoComplSat<T>>;

// One value of the original string as the stylesheets give it: a present attribute
// adds "|" and its value (also an empty one); an absent one adds nothing when it is
// optional and an empty field when it is required. Nothing at all without a node.
void AgregaAtributoCadena(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, const std::string& Nombre,
                          bool Opcional, bool Entero = false);
// A whole-number attribute read into a model (see BRL_ATR_ENT) and written from one:
// the model's text as a whole number, "0" when it is not one; an empty optional one is
// left out.
std::string LeeEntero(const xml::NodePtr& n, const std::string& Nombre, bool Opcional);
std::string EnteroAEscribir(const std::string& Valor, bool Opcional);
// The same for several optional attributes, in the order given.
void AgregaOpcionales(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n,
                      std::initializer_list<const char*> Nombres);
void AgregaRequeridos(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n,
                      std::initializer_list<const char*> Nombres);

// Every element at the end of the path below n, each step taking all children of its
// name, in document order.
std::vector<xml::NodePtr> RutaXml(const xml::NodePtr& n, std::initializer_list<std::string> Pasos);
// The text of an element and all its descendants, as a stylesheet's string value.
std::string TextoXml(const xml::NodePtr& n);

// The root element of one complement's XML text. Text that does not parse raises the
// parser's error; another root element raises xml::EIntfCastError.
xml::NodePtr RaizComplemento(const std::string& aXmlString, const std::string& Nombre);
// A new complement element of its own document, its namespace declared on it.
xml::NodePtr NuevoComplemento(const std::string& Nombre, const std::string& Uri);
// A new child element, appended.
xml::NodePtr NuevoHijo(const xml::NodePtr& Padre, const std::string& Nombre);
// The first child of that name, created (appended) when there is none.
xml::NodePtr HijoOCreado(const xml::NodePtr& Padre, const std::string& Nombre);
// Sets the attribute; an empty optional one is left out (it would break the schema).
void PonAtributo(const xml::NodePtr& n, const std::string& Nombre, const std::string& Valor, bool Opcional);
// Removes every attribute of the element (its namespace declarations stay).
void QuitaAtributos(const xml::NodePtr& n);
// Removes an element that holds neither attributes nor child elements; true when removed.
bool QuitaSiVacio(const xml::NodePtr& n);
// A whole number's plain decimal text ("007" gives "7"); empty for anything else.
std::string EnteroDecimal(const std::string& Texto);

template <class T>
void LeeAtributos(const xml::NodePtr& n, T& Modelo, const TAtributosComplSat<T>& Tabla) {
    if (!n) return;  // an absent element leaves the part empty
    for (const TAtributoComplSat<T>& a : Tabla)
        (Modelo.*a.Pon)(a.Entero ? LeeEntero(n, a.Nombre, a.Opcional) : AtributoXml(n, a.Nombre));
}

template <class T>
void EscribeAtributos(const xml::NodePtr& n, const T& Modelo, const TAtributosComplSat<T>& Tabla) {
    for (const TAtributoComplSat<T>& a : Tabla)
        PonAtributo(n, a.Nombre, a.Entero ? EnteroAEscribir((Modelo.*a.Lee)(), a.Opcional) : (Modelo.*a.Lee)(),
                    a.Opcional);
}

template <class T>
void AgregaAtributos(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, const TAtributosComplSat<T>& Tabla) {
    for (const TAtributoComplSat<T>& a : Tabla) AgregaAtributoCadena(b, n, a.Nombre, a.Opcional, a.Entero);
}

// True when every text of the table is empty in the model part.
template <class T>
bool SinValores(const T& Modelo, const TAtributosComplSat<T>& Tabla) {
    for (const TAtributoComplSat<T>& a : Tabla)
        if (!(Modelo.*a.Lee)().empty()) return false;
    return true;
}

// A new child element with the attributes of a model part.
template <class T>
xml::NodePtr EscribeElemento(const xml::NodePtr& Padre, const std::string& Nombre, const T& Modelo,
                             const TAtributosComplSat<T>& Tabla) {
    xml::NodePtr n = NuevoHijo(Padre, Nombre);
    EscribeAtributos(n, Modelo, Tabla);
    return n;
}

// The same for an optional element: nothing (nullptr) when the part has no value set.
template <class T>
xml::NodePtr EscribeOpcional(const xml::NodePtr& Padre, const std::string& Nombre, const T& Modelo,
                             const TAtributosComplSat<T>& Tabla) {
    return SinValores(Modelo, Tabla) ? nullptr : EscribeElemento(Padre, Nombre, Modelo, Tabla);
}

}  // namespace brl
