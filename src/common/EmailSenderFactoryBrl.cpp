/*
 * Maps a provider key to a new mail sender; an unknown key gives a null pointer, which the caller
 * must check for.
 */
#include "common/EmailSenderFactoryBrl.h"

#include "common/EmailHttpsGmailBrl.h"
#include "common/EmailSmtpBrl.h"

namespace brl {

std::shared_ptr<IbrlEmailSender> TbrlEmailSenderFactory::CreateEmailSender(const std::string& AClaveProveedor) const {
    if (AClaveProveedor == "N") return std::make_shared<TbrlEmailSmtp>(nullptr);
    if (AClaveProveedor == "G") return std::make_shared<TbrlEmailHttpsGmail>();
    return nullptr;
}

}  // namespace brl
