#pragma once
// The query functions of the layouts' code work on one dataset: the calculation
// dataset of the print-forms window shown last. The dataset is not owned.
namespace brl {
class TbrlDADataset;
}

namespace brl::reports {

void SetQueryCalculosRB(TbrlDADataset* Dataset);
TbrlDADataset* QueryCalculosRB();

}  // namespace brl::reports
