#pragma once
// The donations complement (donat:Donatarias); version 1.1 is written, 1.0 documents are read too.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlComplSatDonat {
    BRL_TEXTO(Version)
    BRL_TEXTO(NoAutorizacion)
    BRL_TEXTO(FechaAutorizacion)
    BRL_TEXTO(Leyenda)
};

}  // namespace brl
