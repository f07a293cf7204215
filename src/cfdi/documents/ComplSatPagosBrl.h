#pragma once
// The payments complement, versions 1.0 (pago10:Pagos) and 2.0 (pago20:Pagos), in one
// model holding the values of both: texts as the XML holds them (the instalment number
// as plain decimal text). Every part always exists: readers test lists for emptiness.
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

// The totals of a 2.0 complement (pago20:Totales).
class TbrlTotalesCompSatPagos {
    BRL_TEXTO(TotalRetencionesIVA)
    BRL_TEXTO(TotalRetencionesISR)
    BRL_TEXTO(TotalRetencionesIEPS)
    BRL_TEXTO(TotalTrasladosBaseIVA16)
    BRL_TEXTO(TotalTrasladosImpuestoIVA16)
    BRL_TEXTO(TotalTrasladosBaseIVA8)
    BRL_TEXTO(TotalTrasladosImpuestoIVA8)
    BRL_TEXTO(TotalTrasladosBaseIVA0)
    BRL_TEXTO(TotalTrasladosImpuestoIVA0)
    BRL_TEXTO(TotalTrasladosBaseIVAExento)
    BRL_TEXTO(MontoTotalPagos)
};

// One tax line; which values a line uses depends on its list and the version.
class TbrlImpuestoComplSatPagos {
    BRL_TEXTO(Base)
    BRL_TEXTO(Impuesto)
    BRL_TEXTO(TipoFactor)
    BRL_TEXTO(TasaOCuota)
    BRL_TEXTO(Importe)
};

BRL_LISTA_PROPIA(TbrlListaImpuestosComplSatPagos, TbrlImpuestoComplSatPagos, Impuesto,
                 "TbrlListaImpuestosComplSatPagos");

// The taxes of a related document (2.0).
class TbrlImpuestosDRComplSatPagos {
    BRL_PARTE(TbrlListaImpuestosComplSatPagos, TrasladosDR)
    BRL_PARTE(TbrlListaImpuestosComplSatPagos, RetencionesDR)
};

// The taxes of a payment; the two totals are those of 1.0.
class TbrlImpuestosComplSatPagos {
    BRL_TEXTO(TotalImpuestosRetenidos)
    BRL_TEXTO(TotalImpuestosTrasladados)
    BRL_PARTE(TbrlListaImpuestosComplSatPagos, Retenciones)
    BRL_PARTE(TbrlListaImpuestosComplSatPagos, Traslados)
};

class TbrlDoctoRelacionadoComplSatPagos {
    BRL_TEXTO(IdDocumento)
    BRL_TEXTO(Serie)
    BRL_TEXTO(Folio)
    BRL_TEXTO(MonedaDR)
    BRL_TEXTO(TipoCambioDR)    // 1.0
    BRL_TEXTO(EquivalenciaDR)  // 2.0
    BRL_TEXTO(MetododePagoDR)  // 1.0, attribute MetodoDePagoDR
    BRL_TEXTO(NumParcialidad)
    BRL_TEXTO(ImpSaldoAnt)
    BRL_TEXTO(ImpPagado)
    BRL_TEXTO(ImpSaldoInsoluto)
    BRL_TEXTO(ObjetoImpDR)  // 2.0
    BRL_PARTE(TbrlImpuestosDRComplSatPagos, ImpuestosDR)
};

BRL_LISTA_PROPIA(TbrlDoctosRelacionadosComplSatPagos, TbrlDoctoRelacionadoComplSatPagos, DoctoRelacionado,
                 "TbrlDoctosRelacionadosComplSatPagos");

class TbrlPagoComplSatPagos {
    BRL_TEXTO(FechaPago)
    BRL_TEXTO(FormaDePagoP)
    BRL_TEXTO(MonedaP)
    BRL_TEXTO(TipoCambioP)
    BRL_TEXTO(Monto)
    BRL_TEXTO(NumOperacion)
    BRL_TEXTO(RfcEmisorCtaOrd)
    BRL_TEXTO(NomBancoOrdExt)
    BRL_TEXTO(CtaOrdenante)
    BRL_TEXTO(RfcEmisorCtaBen)
    BRL_TEXTO(CtaBeneficiario)
    BRL_TEXTO(TipoCadPago)
    BRL_TEXTO(CertPago)
    BRL_TEXTO(CadPago)
    BRL_TEXTO(SelloPago)
    BRL_PARTE(TbrlDoctosRelacionadosComplSatPagos, DoctosRelacionados)
    BRL_PARTE(TbrlImpuestosComplSatPagos, ImpuestosP)
};

// The complement, which is also the list of its payments.
class TbrlComplSatPagos : public TbrlListaPropia<TbrlPagoComplSatPagos> {
    BRL_TEXTO(Version)
    BRL_PARTE(TbrlTotalesCompSatPagos, Totales)
public:
    TbrlComplSatPagos() : TbrlListaPropia("TbrlComplSatPagos") {}
    TbrlPagoComplSatPagos& GetPago(int AIndex) { return Get(AIndex); }
    const TbrlPagoComplSatPagos& GetPago(int AIndex) const { return Get(AIndex); }
    std::unique_ptr<TbrlPagoComplSatPagos> SetPago(int AIndex, std::unique_ptr<TbrlPagoComplSatPagos> AValue) {
        return Set(AIndex, std::move(AValue));
    }
};

}  // namespace brl
