#include "platform/db/Error.h"

#include <algorithm>

namespace brl::db {

DatabaseError::DatabaseError(std::string message, std::vector<std::intptr_t> codes)
    : Error(std::move(message)), codes_(std::move(codes)) {}

bool DatabaseError::HasCode(std::intptr_t code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

}  // namespace brl::db
