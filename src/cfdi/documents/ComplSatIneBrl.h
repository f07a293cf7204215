#pragma once
// The electoral-process complement, versions 1.0 and 1.1 (ine:INE): texts, the
// accounting keys as plain decimal text.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlClaveContabilidadComplSatIne {
    BRL_TEXTO(IdContabilidad)
};

BRL_LISTA_PROPIA(TbrlClavesContabilidadComplSatIne, TbrlClaveContabilidadComplSatIne, ClaveContabilidad,
                 "TbrlClavesContabilidadComplSatIne");

class TbrlEntidadComplSatIne {
    BRL_TEXTO(ClaveEntidad)
    BRL_TEXTO(Ambito)
    BRL_PARTE(TbrlClavesContabilidadComplSatIne, Contabilidad)
};

BRL_LISTA_PROPIA(TbrlEntidadesComplSatIne, TbrlEntidadComplSatIne, Entidad, "TbrlEntidadesComplSatIne");

class TbrlComplSatIne {
    BRL_TEXTO(Version)
    BRL_TEXTO(TipoProceso)
    BRL_TEXTO(TipoComite)
    BRL_TEXTO(IdContabilidad)
    BRL_PARTE(TbrlEntidadesComplSatIne, Entidades)
};

}  // namespace brl
