/*
 * Models the legends as a version text plus an owning list, each legend holding three texts.
 */
#pragma once
// The fiscal-legends complement 1.0 (leyendasFisc:LeyendasFiscales).
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlLeyendaComplSatLeyendasFisc {
    BRL_TEXTO(DisposicionFiscal)
    BRL_TEXTO(Norma)
    BRL_TEXTO(TextoLeyenda)
};

BRL_LISTA_PROPIA(TbrlLeyendasComplSatLeyendasFisc, TbrlLeyendaComplSatLeyendasFisc, Leyenda,
                 "TbrlLeyendasComplSatLeyendasFisc");

class TbrlComplSatLeyendasFisc {
    // Filled when XML is read; the mapper writes "1.0" regardless.
    BRL_TEXTO(Version)
    BRL_PARTE(TbrlLeyendasComplSatLeyendasFisc, Leyendas)
};

}  // namespace brl
