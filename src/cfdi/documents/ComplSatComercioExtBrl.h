/*
 * Holds one foreign-trade complement in memory, between its XML and the code that uses it. The
 * root object carries the header texts, an Emisor, a Receptor and lists of goods, destinations and
 * owners; the lists nest further, since a destination has addresses and a goods item has specific
 * descriptions. The mappers fill the model through setters and the lists' Add, and walk it again
 * to build an element. Which values are required, and in which version, is told by the mappers'
 * attribute tables, not by these declarations.
 */
#pragma once
// The foreign-trade complement, versions 1.0 (cce:ComercioExterior) and 1.1
// (cce11:ComercioExterior), in one model: texts as the XML holds them, the two integer
// indicators as plain decimal text. What one version lacks stays empty.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlDomicilioComplSatComercioExt {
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

// The third argument names the accessor for one item: Domicilio gives GetDomicilio(i), which the
// 1.0 mapper calls with 0.
BRL_LISTA_PROPIA(TbrlDomiciliosComplSatComercioExt, TbrlDomicilioComplSatComercioExt, Domicilio,
                 "TbrlDomiciliosComplSatComercioExt");

class TbrlEmisorComplSatComercioExt {
    BRL_TEXTO(Curp)
    BRL_PARTE(TbrlDomicilioComplSatComercioExt, Domicilio)  // 1.1
};

// The 1.1 mapper neither reads nor writes Curp here, so a value set in the model is lost when it
// is written as 1.1.
class TbrlReceptorComplSatComercioExt {
    BRL_TEXTO(Curp)  // 1.0
    BRL_TEXTO(NumRegIdTrib)
    BRL_PARTE(TbrlDomicilioComplSatComercioExt, Domicilio)  // 1.1
};

class TbrlPropietarioComplSatComercioExt {
    BRL_TEXTO(NumRegIdTrib)
    BRL_TEXTO(ResidenciaFiscal)
};

BRL_LISTA_PROPIA(TbrlPropietariosComplSatComercioExt, TbrlPropietarioComplSatComercioExt, Propietario,
                 "TbrlPropietariosComplSatComercioExt");

// The 1.0 mapper writes only the first address of Domicilios, the 1.1 mapper the whole list.
class TbrlDestinatarioComplSatComercioExt {
    BRL_TEXTO(NumRegIdTrib)
    BRL_TEXTO(Rfc)   // 1.0
    BRL_TEXTO(Curp)  // 1.0
    BRL_TEXTO(Nombre)
    BRL_PARTE(TbrlDomiciliosComplSatComercioExt, Domicilios)
};

BRL_LISTA_PROPIA(TbrlDestinatariosComplSatComercioExt, TbrlDestinatarioComplSatComercioExt, Destinatario,
                 "TbrlDestinatariosComplSatComercioExt");

class TbrlDescripEspecificaComplSatComercioExt {
    BRL_TEXTO(Marca)
    BRL_TEXTO(Modelo)
    BRL_TEXTO(SubModelo)
    BRL_TEXTO(NumeroSerie)
};

BRL_LISTA_PROPIA(TbrlDescripEspecificasComplSatComericoExt, TbrlDescripEspecificaComplSatComercioExt,
                 DescripcionEspecifica, "TbrlDescripEspecificasComplSatComericoExt");

class TbrlMercanciaComplSatComercioExt {
    BRL_TEXTO(NoIdentificacion)
    BRL_TEXTO(FraccionArancelaria)
    BRL_TEXTO(CantidadAduana)
    BRL_TEXTO(UnidadAduana)
    BRL_TEXTO(ValorUnitarioAduana)
    BRL_TEXTO(ValorDolares)
    BRL_PARTE(TbrlDescripEspecificasComplSatComericoExt, DescripcionesEspecificas)
};

BRL_LISTA_PROPIA(TbrlMercanciasComplSatComercioExt, TbrlMercanciaComplSatComercioExt, Mercancia,
                 "TbrlMercanciasComplSatComercioExt");

// Version keeps what the XML said on reading. On writing the mapper puts its own, so a model read
// from 1.0 comes out of the 1.1 mapper as "1.1".
class TbrlComplSatComercioExt {
    BRL_TEXTO(Version)
    BRL_TEXTO(MotivoTraslado)  // 1.1
    BRL_TEXTO(TipoOperacion)
    BRL_TEXTO(ClaveDePedimento)
    BRL_TEXTO(CertificadoOrigen)
    BRL_TEXTO(NumCertificadoOrigen)
    BRL_TEXTO(NumeroExportadorConfiable)
    BRL_TEXTO(Incoterm)
    BRL_TEXTO(Subdivision)
    BRL_TEXTO(Observaciones)
    BRL_TEXTO(TipoCambioUSD)
    BRL_TEXTO(TotalUSD)
    BRL_PARTE(TbrlMercanciasComplSatComercioExt, Mercancias)
    BRL_PARTE(TbrlEmisorComplSatComercioExt, Emisor)
    BRL_PARTE(TbrlReceptorComplSatComercioExt, Receptor)
    BRL_PARTE(TbrlDestinatariosComplSatComercioExt, Destinatarios)
    BRL_PARTE(TbrlPropietariosComplSatComercioExt, Propietarios)  // 1.1
};

}  // namespace brl
