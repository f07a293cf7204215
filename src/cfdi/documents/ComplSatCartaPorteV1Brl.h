/*
 * Holds the complement in memory as a tree of data classes, with no check of the values or of how
 * they agree with each other. The mapper builds the tree from XML text and also takes one to write
 * a node. The root class at the end has three parts, for locations, goods and transport parties,
 * and elements that repeat sit in lists reached by index. Types are declared from the leaves up,
 * so that each one is known where a part, a list or a base class names it. The namespace keeps
 * these class names apart from those of the 2.0 model, which reuses many of them.
 */
#pragma once
// The bill-of-lading complement 1.0 (cartaporte:CartaPorte): one class per element,
// texts as the XML holds them and four whole numbers. Every part always exists (an
// empty part stands for an absent element).
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl::ComplSatCartaPorteV1 {

// Five address classes hold the same ten texts but are unrelated types, so an address of one kind
// cannot be assigned to another and has to be copied text by text. A value added to one of them
// has to be added to the other four as well if they are to stay alike.
class TbrlDomicilioUbicacionComplCartaPorte {
    BRL_TEXTO(Calle)
    BRL_TEXTO(NumeroExterior)
    BRL_TEXTO(NumeroInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(Pais)
    BRL_TEXTO(CodigoPostal)
};

class TbrlDomicilioOperadorComplCartaPorte {
    BRL_TEXTO(Calle)
    BRL_TEXTO(NumeroExterior)
    BRL_TEXTO(NumeroInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(Pais)
    BRL_TEXTO(CodigoPostal)
};

class TbrlDomicilioPropietarioComplCartaPorte {
    BRL_TEXTO(Calle)
    BRL_TEXTO(NumeroExterior)
    BRL_TEXTO(NumeroInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(Pais)
    BRL_TEXTO(CodigoPostal)
};

class TbrlDomicilioArrendatarioComplCartaPorte {
    BRL_TEXTO(Calle)
    BRL_TEXTO(NumeroExterior)
    BRL_TEXTO(NumeroInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(Pais)
    BRL_TEXTO(CodigoPostal)
};

class TbrlDomicilioNotificadoComplCartaPorte {
    BRL_TEXTO(Calle)
    BRL_TEXTO(NumeroExterior)
    BRL_TEXTO(NumeroInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(Pais)
    BRL_TEXTO(CodigoPostal)
};

// Mirrors the destination class below: the ID, RFC, name and date differ in name, the other five
// texts are the same. The two share no base, so code for one does not accept the other.
class TbrlOrigenComplCartaPorte {
    BRL_TEXTO(IDOrigen)
    BRL_TEXTO(RFCRemitente)
    BRL_TEXTO(NombreRemitente)
    BRL_TEXTO(NumRegIdTrib)
    BRL_TEXTO(ResidenciaFiscal)
    BRL_TEXTO(NumEstacion)
    BRL_TEXTO(NombreEstacion)
    BRL_TEXTO(NavegacionTrafico)
    BRL_TEXTO(FechaHoraSalida)
};

// The date here is the planned arrival, where the origin holds the departure.
class TbrlDestinoComplCartaPorte {
    BRL_TEXTO(IDDestino)
    BRL_TEXTO(RFCDestinatario)
    BRL_TEXTO(NombreDestinatario)
    BRL_TEXTO(NumRegIdTrib)
    BRL_TEXTO(ResidenciaFiscal)
    BRL_TEXTO(NumEstacion)
    BRL_TEXTO(NombreEstacion)
    BRL_TEXTO(NavegacionTrafico)
    BRL_TEXTO(FechaHoraProgLlegada)
};

// Has both an origin and a destination, whichever of them the location is. As both parts exist
// even when unused, their contents have to be looked at to tell which one applies; the mapper
// leaves out the empty one when it writes the node.
class TbrlUbicacionComplCartaPorte {
    BRL_TEXTO(TipoEstacion)
    BRL_TEXTO(DistanciaRecorrida)
    BRL_PARTE(TbrlOrigenComplCartaPorte, Origen)
    BRL_PARTE(TbrlDestinoComplCartaPorte, Destino)
    BRL_PARTE(TbrlDomicilioUbicacionComplCartaPorte, Domicilio)
};

// The arguments are the list class, the item class, the name of one item and the list's name as
// text.
BRL_LISTA_PROPIA(TbrlUbicacionesComplCartaPorte, TbrlUbicacionComplCartaPorte, Ubicacion, "TbrlUbicacionesComplCartaPorte");

// IDOrigen and IDDestino are plain texts named like the IDs of the origin and destination classes.
// Nothing here looks them up, so changing an ID in a location leaves the old one in place here.
class TbrlCantidadTransportaComplCartaPorte {
    BRL_TEXTO(Cantidad)
    BRL_TEXTO(IDOrigen)
    BRL_TEXTO(IDDestino)
    BRL_TEXTO(CvesTransporte)
};

// The weights stay texts, so their decimals are kept as written; the number of pieces is the only
// whole number.
class TbrlDetalleMercanciaComplCartaPorte {
    BRL_TEXTO(UnidadPeso)
    BRL_TEXTO(PesoBruto)
    BRL_TEXTO(PesoNeto)
    BRL_TEXTO(PesoTara)
    BRL_ENTERO(NumPiezas)
};

// One good; also the list of its quantities carried.
class TbrlMercanciaComplCartaPorte : public TbrlListaPropia<TbrlCantidadTransportaComplCartaPorte> {
    // This Cantidad belongs to the good as a whole, while each item of the inherited list has a
    // Cantidad of its own. The two are stored separately and neither is computed from the other.
    BRL_TEXTO(BienesTransp)
    BRL_TEXTO(ClaveSTCC)
    BRL_TEXTO(Descripcion)
    BRL_TEXTO(Cantidad)
    BRL_TEXTO(ClaveUnidad)
    BRL_TEXTO(Unidad)
    BRL_TEXTO(Dimensiones)
    BRL_TEXTO(MaterialPeligroso)
    BRL_TEXTO(CveMaterialPeligroso)
    BRL_TEXTO(Embalaje)
    BRL_TEXTO(DescripEmbalaje)
    BRL_TEXTO(PesoEnKg)
    BRL_TEXTO(ValorMercancia)
    BRL_TEXTO(Moneda)
    BRL_TEXTO(FraccionArancelaria)
    BRL_TEXTO(UUIDComercioExt)
    BRL_PARTE(TbrlDetalleMercanciaComplCartaPorte, DetalleMercancia)

public:
    // The list base takes a name when it is built, so this constructor has to exist to hand it
    // over. Inside the class the base can be written without its template argument.
    TbrlMercanciaComplCartaPorte() : TbrlListaPropia("TbrlMercanciaComplCartaPorte") {}
    // Returns a reference to the stored item, so changes made through it change the list itself.
    TbrlCantidadTransportaComplCartaPorte& GetCantidadTransporta(int AIndex) { return Get(AIndex); }
    const TbrlCantidadTransportaComplCartaPorte& GetCantidadTransporta(int AIndex) const { return Get(AIndex); }
    // The caller gives up the item it passes in and owns the pointer that comes back; ignoring the
    // result destroys whatever it holds.
    std::unique_ptr<TbrlCantidadTransportaComplCartaPorte> SetCantidadTransporta(int AIndex, std::unique_ptr<TbrlCantidadTransportaComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

class TbrlIdentificacionVehicularComplCartaPorte {
    BRL_TEXTO(ConfigVehicular)
    BRL_TEXTO(PlacaVM)
    BRL_ENTERO(AnioModeloVM)
};

class TbrlRemolqueComplCartaPorte {
    BRL_TEXTO(SubTipoRem)
    BRL_TEXTO(Placa)
};

BRL_LISTA_PROPIA(TbrlRemolquesComplCartaPorte, TbrlRemolqueComplCartaPorte, Remolque, "TbrlRemolquesComplCartaPorte");

// The insurer and policy are texts of this class itself; in the 2.0 model road insurance is a part
// of its own.
class TbrlAutotransporteFederalComplCartaPorte {
    BRL_TEXTO(PermSCT)
    BRL_TEXTO(NumPermisoSCT)
    BRL_TEXTO(NombreAseg)
    BRL_TEXTO(NumPolizaSeguro)
    BRL_PARTE(TbrlIdentificacionVehicularComplCartaPorte, IdentificacionVehicular)
    BRL_PARTE(TbrlRemolquesComplCartaPorte, Remolques)
};

class TbrlContenedorMaritimoComplCartaPorte {
    BRL_TEXTO(MatriculaContenedor)
    BRL_TEXTO(TipoContenedor)
    BRL_TEXTO(NumPrecinto)
};

// Sea transport; also the list of its containers.
class TbrlTransporteMaritimoComplCartaPorte : public TbrlListaPropia<TbrlContenedorMaritimoComplCartaPorte> {
    // The year of the vessel is the only whole number here; measures such as length and beam stay
    // texts.
    BRL_TEXTO(PermSCT)
    BRL_TEXTO(NumPermisoSCT)
    BRL_TEXTO(NombreAseg)
    BRL_TEXTO(NumPolizaSeguro)
    BRL_TEXTO(TipoEmbarcacion)
    BRL_TEXTO(Matricula)
    BRL_TEXTO(NumeroOMI)
    BRL_ENTERO(AnioEmbarcacion)
    BRL_TEXTO(NombreEmbarc)
    BRL_TEXTO(NacionalidadEmbarc)
    BRL_TEXTO(UnidadesDeArqBruto)
    BRL_TEXTO(TipoCarga)
    BRL_TEXTO(NumCertITC)
    BRL_TEXTO(Eslora)
    BRL_TEXTO(Manga)
    BRL_TEXTO(Calado)
    BRL_TEXTO(LineaNaviera)
    BRL_TEXTO(NombreAgenteNaviero)
    BRL_TEXTO(NumAutorizacionNaviero)
    BRL_TEXTO(NumViaje)
    BRL_TEXTO(NumConocEmbarc)

public:
    TbrlTransporteMaritimoComplCartaPorte() : TbrlListaPropia("TbrlTransporteMaritimoComplCartaPorte") {}
    // Containers here are the maritime type. Rail cars have a method of the same name that returns
    // another, unrelated type.
    TbrlContenedorMaritimoComplCartaPorte& GetContenedor(int AIndex) { return Get(AIndex); }
    const TbrlContenedorMaritimoComplCartaPorte& GetContenedor(int AIndex) const { return Get(AIndex); }
    // The pointer is moved on to the list, since a unique_ptr cannot be copied; the caller's own
    // pointer is empty after the call.
    std::unique_ptr<TbrlContenedorMaritimoComplCartaPorte> SetContenedor(int AIndex, std::unique_ptr<TbrlContenedorMaritimoComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

// One flat set of texts, with the carrier's and the shipper's tax data side by side. The two
// groups differ only in their name endings, so take care not to mix them up.
class TbrlTransporteAereoComplCartaPorte {
    BRL_TEXTO(PermSCT)
    BRL_TEXTO(NumPermisoSCT)
    BRL_TEXTO(MatriculaAeronave)
    BRL_TEXTO(NombreAseg)
    BRL_TEXTO(NumPolizaSeguro)
    BRL_TEXTO(NumeroGuia)
    BRL_TEXTO(LugarContrato)
    BRL_TEXTO(RFCTransportista)
    BRL_TEXTO(CodigoTransportista)
    BRL_TEXTO(NumRegIdTribTranspor)
    BRL_TEXTO(ResidenciaFiscalTranspor)
    BRL_TEXTO(NombreTransportista)
    BRL_TEXTO(RFCEmbarcador)
    BRL_TEXTO(NumRegIdTribEmbarc)
    BRL_TEXTO(ResidenciaFiscalEmbarc)
    BRL_TEXTO(NombreEmbarcador)
};

class TbrlDerechosDePasoComplCartaPorte {
    BRL_TEXTO(TipoDerechoDePaso)
    BRL_TEXTO(KilometrajePagado)
};

// One item already bears the plural-looking name, so the list class needs "List" in its name to
// stay distinct.
BRL_LISTA_PROPIA(TbrlDerechosDePasoListComplCartaPorte, TbrlDerechosDePasoComplCartaPorte, DerechosDePaso, "TbrlDerechosDePasoListComplCartaPorte");

class TbrlContenedorFerroviarioComplCartaPorte {
    BRL_TEXTO(TipoContenedor)
    BRL_TEXTO(PesoContenedorVacio)
    BRL_TEXTO(PesoNetoMercancia)
};

// A rail car; also the list of its containers.
class TbrlCarroComplCartaPorte : public TbrlListaPropia<TbrlContenedorFerroviarioComplCartaPorte> {
    BRL_TEXTO(TipoCarro)
    BRL_TEXTO(MatriculaCarro)
    BRL_TEXTO(GuiaCarro)
    BRL_TEXTO(ToneladasNetasCarro)

public:
    // Each car is a list in its own right, so containers are reached in two steps: first the car
    // by its index, then the container by its index within that car.
    TbrlCarroComplCartaPorte() : TbrlListaPropia("TbrlCarroComplCartaPorte") {}
    TbrlContenedorFerroviarioComplCartaPorte& GetContenedor(int AIndex) { return Get(AIndex); }
    const TbrlContenedorFerroviarioComplCartaPorte& GetContenedor(int AIndex) const { return Get(AIndex); }
    std::unique_ptr<TbrlContenedorFerroviarioComplCartaPorte> SetContenedor(int AIndex, std::unique_ptr<TbrlContenedorFerroviarioComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

BRL_LISTA_PROPIA(TbrlCarroListComplCartaPorte, TbrlCarroComplCartaPorte, Carro, "TbrlCarroListComplCartaPorte");

// The part called Carro is the list of all the cars, not a single car.
class TbrlTransporteFerroviarioComplCartaPorte {
    BRL_TEXTO(TipoDeServicio)
    BRL_TEXTO(NombreAseg)
    BRL_TEXTO(NumPolizaSeguro)
    BRL_TEXTO(Concesionario)
    BRL_PARTE(TbrlDerechosDePasoListComplCartaPorte, DerechosDePaso)
    BRL_PARTE(TbrlCarroListComplCartaPorte, Carro)
};

// The goods; also the list of the goods.
class TbrlMercanciasComplCartaPorte : public TbrlListaPropia<TbrlMercanciaComplCartaPorte> {
    // NumTotalMercancias is a stored value, not the length of the inherited list. Adding a third
    // good to a list of two leaves it at 2 until the caller sets it.
    BRL_TEXTO(PesoBrutoTotal)
    BRL_TEXTO(UnidadPeso)
    BRL_TEXTO(PesoNetoTotal)
    BRL_ENTERO(NumTotalMercancias)
    BRL_TEXTO(CargoPorTasacion)
    BRL_PARTE(TbrlAutotransporteFederalComplCartaPorte, AutotransporteFederal)
    BRL_PARTE(TbrlTransporteMaritimoComplCartaPorte, TransporteMaritimo)
    BRL_PARTE(TbrlTransporteAereoComplCartaPorte, TransporteAereo)
    BRL_PARTE(TbrlTransporteFerroviarioComplCartaPorte, TransporteFerroviario)

public:
    TbrlMercanciasComplCartaPorte() : TbrlListaPropia("TbrlMercanciasComplCartaPorte") {}
    TbrlMercanciaComplCartaPorte& GetMercancia(int AIndex) { return Get(AIndex); }
    const TbrlMercanciaComplCartaPorte& GetMercancia(int AIndex) const { return Get(AIndex); }
    std::unique_ptr<TbrlMercanciaComplCartaPorte> SetMercancia(int AIndex, std::unique_ptr<TbrlMercanciaComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

class TbrlOperadorComplCartaPorte {
    BRL_TEXTO(RFCOperador)
    BRL_TEXTO(NumLicencia)
    BRL_TEXTO(NombreOperador)
    BRL_TEXTO(NumRegIdTribOperador)
    BRL_TEXTO(ResidenciaFiscalOperador)
    BRL_PARTE(TbrlDomicilioOperadorComplCartaPorte, Domicilio)
};

BRL_LISTA_PROPIA(TbrlOperadoresComplCartaPorte, TbrlOperadorComplCartaPorte, Operador, "TbrlOperadoresComplCartaPorte");

// A list whose items are themselves lists: an operator is reached through its group first and then
// by its index in that group.
BRL_LISTA_PROPIA(TbrlOperadoresListComplCartaPorte, TbrlOperadoresComplCartaPorte, Operadores, "TbrlOperadoresListComplCartaPorte");

// Owner, lessee and notified party have the same shape, but each has its own text names and its
// own address type.
class TbrlPropietarioComplCartaPorte {
    BRL_TEXTO(RFCPropietario)
    BRL_TEXTO(NombrePropietario)
    BRL_TEXTO(NumRegIdTribPropietario)
    BRL_TEXTO(ResidenciaFiscalPropietario)
    BRL_PARTE(TbrlDomicilioPropietarioComplCartaPorte, Domicilio)
};

BRL_LISTA_PROPIA(TbrlPropietarioListComplCartaPorte, TbrlPropietarioComplCartaPorte, Propietario, "TbrlPropietarioListComplCartaPorte");

class TbrlArrendatarioComplCartaPorte {
    BRL_TEXTO(RFCArrendatario)
    BRL_TEXTO(NombreArrendatario)
    BRL_TEXTO(NumRegIdTribArrendatario)
    BRL_TEXTO(ResidenciaFiscalArrendatario)
    BRL_PARTE(TbrlDomicilioArrendatarioComplCartaPorte, Domicilio)
};

BRL_LISTA_PROPIA(TbrlArrendatarioListComplCartaPorte, TbrlArrendatarioComplCartaPorte, Arrendatario, "TbrlArrendatarioListComplCartaPorte");

class TbrlNotificadoComplCartaPorte {
    BRL_TEXTO(RFCNotificado)
    BRL_TEXTO(NombreNotificado)
    BRL_TEXTO(NumRegIdTribNotificado)
    BRL_TEXTO(ResidenciaFiscalNotificado)
    BRL_PARTE(TbrlDomicilioNotificadoComplCartaPorte, Domicilio)
};

BRL_LISTA_PROPIA(TbrlNotificadoListComplCartaPorte, TbrlNotificadoComplCartaPorte, Notificado, "TbrlNotificadoListComplCartaPorte");

// The four parties are all lists, and operators have one level more than the other three. A party
// that does not apply is an empty list, which the mapper leaves out of the node.
class TbrlFiguraTransporteComplCartaPorte {
    BRL_TEXTO(CveTransporte)
    BRL_PARTE(TbrlOperadoresListComplCartaPorte, Operadores)
    BRL_PARTE(TbrlPropietarioListComplCartaPorte, Propietario)
    BRL_PARTE(TbrlArrendatarioListComplCartaPorte, Arrendatario)
    BRL_PARTE(TbrlNotificadoListComplCartaPorte, Notificado)
};

// Version is an ordinary text that nothing here sets to "1.0"; the mapper puts that value in the
// node itself.
class TbrlComplSatCartaPorteV1 {
    BRL_TEXTO(Version)
    BRL_TEXTO(TranspInternac)
    BRL_TEXTO(EntradaSalidaMerc)
    BRL_TEXTO(ViaEntradaSalida)
    BRL_TEXTO(TotalDistRec)
    BRL_PARTE(TbrlUbicacionesComplCartaPorte, Ubicaciones)
    BRL_PARTE(TbrlMercanciasComplCartaPorte, Mercancias)
    BRL_PARTE(TbrlFiguraTransporteComplCartaPorte, FiguraTransporte)
};

}  // namespace brl::ComplSatCartaPorteV1
