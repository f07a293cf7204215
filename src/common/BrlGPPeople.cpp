/*
 * Asks the people address for the signed-in person and turns a failed request into Spanish texts.
 */
#include "common/BrlGPPeople.h"

#include "common/AjustesCorreoBrl.h"
#include "common/HttpsClientBrl.h"

namespace brl {

std::unique_ptr<TbrlGPPerson> TbrlGPPeople::GetMe(std::string& DescError, std::string& TextoExcepcion) {
    // The client is shared through a reference, so parameters left by an earlier request would
    // otherwise go out with this one.
    FClienteHttps.ClearUrlParams();
    FClienteHttps.SetConnectionParams(AjustesCorreo().PeopleURL);
    std::string respuesta;
    bool timeout = false;
    const int status = FClienteHttps.Get(respuesta, TextoExcepcion, timeout);
    if (status == 200) return std::make_unique<TbrlGPPerson>(respuesta);
    // A status other than 0 means the server answered, so the body should describe the error;
    // HandleError raises if it is empty or unreadable. Status 0 leaves just the client's own
    // failure text.
    if (status != 0) {
        FErrorHandler.HandleError(respuesta, DescError, TextoExcepcion);
        return nullptr;
    }
    if (!TextoExcepcion.empty() && timeout)
        DescError = "La conexión a Google Plus se ha perdido. Revise su conexión a Internet y vuelva a intentar.";
    else if (!TextoExcepcion.empty())
        FErrorHandler.HandleErrorHttpsClient(DescError, TextoExcepcion);
    return nullptr;
}

}  // namespace brl
