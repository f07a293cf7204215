/*
 * Gives reports the complement as two tables that can be loaded from XML text, read or changed
 * through references, and turned back into XML.
 */
#pragma once
// The partial-construction-services complement as print tables: the permit and the
// property.
#include <memory>
#include <string>

#include "common/XmlDataBrl.h"
#include "payroll/MemTableBrl.h"

namespace brl {
class TbrlComplSatServParcialesConst;
}

namespace brl::reports {

class TbrlComplSatServParcialesConstDatasets {
public:
    TbrlComplSatServParcialesConstDatasets();
    ~TbrlComplSatServParcialesConstDatasets();
    TbrlComplSatServParcialesConstDatasets(const TbrlComplSatServParcialesConstDatasets&) = delete;
    TbrlComplSatServParcialesConstDatasets& operator=(const TbrlComplSatServParcialesConstDatasets&) = delete;

    // The object owns the table, so the reference is valid only while the object lives.
    TbrlMemTable& DtstComplemento() { return *FDtstComplemento; }
    TbrlMemTable& DtstInmueble() { return *FDtstInmueble; }

    // Also closes the tables; a later LoadFromString opens them again.
    void Clear();
    // As the notaries tables.
    void LoadFromString(const std::string& aXmlString);
    // True only when both the permit and the property have a row.
    bool GetLoaded() const;
    bool Loaded() const { return GetLoaded(); }
    std::string GetXmlString();

private:
    std::string GetVersionComplementoFromXml(const std::string& XmlString);
    void SetDatasetsFromComplSat(const TbrlComplSatServParcialesConst& aComplSat);
    void SetComplSatFromDatasets(TbrlComplSatServParcialesConst& aComplSat);

    std::unique_ptr<TbrlMemTable> FDtstComplemento, FDtstInmueble;
    TbrlXmlData FXmlData;
};

}  // namespace brl::reports
