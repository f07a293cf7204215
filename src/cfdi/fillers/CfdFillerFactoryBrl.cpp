/*
 * Picks a CFDI filler class by plain string comparison: first the version block, then the system
 * key inside it, with the first match returning at once. Each call builds a separate filler and
 * hands over shared ownership of it. The transaction and the document are not given here; the
 * caller sets them afterwards through the filler's interface, before asking it to fill anything.
 */
#include "cfdi/fillers/CfdFillerFactoryBrl.h"

#include "cfdi/fillers/Cfd32FillerCcBrl.h"
#include "cfdi/fillers/Cfd32FillerVeBrl.h"
#include "cfdi/fillers/CfdFillerCcBrl.h"
#include "cfdi/fillers/CfdFillerNoBrl.h"
#include "cfdi/fillers/CfdFillerPvBrl.h"
#include "cfdi/fillers/CfdFillerVeBrl.h"
#include "cfdi/fillers/CfdFillerRpBrl.h"
#include "cfdi/fillers/CfdFillerTrBrl.h"

namespace brl {

IbrlCfdFillerPtr TbrlCfdFillerFactory::CreateInstance(const std::string& Sistema, const std::string& VersionCfdi) {
    if (VersionCfdi == "3.2") {
        if (Sistema == "NO") return std::make_shared<TbrlCfd32FillerNo>();
        if (Sistema == "NOV") return std::make_shared<TbrlCfd32FillerNoViaticos>();
        if (Sistema == "VE") return std::make_shared<TbrlCfd32FillerVe>();
        if (Sistema == "PV") return std::make_shared<TbrlCfd32FillerPv>();
        if (Sistema == "CC") return std::make_shared<TbrlCfd32FillerCc>();
        // Receipts: there is no 3.2 filler of that kind, the 4.0 one serves.
        if (Sistema == "RP") return std::make_shared<TbrlCfdFillerRp>();
        // TR under 3.2 is likewise served by the class that the 4.0 block returns.
        if (Sistema == "TR") return std::make_shared<TbrlCfdFillerTr>();
    }
    // A version block without a matching key falls through to the tests below, which then fail
    // too, since VersionCfdi can equal only one of the three texts.
    if (VersionCfdi == "3.3") {
        if (Sistema == "VE") return std::make_shared<TbrlCfd33FillerVe>();
        if (Sistema == "PV") return std::make_shared<TbrlCfd33FillerPv>();
        if (Sistema == "NO") return std::make_shared<TbrlCfd33FillerNo>();
        if (Sistema == "NOV") return std::make_shared<TbrlCfd33FillerNoViaticos>();
        if (Sistema == "CC") return std::make_shared<TbrlCfd33FillerCc>();
        if (Sistema == "RP") return std::make_shared<TbrlCfd33FillerRp>();
        if (Sistema == "TR") return std::make_shared<TbrlCfd33FillerTr>();
    }
    if (VersionCfdi == "4.0") {
        if (Sistema == "VE") return std::make_shared<TbrlCfdFillerVe>();
        if (Sistema == "PV") return std::make_shared<TbrlCfdFillerPv>();
        if (Sistema == "NO") return std::make_shared<TbrlCfdFillerNo>();
        if (Sistema == "NOV") return std::make_shared<TbrlCfdFillerNoViaticos>();
        if (Sistema == "CC") return std::make_shared<TbrlCfdFillerCc>();
        if (Sistema == "RP") return std::make_shared<TbrlCfdFillerRp>();
        if (Sistema == "TR") return std::make_shared<TbrlCfdFillerTr>();
    }
    // Reached for a version such as "4" or a key such as "no", so the result has to be tested
    // before it is used.
    return nullptr;
}

}  // namespace brl
