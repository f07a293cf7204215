#include "cfdi/fillers/CfdFillerFactoryBrl.h"

#include "cfdi/fillers/CfdFillerNoBrl.h"
#include "cfdi/fillers/CfdFillerPvBrl.h"
#include "cfdi/fillers/CfdFillerVeBrl.h"

namespace brl {

IbrlCfdFillerPtr TbrlCfdFillerFactory::CreateInstance(const std::string& Sistema, const std::string& VersionCfdi) {
    if (VersionCfdi == "3.2") {
        if (Sistema == "NO") return std::make_shared<TbrlCfd32FillerNo>();
        if (Sistema == "NOV") return std::make_shared<TbrlCfd32FillerNoViaticos>();
    }
    if (VersionCfdi == "3.3") {
        if (Sistema == "VE") return std::make_shared<TbrlCfd33FillerVe>();
        if (Sistema == "PV") return std::make_shared<TbrlCfd33FillerPv>();
        if (Sistema == "NO") return std::make_shared<TbrlCfd33FillerNo>();
        if (Sistema == "NOV") return std::make_shared<TbrlCfd33FillerNoViaticos>();
    }
    if (VersionCfdi == "4.0") {
        if (Sistema == "VE") return std::make_shared<TbrlCfdFillerVe>();
        if (Sistema == "PV") return std::make_shared<TbrlCfdFillerPv>();
        if (Sistema == "NO") return std::make_shared<TbrlCfdFillerNo>();
        if (Sistema == "NOV") return std::make_shared<TbrlCfdFillerNoViaticos>();
    }
    return nullptr;
}

}  // namespace brl
