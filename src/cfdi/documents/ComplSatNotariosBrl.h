/*
 * Plain data classes for a property sale before a notary, with no logic of their own: the root
 * model groups notary, operation, properties and the two sides, and the mappers fill and read it.
 */
#pragma once
// The notaries complement 1.0 (notariospublicos:NotariosPublicos): texts, the notary's
// number and the instrument number as plain decimal text.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlDatosNotarioComplSatNotarios {
    BRL_TEXTO(Curp)
    BRL_TEXTO(NumNotaria)
    BRL_TEXTO(EntidadFederativa)
    BRL_TEXTO(Adscripcion)
};

class TbrlDatosOperacionComplSatNotarios {
    BRL_TEXTO(NumInstrumentoNotarial)
    BRL_TEXTO(FechaInstNotarial)
    BRL_TEXTO(MontoOperacion)
    BRL_TEXTO(SubTotal)
    BRL_TEXTO(Iva)
};

// One property; several are held in the list class declared after it.
class TbrlDescInmuebleComplSatNotarios {
    BRL_TEXTO(TipoInmueble)
    BRL_TEXTO(Calle)
    BRL_TEXTO(NoExterior)
    BRL_TEXTO(NoInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(Pais)
    BRL_TEXTO(CodigoPostal)
};

BRL_LISTA_PROPIA(TbrlDescInmueblesComplSatNotarios, TbrlDescInmuebleComplSatNotarios, DescInmueble,
                 "TbrlDescInmueblesComplSatNotarios");

// Serves both a sole person and a co-owner. Porcentaje has a meaning for co-owners; the V1
// mapper's tables for a sole person leave it out.
class TbrlDatosPersonaComplSatNotarios {
    BRL_TEXTO(Nombre)
    BRL_TEXTO(ApellidoPaterno)
    BRL_TEXTO(ApellidoMaterno)
    BRL_TEXTO(Rfc)
    BRL_TEXTO(Curp)
    BRL_TEXTO(Porcentaje)
};

BRL_LISTA_PROPIA(TbrlDatosPersonasComplSatNotarios, TbrlDatosPersonaComplSatNotarios, DatosPersona,
                 "TbrlDatosPersonasComplSatNotarios");

// One side of the sale (seller or buyer): one person or the co-owners.
class TbrlDatosEnajAdqComplSatNotarios {
    // Despite the final E, this field is used for the buyer's side as well as the seller's.
    BRL_TEXTO(CoproSocConyugalE)
    BRL_PARTE(TbrlDatosPersonaComplSatNotarios, DatosUnEnajAdq)
    BRL_PARTE(TbrlDatosPersonasComplSatNotarios, DatosEnajsAdqs)
};

// Seller and buyer share one class; the mapper tells them apart by element names.
class TbrlComplSatNotarios {
    BRL_TEXTO(Version)
    BRL_PARTE(TbrlDatosNotarioComplSatNotarios, DatosNotario)
    BRL_PARTE(TbrlDatosOperacionComplSatNotarios, DatosOperacion)
    BRL_PARTE(TbrlDescInmueblesComplSatNotarios, DescInmuebles)
    BRL_PARTE(TbrlDatosEnajAdqComplSatNotarios, DatosEnajenante)
    BRL_PARTE(TbrlDatosEnajAdqComplSatNotarios, DatosAdquiriente)
};

}  // namespace brl
