#pragma once
// The local-taxes complement 1.0 (implocal:ImpuestosLocales): texts as the XML holds them.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlImpuestoComplSatImpLocal {
    BRL_TEXTO(Nombre)
    BRL_TEXTO(Tasa)
    BRL_TEXTO(Importe)
};

BRL_LISTA_PROPIA(TbrlImpuestosComplSatImpLocal, TbrlImpuestoComplSatImpLocal, Impuesto,
                 "TbrlImpuestosComplSatImpLocal");

class TbrlComplSatImpLocal {
    BRL_TEXTO(Version)
    BRL_TEXTO(TotalDeRetenciones)
    BRL_TEXTO(TotalDeTraslados)
    BRL_PARTE(TbrlImpuestosComplSatImpLocal, RetencionesLocales)
    BRL_PARTE(TbrlImpuestosComplSatImpLocal, TrasladosLocales)
};

}  // namespace brl
