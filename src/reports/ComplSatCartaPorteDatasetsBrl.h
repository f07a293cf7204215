#pragma once
// The bill-of-lading complement 2.0 as print tables: seventeen tables, the child rows
// linked to their parent by the number the fill gives it (1, 2, 3 ... in document
// order). Other versions are not tabulated.
#include <memory>
#include <string>

#include "common/ParametrosCapturaBrl.h"
#include "common/XmlDataBrl.h"
#include "payroll/MemTableBrl.h"
#include "platform/os/DateTime.h"

namespace brl::ComplSatCartaPorteV2 {
class TbrlComplSatCartaPorte;
}

namespace brl::reports {

class TbrlComplSatCartaPorteDatasets {
public:
    TbrlComplSatCartaPorteDatasets();
    ~TbrlComplSatCartaPorteDatasets();
    TbrlComplSatCartaPorteDatasets(const TbrlComplSatCartaPorteDatasets&) = delete;
    TbrlComplSatCartaPorteDatasets& operator=(const TbrlComplSatCartaPorteDatasets&) = delete;

    TbrlMemTable& DtstComplemento() { return *FDtstComplemento; }
    TbrlMemTable& DtstUbicaciones() { return *FDtstUbicaciones; }
    TbrlMemTable& DtstMercancias() { return *FDtstMercancias; }
    TbrlMemTable& DtstPedimentos() { return *FDtstPedimentos; }
    TbrlMemTable& DtstGuiasIdentificacion() { return *FDtstGuiasIdentificacion; }
    TbrlMemTable& DtstCantidadTransporta() { return *FDtstCantidadTransporta; }
    TbrlMemTable& DtstAutotransporte() { return *FDtstAutotransporte; }
    TbrlMemTable& DtstRemolques() { return *FDtstRemolques; }
    TbrlMemTable& DtstTransporteMaritimo() { return *FDtstTransporteMaritimo; }
    TbrlMemTable& DtstContenedorMaritimo() { return *FDtstContenedorMaritimo; }
    TbrlMemTable& DtstTransporteAereo() { return *FDtstTransporteAereo; }
    TbrlMemTable& DtstTransporteFerroviario() { return *FDtstTransporteFerroviario; }
    TbrlMemTable& DtstDerechosDePaso() { return *FDtstDerechosDePaso; }
    TbrlMemTable& DtstCarro() { return *FDtstCarro; }
    TbrlMemTable& DtstCarroContenedor() { return *FDtstCarroContenedor; }
    TbrlMemTable& DtstTiposFigura() { return *FDtstTiposFigura; }
    TbrlMemTable& DtstPartesTransporte() { return *FDtstPartesTransporte; }
    TbrlParametrosCaptura& ParametrosPref() { return FParametrosPref; }

    void Clear();
    // Version "2.0" replaces the tables' content (the parser's and the mapper's errors
    // raise and change nothing; a complement that cannot be tabulated leaves every
    // table empty and closed); any other version changes nothing. An empty text only
    // opens the tables.
    void LoadFromString(const std::string& aXmlString);
    bool GetLoaded() const;
    bool Loaded() const { return GetLoaded(); }
    // The complement rebuilt from the tables; leaves the child tables filtered on the
    // last parent key.
    std::string GetXmlString();
    // The root's "Version" (empty when absent).
    std::string GetVersionComplementoFromXml(const std::string& XmlString);

private:
    void SetDatasetsFromComplSat(const ComplSatCartaPorteV2::TbrlComplSatCartaPorte& aComplSat);
    void SetComplSatFromDatasets(ComplSatCartaPorteV2::TbrlComplSatCartaPorte& aComplSat);
    static TDateTime GetStrToDateTime(const std::string& Texto);
    static std::string GetDateTimeToStr(TDateTime Valor);
    void AbreTodas();

    std::unique_ptr<TbrlMemTable> FDtstComplemento, FDtstUbicaciones, FDtstMercancias, FDtstPedimentos,
        FDtstGuiasIdentificacion, FDtstCantidadTransporta, FDtstAutotransporte, FDtstRemolques,
        FDtstTransporteMaritimo, FDtstContenedorMaritimo, FDtstTransporteAereo, FDtstTransporteFerroviario,
        FDtstDerechosDePaso, FDtstCarro, FDtstCarroContenedor, FDtstTiposFigura, FDtstPartesTransporte;
    TbrlXmlData FXmlData;
    std::string FVersionComplemento;
    TbrlParametrosCaptura FParametrosPref;
};

}  // namespace brl::reports
