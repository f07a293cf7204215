/*
 * Shared walks over the sea and rail transport parts of the bill of lading, as templates over each
 * version's model classes. Attribute tables say which attributes an element has; Aporta, Lee and
 * Escribe use the same tables to feed the original string from XML, fill a model from XML, and
 * write a model as XML. Aporta works on the element and never sees the model. The prefix P is
 * joined directly to element names, so it must already include its separator.
 */
#pragma once
// What the bill-of-lading mappers of both versions share: the attributes of the parts
// that did not change (sea and rail transport, trailers, quantities carried) and their
// walks, over either version's model classes.
#include <string>
#include <type_traits>
#include <utility>

#include "cfdi/documents/ComplSatXmlBrl.h"

namespace brl::cartaporte {

// AnioEmbarcacion, an optional whole number, goes between the two parts.
template <class T>
const TAtributosComplSat<T>& MaritimoAntes() {
    // A function-local static, built once per model class on the first call, so the returned
    // reference stays valid afterwards. The other tables here work the same way.
    static const TAtributosComplSat<T> t = {
        BRL_ATR_OPC(T, "PermSCT", PermSCT),       BRL_ATR_OPC(T, "NumPermisoSCT", NumPermisoSCT),
        BRL_ATR_OPC(T, "NombreAseg", NombreAseg), BRL_ATR_OPC(T, "NumPolizaSeguro", NumPolizaSeguro),
        BRL_ATR(T, "TipoEmbarcacion", TipoEmbarcacion), BRL_ATR(T, "Matricula", Matricula),
        BRL_ATR(T, "NumeroOMI", NumeroOMI)};
    return t;
}

// Continues the vessel's attributes after the year. A row moved from one table to the other would
// change its place relative to AnioEmbarcacion.
template <class T>
const TAtributosComplSat<T>& MaritimoDespues() {
    static const TAtributosComplSat<T> t = {
        BRL_ATR_OPC(T, "NombreEmbarc", NombreEmbarc),     BRL_ATR(T, "NacionalidadEmbarc", NacionalidadEmbarc),
        BRL_ATR(T, "UnidadesDeArqBruto", UnidadesDeArqBruto), BRL_ATR(T, "TipoCarga", TipoCarga),
        BRL_ATR(T, "NumCertITC", NumCertITC),             BRL_ATR_OPC(T, "Eslora", Eslora),
        BRL_ATR_OPC(T, "Manga", Manga),                   BRL_ATR_OPC(T, "Calado", Calado),
        BRL_ATR_OPC(T, "LineaNaviera", LineaNaviera),     BRL_ATR(T, "NombreAgenteNaviero", NombreAgenteNaviero),
        BRL_ATR(T, "NumAutorizacionNaviero", NumAutorizacionNaviero), BRL_ATR_OPC(T, "NumViaje", NumViaje),
        BRL_ATR_OPC(T, "NumConocEmbarc", NumConocEmbarc)};
    return t;
}

// Containers aboard a vessel; those on rail cars have different attributes and use
// ContenedorCarro.
template <class T>
const TAtributosComplSat<T>& ContenedorMaritimo() {
    static const TAtributosComplSat<T> t = {BRL_ATR(T, "MatriculaContenedor", MatriculaContenedor),
                                             BRL_ATR(T, "TipoContenedor", TipoContenedor),
                                             BRL_ATR_OPC(T, "NumPrecinto", NumPrecinto)};
    return t;
}

// T needs accessors with the names given in the rows, so a version that renames one can't use this
// table.
template <class T>
const TAtributosComplSat<T>& Remolque() {
    static const TAtributosComplSat<T> t = {BRL_ATR(T, "SubTipoRem", SubTipoRem), BRL_ATR(T, "Placa", Placa)};
    return t;
}

template <class T>
const TAtributosComplSat<T>& CantidadTransporta() {
    static const TAtributosComplSat<T> t = {BRL_ATR(T, "Cantidad", Cantidad), BRL_ATR(T, "IDOrigen", IDOrigen),
                                             BRL_ATR(T, "IDDestino", IDDestino),
                                             BRL_ATR_OPC(T, "CvesTransporte", CvesTransporte)};
    return t;
}

template <class T>
const TAtributosComplSat<T>& DerechosDePaso() {
    static const TAtributosComplSat<T> t = {BRL_ATR(T, "TipoDerechoDePaso", TipoDerechoDePaso),
                                             BRL_ATR(T, "KilometrajePagado", KilometrajePagado)};
    return t;
}

template <class T>
const TAtributosComplSat<T>& Carro() {
    static const TAtributosComplSat<T> t = {BRL_ATR(T, "TipoCarro", TipoCarro),
                                             BRL_ATR(T, "MatriculaCarro", MatriculaCarro),
                                             BRL_ATR(T, "GuiaCarro", GuiaCarro),
                                             BRL_ATR(T, "ToneladasNetasCarro", ToneladasNetasCarro)};
    return t;
}

// Shares only TipoContenedor with the sea container; the other two rows are weights.
template <class T>
const TAtributosComplSat<T>& ContenedorCarro() {
    static const TAtributosComplSat<T> t = {BRL_ATR(T, "TipoContenedor", TipoContenedor),
                                             BRL_ATR(T, "PesoContenedorVacio", PesoContenedorVacio),
                                             BRL_ATR(T, "PesoNetoMercancia", PesoNetoMercancia)};
    return t;
}

// The sea transport of a version (model class M, container class C) under prefix P.
template <class M, class C>
struct Maritimo {
    // Order is fixed: attributes before the year, the year, attributes after it, then the
    // containers in turn.
    static void Aporta(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& t, const std::string& P) {
        AgregaAtributos(b, t, MaritimoAntes<M>());
        AgregaAtributoCadena(b, t, "AnioEmbarcacion", true, true);
        AgregaAtributos(b, t, MaritimoDespues<M>());
        for (const xml::NodePtr& n : HijosXml(t, P + "Contenedor")) AgregaAtributos(b, n, ContenedorMaritimo<C>());
    }
    static void Lee(const xml::NodePtr& t, M& m, const std::string& P) {
        LeeAtributos(t, m, MaritimoAntes<M>());
        // The null test protects this direct call on t. A missing attribute stays distinct from a
        // present one until the next line.
        std::optional<std::string> anio = t ? t->GetAttribute("AnioEmbarcacion") : std::nullopt;
        // Zero stands for "no year" in the model: a missing attribute is stored as 0, and Escribe
        // then leaves it out. "2015" is read as 2015 and written back as "2015".
        m.SetAnioEmbarcacion(anio ? EnteroDeTexto(*anio) : 0);
        LeeAtributos(t, m, MaritimoDespues<M>());
        // The model is itself the list of its containers, so each element found adds one entry to
        // m.
        for (const xml::NodePtr& n : HijosXml(t, P + "Contenedor")) LeeAtributos(n, m.Add(), ContenedorMaritimo<C>());
    }
    // Left out without a kind of vessel.
    static void Escribe(const xml::NodePtr& ms, const M& m, const std::string& P) {
        // Returns before anything is created, so the year and containers of such a model aren't
        // written either.
        if (m.TipoEmbarcacion().empty()) return;
        xml::NodePtr t = EscribeElemento(ms, P + "TransporteMaritimo", m, MaritimoAntes<M>());
        // Set between the two tables, mirroring the order used in Aporta and Lee.
        if (m.AnioEmbarcacion() != 0) t->SetAttribute("AnioEmbarcacion", std::to_string(m.AnioEmbarcacion()));
        EscribeAtributos(t, m, MaritimoDespues<M>());
        for (const C& c : m) EscribeElemento(t, P + "Contenedor", c, ContenedorMaritimo<C>());
    }
};

// The rail transport of a version (model class F, with its own attribute table) under P.
template <class F>
struct Ferroviario {
    using TDerechos = std::remove_cvref_t<decltype(std::declval<F&>().DerechosDePaso().Get(0))>;
    using TCarro = std::remove_cvref_t<decltype(std::declval<F&>().Carro().Get(0))>;
    using TContenedor = std::remove_cvref_t<decltype(std::declval<TCarro&>().Get(0))>;

    // The element classes are deduced from what F's lists return, so a version supplies only F and
    // its own table. All rights of way come before the first car, even if the XML mixes them. A
    // car's containers follow that car: with two cars, the first holding containers A and B, the
    // order is car 1, A, B, car 2.
    static void Aporta(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& t, const TAtributosComplSat<F>& Tabla,
                       const std::string& P) {
        AgregaAtributos(b, t, Tabla);
        for (const xml::NodePtr& n : HijosXml(t, P + "DerechosDePaso")) AgregaAtributos(b, n, DerechosDePaso<TDerechos>());
        for (const xml::NodePtr& c : HijosXml(t, P + "Carro")) {
            AgregaAtributos(b, c, Carro<TCarro>());
            for (const xml::NodePtr& n : HijosXml(c, P + "Contenedor")) AgregaAtributos(b, n, ContenedorCarro<TContenedor>());
        }
    }
    // Rebuilds the same nesting in the model. Entries are appended to the lists in f and nothing
    // is cleared here, so a model that already has cars would keep them.
    static void Lee(const xml::NodePtr& t, F& f, const TAtributosComplSat<F>& Tabla, const std::string& P) {
        LeeAtributos(t, f, Tabla);
        for (const xml::NodePtr& n : HijosXml(t, P + "DerechosDePaso"))
            LeeAtributos(n, f.DerechosDePaso().Add(), DerechosDePaso<TDerechos>());
        for (const xml::NodePtr& n : HijosXml(t, P + "Carro")) {
            // A reference to the entry just added: its attributes and containers are filled in
            // before the next car is added.
            TCarro& c = f.Carro().Add();
            LeeAtributos(n, c, Carro<TCarro>());
            for (const xml::NodePtr& h : HijosXml(n, P + "Contenedor")) LeeAtributos(h, c.Add(), ContenedorCarro<TContenedor>());
        }
    }
    // Left out without a kind of service.
    static void Escribe(const xml::NodePtr& ms, const F& f, const TAtributosComplSat<F>& Tabla, const std::string& P) {
        // As with sea transport, an empty key field drops the whole element, including rights of
        // way and cars.
        if (f.TipoDeServicio().empty()) return;
        xml::NodePtr t = EscribeElemento(ms, P + "TransporteFerroviario", f, Tabla);
        for (const TDerechos& d : f.DerechosDePaso()) EscribeElemento(t, P + "DerechosDePaso", d, DerechosDePaso<TDerechos>());
        for (const TCarro& c : f.Carro()) {
            // The new car element is kept as the parent for its containers, which would otherwise
            // land beside the car instead of inside it, where Aporta and Lee look for them.
            xml::NodePtr n = EscribeElemento(t, P + "Carro", c, Carro<TCarro>());
            for (const TContenedor& h : c) EscribeElemento(n, P + "Contenedor", h, ContenedorCarro<TContenedor>());
        }
    }
};

}  // namespace brl::cartaporte
