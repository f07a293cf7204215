#include "cfdi/fillers/CfdFillerFactoryBrl.h"

#include "cfdi/fillers/CfdFillerNoBrl.h"

namespace brl {

IbrlCfdFillerPtr TbrlCfdFillerFactory::CreateInstance(const std::string& Sistema, const std::string& VersionCfdi) {
    if (VersionCfdi == "4.0") {
        if (Sistema == "NO") return std::make_shared<TbrlCfdFillerNo>();
        if (Sistema == "NOV") return std::make_shared<TbrlCfdFillerNoViaticos>();
    }
    return nullptr;
}

}  // namespace brl
