#pragma once
// The notaries complement (sale of real estate) as print tables: one row per element,
// loaded from the complement's XML text and turned back into it.
#include <memory>
#include <string>

#include "common/XmlDataBrl.h"
#include "payroll/MemTableBrl.h"
#include "platform/os/DateTime.h"

namespace brl {
class TbrlComplSatNotarios;
}

namespace brl::reports {

class TbrlComplSatNotariosDatasets {
public:
    TbrlComplSatNotariosDatasets();
    ~TbrlComplSatNotariosDatasets();
    TbrlComplSatNotariosDatasets(const TbrlComplSatNotariosDatasets&) = delete;
    TbrlComplSatNotariosDatasets& operator=(const TbrlComplSatNotariosDatasets&) = delete;

    TbrlMemTable& DtstComplemento() { return *FDtstComplemento; }
    TbrlMemTable& DtstDescInmuebles() { return *FDtstDescInmuebles; }
    TbrlMemTable& DtstDatosOperacion() { return *FDtstDatosOperacion; }
    TbrlMemTable& DtstDatosNotario() { return *FDtstDatosNotario; }
    TbrlMemTable& DtstDatosEnajenante() { return *FDtstDatosEnajenante; }
    TbrlMemTable& DtstDatosAdquiriente() { return *FDtstDatosAdquiriente; }

    // Closes and empties every table.
    void Clear();
    // The tables hold the complement of the text (an empty text only opens them). A
    // version without mapper raises; so do the parser's and the mapper's errors (the
    // tables then keep what they held). A complement that cannot be tabulated leaves
    // every table empty and closed.
    void LoadFromString(const std::string& aXmlString);
    bool GetLoaded() const;
    bool Loaded() const { return GetLoaded(); }
    // The complement rebuilt from the tables, with its XML declaration.
    std::string GetXmlString();

private:
    std::string GetVersionComplementoFromXml(const std::string& XmlString);
    void SetDatasetsFromComplSat(const TbrlComplSatNotarios& aComplSat);
    void SetComplSatFromDatasets(TbrlComplSatNotarios& aComplSat);
    static TDateTime GetStrToDate(const std::string& Texto);
    static std::string GetDateToStr(TDateTime Fecha);
    static std::string GetFloatToStr(long double Valor, long double Paso);

    std::unique_ptr<TbrlMemTable> FDtstComplemento, FDtstDescInmuebles, FDtstDatosOperacion, FDtstDatosNotario,
        FDtstDatosEnajenante, FDtstDatosAdquiriente;
    TbrlXmlData FXmlData;
};

}  // namespace brl::reports
