/*
 * Holds the 2.0 complement in memory as a tree of data classes that callers fill in and read back
 * part by part. The root class at the end leads to the locations, the goods with their means of
 * transport, and the transport parties. A class with one kind of repeated child mostly is the list
 * of those children, while a good, which has three kinds, keeps three private lists and forwards
 * to them. The only check written out here is the index test in SetCantidadTransporta. Many class
 * names match the 1.0 model, but the namespaces make them different types, so a tree of one
 * version cannot be passed as the other.
 */
#pragma once
// The bill-of-lading complement 2.0 (cartaporte20:CartaPorte): texts as they go into
// the attributes and four whole numbers. Every part always exists (an empty part stands
// for an absent element).
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl::ComplSatCartaPorteV2 {

// Serves locations directly and transport parties through the class below, so a text added here
// appears in both.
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

// The address of a transport party: the same values.
class TbrlDomicilioTiposFiguraComplCartaPorte : public TbrlDomicilioUbicacionComplCartaPorte {};

// Origin and destination share this one class: TipoUbicacion tells them apart, and a single ID,
// RFC, name and date serve for either. In the 1.0 model these are two separate parts, so moving
// data across means choosing one of them and setting the type.
class TbrlUbicacionComplCartaPorte {
    BRL_TEXTO(TipoUbicacion)
    BRL_TEXTO(IDUbicacion)
    BRL_TEXTO(RFCRemitenteDestinatario)
    BRL_TEXTO(NombreRemitenteDestinatario)
    BRL_TEXTO(NumRegIdTrib)
    BRL_TEXTO(ResidenciaFiscal)
    BRL_TEXTO(NumEstacion)
    BRL_TEXTO(NombreEstacion)
    BRL_TEXTO(NavegacionTrafico)
    BRL_TEXTO(FechaHoraSalidaLlegada)
    BRL_TEXTO(TipoEstacion)
    BRL_TEXTO(DistanciaRecorrida)
    BRL_PARTE(TbrlDomicilioUbicacionComplCartaPorte, Domicilio)
};

BRL_LISTA_PROPIA(TbrlUbicacionesComplCartaPorte, TbrlUbicacionComplCartaPorte, Ubicacion,
                 "TbrlUbicacionesComplCartaPorte");

// A class around a single text, because the lists hold objects and each customs document is an
// item of its own.
class TbrlPedimentosComplCartaPorte {
    BRL_TEXTO(Pedimento)
};

class TbrlGuiasIdentificacionComplCartaPorte {
    BRL_TEXTO(NumeroGuiaIdentificacion)
    BRL_TEXTO(DescripGuiaIdentificacion)
    BRL_TEXTO(PesoGuiaIdentificacion)
};

// IDOrigen and IDDestino are texts that nothing here compares with the IDUbicacion of the
// locations, so the caller has to keep them in step.
class TbrlCantidadTransportaComplCartaPorte {
    BRL_TEXTO(Cantidad)
    BRL_TEXTO(IDOrigen)
    BRL_TEXTO(IDDestino)
    BRL_TEXTO(CvesTransporte)
};

// The unit is called UnidadPesoMerc here, while the goods total further down has its own
// UnidadPeso.
class TbrlDetalleMercanciaComplCartaPorte {
    BRL_TEXTO(UnidadPesoMerc)
    BRL_TEXTO(PesoBruto)
    BRL_TEXTO(PesoNeto)
    BRL_TEXTO(PesoTara)
    BRL_ENTERO(NumPiezas)
};

// Has three kinds of repeated children. Inheriting from three lists would make calls such as Add,
// Get and Count ambiguous, so the lists are members and each has its own set of methods with the
// kind in the name.
class TbrlMercanciaComplCartaPorte {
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
    // Appends a new item and returns a reference to it, so the caller fills it in after the call,
    // when it is already in the list.
    TbrlPedimentosComplCartaPorte& AddPedimentos() { return FListaPedimentos.Add(); }
    TbrlPedimentosComplCartaPorte& GetPedimentos(int AIndex) { return FListaPedimentos.Get(AIndex); }
    const TbrlPedimentosComplCartaPorte& GetPedimentos(int AIndex) const { return FListaPedimentos.Get(AIndex); }
    // Takes over the item passed in and hands back a pointer that the caller then owns. The index
    // goes to the list unchecked by this method, unlike in SetCantidadTransporta.
    std::unique_ptr<TbrlPedimentosComplCartaPorte> SetPedimentos(int AIndex,
                                                                 std::unique_ptr<TbrlPedimentosComplCartaPorte> AValue) {
        return FListaPedimentos.Set(AIndex, std::move(AValue));
    }
    // Indexes start at 0, so with a count of 3 the last item is at 2.
    int GetCountPedimentos() const { return FListaPedimentos.Count(); }
    // Gives read access to the whole list without copying it. The reference is const, so items are
    // added or replaced through the methods above, and it must not outlive this good.
    const TbrlListaPropia<TbrlPedimentosComplCartaPorte>& ListaPedimentos() const { return FListaPedimentos; }

    TbrlGuiasIdentificacionComplCartaPorte& AddGuiasIdentificacion() { return FListaGuiasIdentificacion.Add(); }
    TbrlGuiasIdentificacionComplCartaPorte& GetGuiasIdentificacion(int AIndex) {
        return FListaGuiasIdentificacion.Get(AIndex);
    }
    const TbrlGuiasIdentificacionComplCartaPorte& GetGuiasIdentificacion(int AIndex) const {
        return FListaGuiasIdentificacion.Get(AIndex);
    }
    // Works as SetPedimentos does, on the list of guides.
    std::unique_ptr<TbrlGuiasIdentificacionComplCartaPorte> SetGuiasIdentificacion(
        int AIndex, std::unique_ptr<TbrlGuiasIdentificacionComplCartaPorte> AValue) {
        return FListaGuiasIdentificacion.Set(AIndex, std::move(AValue));
    }
    int GetCountGuiasIdentificacion() const { return FListaGuiasIdentificacion.Count(); }
    const TbrlListaPropia<TbrlGuiasIdentificacionComplCartaPorte>& ListaGuiasIdentificacion() const {
        return FListaGuiasIdentificacion;
    }

    TbrlCantidadTransportaComplCartaPorte& AddCantidadTransporta() { return FListaCantidadTransporta.Add(); }
    TbrlCantidadTransportaComplCartaPorte& GetCantidadTransporta(int AIndex) {
        return FListaCantidadTransporta.Get(AIndex);
    }
    const TbrlCantidadTransportaComplCartaPorte& GetCantidadTransporta(int AIndex) const {
        return FListaCantidadTransporta.Get(AIndex);
    }
    // A bad index raises with this class's name, as the stored forms have it.
    std::unique_ptr<TbrlCantidadTransportaComplCartaPorte> SetCantidadTransporta(
        int AIndex, std::unique_ptr<TbrlCantidadTransportaComplCartaPorte> AValue) {
        // Tested before the list is touched, so that this message wins over any from the list,
        // which bears the item's name. With two items, indexes 0 and 1 pass, while -1 and 2 raise.
        // On a raise the list is unchanged, but the item passed in is destroyed, because this
        // method already owns it.
        if (AIndex < 0 || AIndex >= FListaCantidadTransporta.Count())
            throw std::runtime_error("Error en TbrlMercanciaComplCartaPorte: Index fuera de rango.");
        return FListaCantidadTransporta.Set(AIndex, std::move(AValue));
    }
    int GetCountCantidadTransporta() const { return FListaCantidadTransporta.Count(); }
    const TbrlListaPropia<TbrlCantidadTransportaComplCartaPorte>& ListaCantidadTransporta() const {
        return FListaCantidadTransporta;
    }

private:
    // Each list gets its name right here, so the class needs no constructor of its own. The name
    // is that of the item class, not of the good.
    TbrlListaPropia<TbrlCantidadTransportaComplCartaPorte> FListaCantidadTransporta{
        "TbrlCantidadTransportaComplCartaPorte"};
    TbrlListaPropia<TbrlPedimentosComplCartaPorte> FListaPedimentos{"TbrlPedimentosComplCartaPorte"};
    TbrlListaPropia<TbrlGuiasIdentificacionComplCartaPorte> FListaGuiasIdentificacion{
        "TbrlGuiasIdentificacionComplCartaPorte"};
};

class TbrlIdentificacionVehicularComplCartaPorte {
    BRL_TEXTO(ConfigVehicular)
    BRL_TEXTO(PlacaVM)
    BRL_ENTERO(AnioModeloVM)
};

// Three pairs of insurer and policy, for liability, environment and cargo, and one premium. Only
// road transport uses this part; sea, air and rail keep a single insurer and policy among their
// own texts.
class TbrlSegurosComplCartaPorte {
    BRL_TEXTO(AseguraRespCivil)
    BRL_TEXTO(PolizaRespCivil)
    BRL_TEXTO(AseguraMedAmbiente)
    BRL_TEXTO(PolizaMedAmbiente)
    BRL_TEXTO(AseguraCarga)
    BRL_TEXTO(PolizaCarga)
    BRL_TEXTO(PrimaSeguro)
};

class TbrlRemolqueComplCartaPorte {
    BRL_TEXTO(SubTipoRem)
    BRL_TEXTO(Placa)
};

BRL_LISTA_PROPIA(TbrlRemolquesComplCartaPorte, TbrlRemolqueComplCartaPorte, Remolque, "TbrlRemolquesComplCartaPorte");

// Trailers are a list within this part, so a vehicle without any simply has an empty one.
class TbrlAutotransporteComplCartaPorte {
    BRL_TEXTO(PermSCT)
    BRL_TEXTO(NumPermisoSCT)
    BRL_PARTE(TbrlIdentificacionVehicularComplCartaPorte, IdentificacionVehicular)
    BRL_PARTE(TbrlSegurosComplCartaPorte, Seguros)
    BRL_PARTE(TbrlRemolquesComplCartaPorte, Remolques)
};

class TbrlContenedorMaritimoComplCartaPorte {
    BRL_TEXTO(MatriculaContenedor)
    BRL_TEXTO(TipoContenedor)
    BRL_TEXTO(NumPrecinto)
};

// Sea transport; it is also the list of its containers.
class TbrlTransporteMaritimoComplCartaPorte : public TbrlListaPropia<TbrlContenedorMaritimoComplCartaPorte> {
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
    // Passes this class's own name to the list base, which cannot be built here without a name.
    TbrlTransporteMaritimoComplCartaPorte() : TbrlListaPropia("TbrlTransporteMaritimoComplCartaPorte") {}
    // Gives the stored container itself, so it can be changed in place; the const form below
    // serves callers that only read.
    TbrlContenedorMaritimoComplCartaPorte& GetContenedor(int AIndex) { return Get(AIndex); }
    const TbrlContenedorMaritimoComplCartaPorte& GetContenedor(int AIndex) const { return Get(AIndex); }
    // The container changes hands twice, from the caller to this method and from here to the list,
    // hence the move.
    std::unique_ptr<TbrlContenedorMaritimoComplCartaPorte> SetContenedor(
        int AIndex, std::unique_ptr<TbrlContenedorMaritimoComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

class TbrlTransporteAereoComplCartaPorte {
    BRL_TEXTO(PermSCT)
    BRL_TEXTO(NumPermisoSCT)
    BRL_TEXTO(MatriculaAeronave)
    BRL_TEXTO(NombreAseg)
    BRL_TEXTO(NumPolizaSeguro)
    BRL_TEXTO(NumeroGuia)
    BRL_TEXTO(LugarContrato)
    BRL_TEXTO(CodigoTransportista)
    BRL_TEXTO(RFCEmbarcador)
    BRL_TEXTO(NumRegIdTribEmbarc)
    BRL_TEXTO(ResidenciaFiscalEmbarc)
    BRL_TEXTO(NombreEmbarcador)
};

class TbrlDerechosDePasoComplCartaPorte {
    BRL_TEXTO(TipoDerechoDePaso)
    BRL_TEXTO(KilometrajePagado)
};

BRL_LISTA_PROPIA(TbrlDerechosDePasoListComplCartaPorte, TbrlDerechosDePasoComplCartaPorte, DerechosDePaso,
                 "TbrlDerechosDePasoListComplCartaPorte");

class TbrlContenedorFerroviarioComplCartaPorte {
    BRL_TEXTO(TipoContenedor)
    BRL_TEXTO(PesoContenedorVacio)
    BRL_TEXTO(PesoNetoMercancia)
};

// A rail car; it is also the list of its containers.
class TbrlCarroComplCartaPorte : public TbrlListaPropia<TbrlContenedorFerroviarioComplCartaPorte> {
    BRL_TEXTO(TipoCarro)
    BRL_TEXTO(MatriculaCarro)
    BRL_TEXTO(GuiaCarro)
    BRL_TEXTO(ToneladasNetasCarro)

public:
    // A car is both a record and a list, so its texts and its containers are reached from the same
    // object.
    TbrlCarroComplCartaPorte() : TbrlListaPropia("TbrlCarroComplCartaPorte") {}
    TbrlContenedorFerroviarioComplCartaPorte& GetContenedor(int AIndex) { return Get(AIndex); }
    const TbrlContenedorFerroviarioComplCartaPorte& GetContenedor(int AIndex) const { return Get(AIndex); }
    std::unique_ptr<TbrlContenedorFerroviarioComplCartaPorte> SetContenedor(
        int AIndex, std::unique_ptr<TbrlContenedorFerroviarioComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

// An item of this list is a list too: the second container of the first car is car 0, container 1.
BRL_LISTA_PROPIA(TbrlCarroListComplCartaPorte, TbrlCarroComplCartaPorte, Carro, "TbrlCarroListComplCartaPorte");

// Compared with the 1.0 model it has TipoDeTrafico and no Concesionario. The part named Carro
// holds the list of cars.
class TbrlTransporteFerroviarioComplCartaPorte {
    BRL_TEXTO(TipoDeServicio)
    BRL_TEXTO(TipoDeTrafico)
    BRL_TEXTO(NombreAseg)
    BRL_TEXTO(NumPolizaSeguro)
    BRL_PARTE(TbrlDerechosDePasoListComplCartaPorte, DerechosDePaso)
    BRL_PARTE(TbrlCarroListComplCartaPorte, Carro)
};

// The goods; also the list of the goods items.
class TbrlMercanciasComplCartaPorte : public TbrlListaPropia<TbrlMercanciaComplCartaPorte> {
    // The total number of goods is set by the caller and does not follow the inherited list. All
    // four means of transport exist side by side, so having the part does not mean that it is
    // used; its values tell.
    BRL_TEXTO(PesoBrutoTotal)
    BRL_TEXTO(UnidadPeso)
    BRL_TEXTO(PesoNetoTotal)
    BRL_ENTERO(NumTotalMercancias)
    BRL_TEXTO(CargoPorTasacion)
    BRL_PARTE(TbrlAutotransporteComplCartaPorte, Autotransporte)
    BRL_PARTE(TbrlTransporteMaritimoComplCartaPorte, TransporteMaritimo)
    BRL_PARTE(TbrlTransporteAereoComplCartaPorte, TransporteAereo)
    BRL_PARTE(TbrlTransporteFerroviarioComplCartaPorte, TransporteFerroviario)

public:
    TbrlMercanciasComplCartaPorte() : TbrlListaPropia("TbrlMercanciasComplCartaPorte") {}
    TbrlMercanciaComplCartaPorte& GetMercancia(int AIndex) { return Get(AIndex); }
    const TbrlMercanciaComplCartaPorte& GetMercancia(int AIndex) const { return Get(AIndex); }
    // Replaces at an index and is not a way to append. The good brings its own three lists along,
    // since they are members of it.
    std::unique_ptr<TbrlMercanciaComplCartaPorte> SetMercancia(int AIndex,
                                                               std::unique_ptr<TbrlMercanciaComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

class TbrlPartesTransporteComplCartaPorte {
    BRL_TEXTO(ParteTransporte)
};

// One transport party; also the list of its transport parts.
class TbrlTiposFiguraComplCartaPorte : public TbrlListaPropia<TbrlPartesTransporteComplCartaPorte> {
    // TipoFigura tells what kind of party this is, so one class covers what the 1.0 model splits
    // into operator, owner, lessee and notified party. NumLicencia is therefore present for any
    // kind.
    BRL_TEXTO(TipoFigura)
    BRL_TEXTO(RFCFigura)
    BRL_TEXTO(NumLicencia)
    BRL_TEXTO(NombreFigura)
    BRL_TEXTO(NumRegIdTribFigura)
    BRL_TEXTO(ResidenciaFiscalFigura)
    BRL_PARTE(TbrlDomicilioTiposFiguraComplCartaPorte, Domicilio)

public:
    // The name handed to the list is that of the item class, while the other classes here that
    // inherit from a list directly pass their own.
    TbrlTiposFiguraComplCartaPorte() : TbrlListaPropia("TbrlPartesTransporteComplCartaPorte") {}
    TbrlPartesTransporteComplCartaPorte& GetPartesTransporte(int AIndex) { return Get(AIndex); }
    const TbrlPartesTransporteComplCartaPorte& GetPartesTransporte(int AIndex) const { return Get(AIndex); }
    std::unique_ptr<TbrlPartesTransporteComplCartaPorte> SetPartesTransporte(
        int AIndex, std::unique_ptr<TbrlPartesTransporteComplCartaPorte> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

// The parties form one flat list, with no part per kind; to find those of one kind, go through the
// items and compare TipoFigura. The text given is again the item's name.
BRL_LISTA_PROPIA(TbrlFiguraTransporteComplCartaPorte, TbrlTiposFiguraComplCartaPorte, TiposFigura,
                 "TbrlTiposFiguraComplCartaPorte");

// The class name carries no version, so code that uses both models needs the namespace to show
// which one is meant. PaisOrigenDestino has no counterpart in the 1.0 root, and Version has to be
// set like any other text.
class TbrlComplSatCartaPorte {
    BRL_TEXTO(Version)
    BRL_TEXTO(TranspInternac)
    BRL_TEXTO(EntradaSalidaMerc)
    BRL_TEXTO(PaisOrigenDestino)
    BRL_TEXTO(ViaEntradaSalida)
    BRL_TEXTO(TotalDistRec)
    BRL_PARTE(TbrlUbicacionesComplCartaPorte, Ubicaciones)
    BRL_PARTE(TbrlMercanciasComplCartaPorte, Mercancias)
    BRL_PARTE(TbrlFiguraTransporteComplCartaPorte, FiguraTransporte)
};

}  // namespace brl::ComplSatCartaPorteV2
