#pragma once
// The root of the interfaces that travel in lists of mixed roles; a holder asks an
// entry for a role with std::dynamic_pointer_cast.
#include <memory>
#include <vector>

namespace brl {

class IbrlInterfaz {
public:
    virtual ~IbrlInterfaz() = default;
};

using TbrlListaInterfaces = std::vector<std::shared_ptr<IbrlInterfaz>>;

}  // namespace brl
