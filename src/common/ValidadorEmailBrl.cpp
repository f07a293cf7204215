/*
 * Checks the syntax of a mail address with a state machine that reads UTF-16 units one at a time.
 * States 0 to 5 cover the part before the @, bare or in quotes, and 6 to 8 the domain. A character
 * without a transition ends the run with a message naming the section and the character; when the
 * text runs out, the final state and the count of domain labels decide.
 */
#include "common/ValidadorEmailBrl.h"

#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kFormato = "La dirección no cumple con el formato nombre@dominio.";

// Local-part characters: ! # $ % & ' * + - 0-9 = ? A-Z ^ _ ` a-z { | } ~ and 128..255.
bool EnConjuntoA(char16_t c) {
    if (c >= 128 && c <= 255) return true;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
        case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
            return true;
        default:
            return false;
    }
}

// Domain labels take ASCII only, so ñ passes in the name but is rejected after the @.
bool LetraODigito(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool TbrlValidadorEmail::ValidarEmail(const std::string& AEmail, std::string& DescError) {
    DescError.clear();
    const std::u16string s = os::Utf8ToUtf16(AEmail);
    // 0 start, 1 bare text, 2 inside quotes, 3 after a backslash, 4 after the closing quote, 5
    // after a dot, 6 start of a domain label, 7 label ending in a letter or digit, 8 label ending
    // in a hyphen.
    int estado = 0;
    int etiquetas = 0;
    std::string seccion = "nombre";
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // Stays -1 unless a case accepts the character, so units above 255 fail in every state.
        int siguiente = -1;
        if (c <= 255) {
            switch (estado) {
                case 0:
                    if (EnConjuntoA(c)) siguiente = 1;
                    else if (c == '"') siguiente = 2;
                    break;
                case 1:
                    if (c == '@') siguiente = 6;
                    else if (c == '.') siguiente = 5;
                    else if (EnConjuntoA(c)) siguiente = 1;
                    break;
                case 2:
                    if (c == '\\') siguiente = 3;
                    else if (c == '"') siguiente = 4;
                    else if (c != 13) siguiente = 2;
                    break;
                case 3:
                    // The character after a backslash is taken literally, so an escaped quote does
                    // not close the string.
                    siguiente = 2;
                    break;
                case 4:
                    if (c == '@') siguiente = 6;
                    else if (c == '.') siguiente = 5;
                    break;
                case 5:
                    if (EnConjuntoA(c)) siguiente = 1;
                    else if (c == '"') siguiente = 2;
                    break;
                case 6:
                    seccion = "dominio";
                    if (LetraODigito(c)) {
                        siguiente = 7;
                        if (etiquetas == 0) etiquetas = 1;
                    }
                    break;
                case 7:
                    if (c == '.') {
                        siguiente = 6;
                        ++etiquetas;
                    } else if (c == '-') {
                        siguiente = 8;
                    } else if (LetraODigito(c)) {
                        siguiente = 7;
                    }
                    break;
                case 8:
                    if (LetraODigito(c)) siguiente = 7;
                    else if (c == '-') siguiente = 8;
                    break;
            }
        } else if (estado == 6) {
            // The switch is skipped for units above 255, so the section must change here too.
            seccion = "dominio";
        }
        if (siguiente < 0) {
            std::u16string car(1, c);
            // Joins a surrogate pair so that the message shows the whole character, not half of
            // it.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                car += s[i + 1];
            std::string caracter = c == '&' ? std::string("&&") : os::Utf16ToUtf8(car);
            DescError = "Se encontró un caracter inválido dentro de la sección del " + seccion + ".\r" +
                        "Caracter inválido: " + caracter;
            return false;
        }
        estado = siguiente;
    }
    if (estado == 7 && etiquetas >= 2) return true;
    if (etiquetas == 1)
        DescError = "La sección del dominio debe contener al menos dos subdominios separados por un punto.\r"
                    "Ejemplo: nombre@dominio.com";
    else
        DescError = kFormato;
    return false;
}

}  // namespace brl
