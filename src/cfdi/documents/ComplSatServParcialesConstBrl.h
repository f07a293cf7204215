#pragma once
// The partial-construction-services complement 1.0 (servicioparcial:parcialesconstruccion).
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

// The property where the work is done (servicioparcial:Inmueble).
class TbrlInmuebleComplSatServParcialesConst {
    BRL_TEXTO(Calle)
    BRL_TEXTO(NoExterior)
    BRL_TEXTO(NoInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(CodigoPostal)
};

class TbrlComplSatServParcialesConst {
    BRL_TEXTO(Version)
    BRL_TEXTO(NumPerLicoAut)
    BRL_PARTE(TbrlInmuebleComplSatServParcialesConst, Inmueble)
};

}  // namespace brl
