/*
 * Converts a person record between the provider's JSON and the fields of TbrlGPPerson. Text and
 * parsed JSON both end in Load, which does the checking, so they fail in the same way.
 */
#include "common/BrlGPPerson.h"

#include "common/ExceptionBrl.h"

#include <nlohmann/json.hpp>

namespace brl {

namespace {

// Values that are not strings are kept as their JSON text, so 7 becomes "7". The member must
// exist, as at() raises otherwise.
std::string Texto(const nlohmann::json& j, const char* nombre) {
    const auto& v = j.at(nombre);
    return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

TbrlGPPerson::TbrlGPPerson(const std::string& jsonString) { LoadFromJsonString(jsonString); }

TbrlGPPerson::TbrlGPPerson(const nlohmann::json& JsonEntity) { Load(JsonEntity); }

void TbrlGPPerson::LoadFromJsonString(const std::string& JsonString) {
    // With exceptions off, malformed text gives a discarded value, which is not an object; Load
    // then raises TbrlException instead of the parser's own error.
    nlohmann::json j = nlohmann::json::parse(JsonString, nullptr, false);
    Load(j);
}

void TbrlGPPerson::Load(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("id"))
        throw TbrlException("Error en TbrlGPPerson: La respuesta no contiene los datos de una persona.", 400,
                            "TbrlGPPerson", "LoadFromJsonString", j.is_discarded() ? std::string() : j.dump());
    FId = Texto(j, "id");
    // Members other than "id" are optional, and an absent one leaves its field as it was.
    if (j.contains("displayName")) FDisplayName = Texto(j, "displayName");
    if (j.contains("kind")) FKind = Texto(j, "kind");
    if (j.contains("gender")) FGender = Texto(j, "gender");
    // The contains test must come first: on a const value, operator[] with a missing key is
    // undefined.
    if (j.contains("emails") && j["emails"].is_array()) {
        for (const auto& e : j["emails"]) {
            // An entry without "value" or "type" is still added, with empty texts in their place.
            auto email = std::make_unique<TGPEmail>();
            if (e.is_object() && e.contains("value")) email->value = Texto(e, "value");
            if (e.is_object() && e.contains("type")) email->emailType = Texto(e, "type");
            FEmails.Add(std::move(email));
        }
    }
}

std::string TbrlGPPerson::GetJsonString(bool WriteableOnly) const {
    // The ordered type writes members in the order they are inserted; the plain one would sort
    // them by name.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (!WriteableOnly) {
        if (!FId.empty()) j["id"] = FId;
        if (!FKind.empty()) j["kind"] = FKind;
        if (!FDisplayName.empty()) j["displayName"] = FDisplayName;
        if (!FGender.empty()) j["gender"] = FGender;
        if (FEmails.Count() > 0) {
            nlohmann::ordered_json lista = nlohmann::ordered_json::array();
            for (int i = 0; i < FEmails.Count(); ++i)
                lista.push_back({{"value", FEmails.Get(i).value}, {"type", FEmails.Get(i).emailType}});
            j["emails"] = lista;
        }
    }
    return j.dump();
}

}  // namespace brl
