#pragma once
// The private-schools complement 1.0 of a concept (iedu:instEducativas).
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlComplSatIedu {
    BRL_TEXTO(Version)
    BRL_TEXTO(NombreAlumno)
    BRL_TEXTO(Curp)
    BRL_TEXTO(NivelEducativo)
    BRL_TEXTO(AutRvoe)
    BRL_TEXTO(RfcPago)
};

}  // namespace brl
