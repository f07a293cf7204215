/*
 * Turns the legends linked to a document into one complement of its CFDI. The constructor prepares
 * a single query; AgregaComplemento runs it by table name and id, copies each row into the model
 * and hands over the mapper for the current version. The transaction has to be set first.
 */
#include "cfdi/fillers/ComplSatLeyendasFiscFillerBrl.h"

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/ComplSatLeyendasFiscMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"

namespace brl {

namespace {

const char* const kNombre = "leyendasFisc:LeyendasFiscales";

}  // namespace

TbrlComplSatLeyendasFiscFiller::TbrlComplSatLeyendasFiscFiller()
    : TbrlComplSatFillerBase("TbrlComplSatLeyendasFiscFiller") {
    FqryLeyendasFiscalesDocto = &NuevaConsulta(
        {"SELECT A.LEYENDA_FISCAL_ID, B.DISPOSICION_FISCAL,", "B.NORMA, B.TEXTO_LEYENDA", "FROM LEYENDAS_FISCALES_DOCTOS A",
         "JOIN LEYENDAS_FISCALES B", "ON A.LEYENDA_FISCAL_ID = B.LEYENDA_FISCAL_ID", "WHERE NOMBRE_TABLA= :NOMBRE_TABLA",
         "  AND DOCTO_ID=:DOCTO_ID"});
}

void TbrlComplSatLeyendasFiscFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId,
                                                       const std::string& aNomTabla) {
    TbrlComplSatLeyendasFisc modelo;
    TbrlDAQuery& q = *FqryLeyendasFiscalesDocto;
    TbrlCierraAlSalir cierra{q};
    q.Close();
    // The id alone does not name a document, since the links of several tables share
    // LEYENDAS_FISCALES_DOCTOS; both parameters are needed.
    q.ParamByName("DOCTO_ID").SetAsInteger(aDoctoId);
    q.ParamByName("NOMBRE_TABLA").SetAsString(aNomTabla);
    q.Open();
    // Without this return an empty complement would be added.
    if (q.Eof()) return;
    for (; !q.Eof(); q.Next()) {
        TbrlLeyendaComplSatLeyendasFisc& l = modelo.Leyendas().Add();
        l.SetDisposicionFiscal(q.FieldByName("DISPOSICION_FISCAL").AsString());
        l.SetNorma(LeeCampoAnsi(q.FieldByName("NORMA")));
        l.SetTextoLeyenda(LeeCampoAnsi(q.FieldByName("TEXTO_LEYENDA")));
    }
    const std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), modelo.Version());
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(kNombre, version);
    auto* mapper = dynamic_cast<TbrlComplSatLeyendasFiscMapper*>(m.get());
    // A version whose mapper does not take this model raises before the CFDI is changed.
    if (!mapper) VersionNoSoportada(kNombre, version);
    mapper->SetNodeFromComplSat(modelo);
    // The mapper moves to the CFDI, so nothing may use it through m afterwards.
    aCompSat.Complemento().AddMapper(std::move(m));
}

}  // namespace brl
