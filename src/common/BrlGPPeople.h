#pragma once
// The provider's people API: the signed-in person.
#include <memory>
#include <string>

#include "common/BrlGPPerson.h"
#include "common/BrlGoogleErrorHandler.h"

namespace brl {

class TbrlHttpsClient;

class TbrlGPPeople {
public:
    explicit TbrlGPPeople(TbrlHttpsClient& HttpsClientBrl) : FClienteHttps(HttpsClientBrl) {}
    // The person, or none with DescError / TextoExcepcion set.
    std::unique_ptr<TbrlGPPerson> GetMe(std::string& DescError, std::string& TextoExcepcion);

private:
    TbrlHttpsClient& FClienteHttps;
    TbrlGoogleErrorHandler FErrorHandler;
};

}  // namespace brl
