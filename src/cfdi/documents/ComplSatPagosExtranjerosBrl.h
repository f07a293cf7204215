#pragma once
// The payments-abroad complement 1.0 of withholding certificates
// (pagosaextranjeros:Pagosaextranjeros): texts as the complement's attributes hold them.
// Both parts always exist; the one that does not apply stays empty.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

// pagosaextranjeros:NoBeneficiario
class TbrlNoBeneficiarioComplSatPagosExt {
    BRL_TEXTO(PaisDeResidParaEfecFisc)
    BRL_TEXTO(ConceptoPago)
    BRL_TEXTO(DescripcionConcepto)
};

// pagosaextranjeros:Beneficiario
class TbrlBeneficiarioComplSatPagosExt {
    BRL_TEXTO(Rfc)
    BRL_TEXTO(Curp)
    BRL_TEXTO(NomDenRazSocB)
    BRL_TEXTO(ConceptoPago)
    BRL_TEXTO(DescripcionConcepto)
};

class TbrlComplSatPagosExtranjeros {
    BRL_TEXTO(Version)
    BRL_TEXTO(EsBenefEfectDelCobro)
    BRL_PARTE(TbrlNoBeneficiarioComplSatPagosExt, NoBeneficiario)
    BRL_PARTE(TbrlBeneficiarioComplSatPagosExt, Beneficiario)
};

}  // namespace brl
