#pragma once
// Spanish texts for the provider's error answers and for the HTTPS client's failures.
#include <memory>
#include <string>

#include "common/BrlGoogleError.h"

namespace brl {

class TbrlGoogleErrorHandler {
public:
    virtual ~TbrlGoogleErrorHandler() = default;
    // Raises TbrlException only for an empty or unreadable error text.
    virtual void HandleError(const std::string& JsonErrorString, std::string& DescError, std::string& TextoExcepcion);
    virtual void HandleErrorHttpsClient(std::string& DescError, std::string& TextoExcepcion);

private:
    TbrlGoogleError FGoogleError;
};

}  // namespace brl
