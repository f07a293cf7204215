#pragma once
// The electoral-process complement as print tables: the root and its entities.
#include <memory>
#include <string>

#include "common/XmlDataBrl.h"
#include "payroll/MemTableBrl.h"

namespace brl {
class TbrlComplSatIne;
}

namespace brl::reports {

class TbrlComplSatIneDatasets {
public:
    TbrlComplSatIneDatasets();
    ~TbrlComplSatIneDatasets();
    TbrlComplSatIneDatasets(const TbrlComplSatIneDatasets&) = delete;
    TbrlComplSatIneDatasets& operator=(const TbrlComplSatIneDatasets&) = delete;

    TbrlMemTable& DtstComplemento() { return *FDtstComplemento; }
    // One row per entity; its accounting keys joined with ",".
    TbrlMemTable& DtstEntidades() { return *FDtstEntidades; }

    void Clear();
    // As the notaries tables: an empty text only opens the tables; a version without
    // mapper, the parser's and the mapper's errors raise and change nothing.
    void LoadFromString(const std::string& aXmlString);
    bool GetLoaded() const;
    bool Loaded() const { return GetLoaded(); }
    std::string GetXmlString();

private:
    std::string GetVersionComplementoFromXml(const std::string& XmlString);
    void SetDatasetsFromComplSat(const TbrlComplSatIne& aComplSat);
    void SetComplSatFromDatasets(TbrlComplSatIne& aComplSat);

    std::unique_ptr<TbrlMemTable> FDtstComplemento, FDtstEntidades;
    TbrlXmlData FXmlData;
};

}  // namespace brl::reports
