#pragma once
// The IEPS-credit complement 1.0 of a concept (aieps:acreditamientoIEPS).
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlComplSatAcreditamientoIeps {
    BRL_TEXTO(Version)
    BRL_TEXTO(TAR)
};

}  // namespace brl
