/*
 * Fills a donations model from the company's authorisation number, letter date and legend, then
 * writes it through a mapper into the CFDI's complements. The complement version is looked up from
 * the current date and the CFDI version, so it is not fixed here.
 */
#include "cfdi/fillers/ComplSatDonatFillerBrl.h"

#include <memory>
#include <string>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ComplSatDonatMapperBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "cfdi/fillers/ComplSatFillerBaseBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kNombre = "donat:Donatarias";

std::string LeyendaEnUnaLinea(const std::vector<std::string>& Lineas) {
    std::string texto;
    for (const std::string& l : Lineas) texto += l + "\r\n";
    texto = os::Trim(texto);
    for (char& c : texto)
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    // Blank runs are merged only after line breaks have become blanks, since each "\r\n" yields
    // two. The lines "A  B" and "C" become "A  B  C" and then "A B C"; the earlier trim removed
    // the break after the last line.
    std::string r;
    for (char c : texto)
        if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
    return r;
}

}  // namespace

void TbrlComplSatDonatFiller::AgregaComplemento(TbrlCompSat& aCompSat, const TbrlDatosEmpresa& aDatosEmpresa) {
    TbrlComplSatDonat modelo;
    modelo.SetNoAutorizacion(aDatosEmpresa.NumAutDonat());
    modelo.SetFechaAutorizacion(aDatosEmpresa.FechaOficioDonat().Format("yyyy-mm-dd"));
    modelo.SetLeyenda(TbrlCompSatFuncs::EditaString(LeyendaEnUnaLinea(aDatosEmpresa.LeyendaFiscalDonat()),
                                                    "leyenda fiscal de la empresa donataria"));
    const std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), aCompSat.Version());
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(kNombre, version);
    auto* mapper = dynamic_cast<TbrlComplSatDonatMapper*>(m.get());
    // The call throws, so the mapper is not null below.
    if (!mapper) TbrlComplSatFillerBase::VersionNoSoportada(kNombre, version);
    mapper->SetNodeFromComplSat(modelo);
    aCompSat.Complemento().AddMapper(std::move(m));
}

}  // namespace brl
