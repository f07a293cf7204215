#pragma once
// Transfer fillers of CFDI 4.0 and 3.3 (system "TR"): a transfer of goods becomes a
// transfer CFDI ("T", currency "XXX", zero totals) with one concept per transferred
// line, the bill-of-lading complement when the transfer has one, the customs data of
// imported articles and a relation ("05") to the stamped CFDI of the origin document.
#include <memory>
#include <string>
#include <vector>

#include "cfdi/fillers/CfdFillerBrl.h"
#include "cfdi/fillers/ComplementosDoctoBrl.h"

namespace brl {

class TbrlCfdFillerTr : public TbrlCfdFiller {
public:
    explicit TbrlCfdFillerTr(const std::string& Version = "4.0");
    ~TbrlCfdFillerTr() override;

    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;
    void AsignaReceptor(int DirCliId, const std::string& UsoCfdi) override;

    // The origin systems a transfer knows ("VE", "PV", "IN", "CM"); any other stored key
    // raises before it names a table or a procedure.
    static void ValidaClaveSistema(const std::string& ClaveSistema);

private:
    // The kind's own datasets, queries and procedure.
    std::vector<TbrlDADataset*> DatasetsPropios() const;
    const char* NombreKind() const { return FVersion33 ? "TbrlCfd33FillerTr" : "TbrlCfdFillerTr"; }
    void LlenadoCompleto(int DoctoId);
    void PasoFinal(int DoctoId);
    void AgregaRelacionOrigen(int DoctoOrigenId);
    bool OrigenSinRelacion(int DoctoOrigenId);
    bool TieneCartaPorte(int DoctoId);

    bool FVersion33 = false;
    std::unique_ptr<TbrlDADataset> FdtstDoctoTr, FdtstArtImp, FdtstPedimento, FdtstSisDoctoOrigen;
    std::unique_ptr<TbrlDAQuery> FSpPreferEmpresa;
    TbrlComplementosDocto FComplementos{"TR"};

    // One fill.
    std::string FClaveSistema, FFolio;
    TDateTime FFecha, FHora;
    int FDirCliId = 0, FDoctoOrigenId = 0, FLugarExpedicionId = 0;
};

class TbrlCfd33FillerTr : public TbrlCfdFillerTr {
public:
    TbrlCfd33FillerTr() : TbrlCfdFillerTr("3.3") {}
};

}  // namespace brl
