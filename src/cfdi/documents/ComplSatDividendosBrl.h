#pragma once
// The dividends complement 1.0 of withholding certificates (dividendos:Dividendos):
// texts as the complement's attributes hold them.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

// The dividend or profit distributed (dividendos:DividOUtil).
class TbrlDividOUtilComplSatDividendos {
    BRL_TEXTO(CveTipDivOUtil)
    BRL_TEXTO(MontISRAcredRetMexico)
    BRL_TEXTO(MontISRAcredRetExtranjero)
    BRL_TEXTO(MontRetExtDivExt)
    BRL_TEXTO(TipoSocDistrDiv)
    BRL_TEXTO(MontISRAcredNal)
    BRL_TEXTO(MontDivAcumNal)
    BRL_TEXTO(MontDivAcumExt)
};

// The remainder (dividendos:Remanente).
class TbrlRemanenteComplSatDividendos {
    BRL_TEXTO(ProporcionRem)
};

class TbrlComplSatDividendos {
    BRL_TEXTO(Version)
    BRL_PARTE(TbrlDividOUtilComplSatDividendos, DividOUtil)
    BRL_PARTE(TbrlRemanenteComplSatDividendos, Remanente)
};

}  // namespace brl
