/*
 * Chooses the Spanish text shown for a failed Google request. HandleError works from the JSON body
 * of an answer, by its code and the reason of its first detail; HandleErrorHttpsClient works from
 * the client's failure text when there was no answer. DescError is meant for the user and
 * TextoExcepcion for the technical detail.
 */
#include "common/BrlGoogleErrorHandler.h"

#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

void TbrlGoogleErrorHandler::HandleError(const std::string& JsonErrorString, std::string& DescError,
                                         std::string& TextoExcepcion) {
    if (JsonErrorString.empty())
        throw TbrlException("El string del error viene vacío. Clase TbrlGoogleErrorHandler en el método HandleError.",
                            400, "TbrlGoogleErrorHandler", "HandleError", "");
    try {
        FGoogleError.LoadFromJsonString(JsonErrorString);
    } catch (const std::exception& e) {
        // The received text goes into the message, since it may be no JSON at all, for instance a
        // proxy's HTML page.
        throw TbrlException("Se produjo un error en el método HandleError de la clase TbrlGoogleErrorHandler. No se pudo "
                            "interpretar el string: '" + JsonErrorString + "' Excepción: " + e.what(),
                            400, "TbrlGoogleErrorHandler", "HandleError", "");
    }
    // The general text is set first, so a code or reason not listed below keeps it, as does an
    // answer without details.
    DescError = "Se produjo un error de respuesta desconocido. Mensaje de error: " + FGoogleError.Message();
    if (FGoogleError.Errors().Count() == 0) return;
    // Refers into FGoogleError, so it holds until the next answer is loaded. Later details are not
    // consulted.
    const TGDError& primero = FGoogleError.Errors().Get(0);
    const std::string& r = primero.reason;
    switch (FGoogleError.Code()) {
        case 400:
            // Two separate tests, because "invalid" can meet both: code 400, reason "invalid",
            // locationType "parameter" and location "q" give the malformed-request text in
            // DescError and name 'q' in TextoExcepcion.
            if (r == "badRequest" || r == "invalid")
                DescError = "Error en la formación de la solicitud. Contacte a su distribuidor Brelanto.";
            if (r == "invalid" && primero.locationType == "parameter")
                TextoExcepcion = "El parámetro '" + primero.location + "' tiene un valor incorrecto";
            break;
        case 401:
            if (r == "authError")
                DescError = "Las credenciales utilizadas han expirado. Contacte a su distribuidor Brelanto.";
            break;
        case 403:
            // The quota reasons share code 403 and differ just in who or what used up the limit:
            // the API, the user or the day.
            if (r == "rateLimitExceeded")
                DescError = "El numero máximo de solicitudes del API se ha alcanzado. Contacte a su distribuidor Brelanto.";
            else if (r == "userRateLimitExceeded")
                DescError =
                    "El numero máximo de solicitudes del Usuario se ha alcanzado. Contacte a su distribuidor Brelanto.";
            else if (r == "dailyLimitExceeded")
                DescError = "El numero máximo de solicitudes del día se ha alcanzado. Contacte a su distribuidor Brelanto.";
            break;
        case 404:
            if (r == "notFound")
                DescError = "El recurso seleccionado no existe o no tienes permiso para acceder a el. Buscar otro archivo "
                            "o pedir permiso al dueño del archivo y volver a intentar.";
            break;
        default:
            break;
    }
}

void TbrlGoogleErrorHandler::HandleErrorHttpsClient(std::string& DescError, std::string& TextoExcepcion) {
    // Compared in lower case, so the capitals of the client's message do not matter. A text with
    // none of these phrases leaves DescError as the caller passed it.
    const std::string t = os::ToLowerAscii(TextoExcepcion);
    if (t.find("connection lost") != std::string::npos)
        DescError = "La conexión a Google se ha perdido. Revise su conexión a Internet y vuelva a intentar.";
    else if (t.find("token has been revoked") != std::string::npos || t.find("invalid grant") != std::string::npos)
        DescError = "Brelanto no tienen permisos para acceder a los archivos de la cuenta de Google. \r"
                    "Para continuar seleccione otra cuenta de Google.";
}

}  // namespace brl
