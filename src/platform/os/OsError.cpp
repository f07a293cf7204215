/*
 * Follows a chain of nested exceptions from the outermost inwards, rethrowing each to learn its
 * type, until one carries a no-space number.
 */
#include "platform/os/OsError.h"

#include <cerrno>
#include <system_error>

namespace brl::os {

bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

int NoSpaceIn(std::exception_ptr failure) {
    while (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const OsError& e) {
            if (IsNoSpace(e.Error())) return e.Error();
        } catch (const std::system_error& e) {
            // Other categories number their errors in their own way, so an equal value there would
            // not mean errno.
            const auto& c = e.code().category();
            if ((c == std::generic_category() || c == std::system_category()) && IsNoSpace(e.code().value()))
                return e.code().value();
        } catch (...) {
        }
        // The same exception may also be a std::nested_exception; a null nested_ptr ends the loop.
        try {
            std::rethrow_exception(failure);
        } catch (const std::nested_exception& n) {
            failure = n.nested_ptr();
            continue;
        } catch (...) {
        }
        break;
    }
    return 0;
}

}  // namespace brl::os
