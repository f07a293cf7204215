#pragma once
// Closes a dataset when the scope ends, whatever happened inside it.
#include "platform/db/Query.h"

namespace brl {

struct TbrlCierraAlSalir {
    db::Query& q;
    ~TbrlCierraAlSalir() {
        try {
            q.Close();
        } catch (...) {
        }
    }
};

}  // namespace brl
