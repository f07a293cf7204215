/*
 * Reads the taxes of a document that carry no federal code and writes them as local transfers and
 * withholdings with their totals. The constructor chooses the SQL by system key, and both texts
 * return the same four columns, so AgregaComplemento needs no case by system. It sorts each row by
 * TIPO, sums in integers and hands the finished mapper to the CFDI at the end. The transaction has
 * to be set before it runs.
 */
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"

#include <cstdint>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ComplSatImpLocalMapperBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "platform/db/Value.h"

namespace brl {

namespace {

const char* const kNombre = "implocal:ImpuestosLocales";

}  // namespace

TbrlComplSatImpLocalFiller::TbrlComplSatImpLocalFiller(const std::string& aClaveSistema)
    : TbrlComplSatFillerBase("CfdFiller") {
    if (aClaveSistema == "CC") {
        // Receivables taxes come from a procedure called for each positive amount of the document.
        // The aliases give its columns the names used by the other query, and the inner join to
        // IMPUESTOS drops amounts for which the procedure returned no tax.
        FqryImpLocales = &NuevaConsulta(
            {"SELECT B.PCTJE_IMPUESTO as TASA, B.IMPUESTO AS IMPORTE_IMPUESTO, B.TIPO_IMPUESTO AS TIPO, C.NOMBRE",
             "FROM IMPORTES_DOCTOS_CC A", "LEFT JOIN IMPTOS_PARTIDA_DOCTO_CC(A.IMPTE_DOCTO_CC_ID, '') B",
             "ON A.IMPTE_DOCTO_CC_ID = B.IMPTE_DOCTO_CC_ID", "JOIN IMPUESTOS C", "ON B.IMPUESTO_ID = C.IMPUESTO_ID",
             "WHERE A.DOCTO_CC_ID = :DOCTO_ID", "AND A.IMPORTE > 0",
             "      AND (B.ID_INTERNO NOT IN ('I', 'S', 'V', 'P') OR B.ID_INTERNO IS NULL)"});
        return;
    }
    // The key becomes part of table and column names: only the known ones.
    if (aClaveSistema != "VE" && aClaveSistema != "PV")
        throw std::runtime_error("Error en TbrlComplSatImpLocalFiller: clave de sistema desconocida: " + aClaveSistema);
    const std::string tabla = "FROM IMPUESTOS_DOCTOS_" + aClaveSistema + " A";
    const std::string donde = "WHERE A. DOCTO_" + aClaveSistema + "_ID = :DOCTO_ID";
    // The IS NULL half keeps tax types without an internal code: in SQL, NOT IN on a null is not
    // true, so those rows would vanish without it.
    FqryImpLocales = &NuevaConsulta({"SELECT A.IMPORTE_IMPUESTO, B.PCTJE_IMPUESTO AS TASA, ", "  B.NOMBRE, C.TIPO",
                                     tabla.c_str(), "JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B.IMPUESTO_ID",
                                     "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID", donde.c_str(),
                                     "AND A.IMPORTE_IMPUESTO > 0",
                                     "AND (C.ID_INTERNO NOT IN ('I', 'S', 'V', 'P') OR C.ID_INTERNO IS NULL)"});
}

void TbrlComplSatImpLocalFiller::AgregaComplemento(TbrlCompSat& aCompSat, int DoctoId) {
    TbrlDAQuery& q = *FqryImpLocales;
    TbrlCierraAlSalir cierra{q};
    q.Close();
    q.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    q.Open();
    // Leaving here gives a document without local taxes no complement at all, rather than one with
    // zero totals.
    if (q.Eof()) return;
    TbrlComplSatImpLocal modelo;
    // Sums in ten-thousandths, as the money columns hold them.
    std::int64_t retenidos = 0, trasladados = 0;
    for (; !q.Eof(); q.Next()) {
        // "I" marks a transferred tax; other values land among the withholdings.
        const bool traslado = q.FieldByName("TIPO").AsString() == "I";
        TbrlImpuestoComplSatImpLocal& i =
            traslado ? modelo.TrasladosLocales().Add() : modelo.RetencionesLocales().Add();
        i.SetNombre(TbrlCompSatFuncs::EditaString(q.FieldByName("NOMBRE").AsString(), "nombre del impuesto"));
        // Whole ten-thousandths keep the sums exact: 12.50 is 125000, and adding 0.10 (1000) gives
        // 126000, that is 12.60, with no binary residue.
        const std::int64_t tasa = q.FieldByName("TASA").AsCurrency().Rescale(4).Unscaled();
        const std::int64_t importe = q.FieldByName("IMPORTE_IMPUESTO").AsCurrency().Rescale(4).Unscaled();
        i.SetTasa(FormateaImporte(tasa / 10000.0, 0.01));
        i.SetImporte(FormateaImporte(importe / 10000.0, 0.01));
        (traslado ? trasladados : retenidos) += importe;
        // Both totals are rewritten on each row with the running sums, so after the last row they
        // are final, and a side without rows still shows a zero amount.
        modelo.SetTotalDeRetenciones(FormateaImporte(retenidos / 10000.0, 0.01));
        modelo.SetTotalDeTraslados(FormateaImporte(trasladados / 10000.0, 0.01));
    }
    const std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), aCompSat.Version());
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(kNombre, version);
    auto* mapper = dynamic_cast<TbrlComplSatImpLocalMapper*>(m.get());
    if (!mapper) VersionNoSoportada(kNombre, version);
    mapper->SetNodeFromComplSat(modelo);
    // The CFDI owns the mapper from here on, so the node is filled before the move.
    aCompSat.Complemento().AddMapper(std::move(m));
}

}  // namespace brl
