#pragma once
// The payslip e-mail: the ZIP file of a payslip run sent from the company's notices
// account to the employee.
#include <functional>
#include <string>

#include "appsserver/notify/NotificadorEmailBrl.h"

namespace brl {

class TBrlNotificadorEmailNo : public TNotificadorEmail {
public:
    using TNotificadorEmail::TNotificadorEmail;
    // Sends the file to the address (display name and address both the address);
    // true when sent, otherwise raises the sender's description and exception text.
    // aClaveMensaje: what the Message-ID is made from, the same for every try of one mail.
    // aAntesDelMensaje: runs once the message can leave (see EnviaCorreo).
    bool EnviaArchivo(const std::string& aEmailUsuario, const std::string& aRutaArchivo,
                      const std::string& aClaveMensaje = "", const std::function<void()>& aAntesDelMensaje = {});
};

}  // namespace brl
