#pragma once
#include <memory>
#include <string>

#include "common/IEmailSenderBrl.h"

namespace brl {

class TbrlEmailSenderFactory {
public:
    // "N": the SMTP sender; "G": the mail provider's REST sender; any other key: none.
    std::shared_ptr<IbrlEmailSender> CreateEmailSender(const std::string& AClaveProveedor) const;
};

}  // namespace brl
