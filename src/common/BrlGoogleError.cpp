/*
 * Reads a Google error answer into a code, a message and a list of details. Only the outer shape
 * is compulsory; details that are absent become empty texts.
 */
#include "common/BrlGoogleError.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace brl {

namespace {
// An absent member gives an empty text, and a value that is not a string gives its JSON text.
std::string Texto(const nlohmann::json& j, const char* nombre) {
    if (!j.contains(nombre)) return std::string();
    const auto& v = j.at(nombre);
    return v.is_string() ? v.get<std::string>() : v.dump();
}
}  // namespace

void TbrlGoogleError::LoadFromJsonString(const std::string& JsonString) {
    nlohmann::json j = nlohmann::json::parse(JsonString);  // raises on malformed text
    if (!j.is_object() || !j.contains("error") || !j["error"].is_object())
        throw std::runtime_error("the text has no member \"error\" holding an object");
    LoadJsonObject(j["error"]);
}

void TbrlGoogleError::LoadJsonObject(const nlohmann::json& JsonObj) {
    // One object may read several answers, so details of the previous one are dropped first.
    FErrors.Clear();
    // A code sent as text, such as "403", counts as 0.
    FCode = JsonObj.contains("code") && JsonObj["code"].is_number_integer() ? JsonObj["code"].get<int>() : 0;
    FMessage = Texto(JsonObj, "message");
    if (JsonObj.contains("errors") && JsonObj["errors"].is_array()) {
        for (const auto& e : JsonObj["errors"]) {
            // Entries that are not objects have no members to read and are passed over.
            if (!e.is_object()) continue;
            auto d = std::make_unique<TGDError>();
            d->domain = Texto(e, "domain");
            d->reason = Texto(e, "reason");
            d->lmessage = Texto(e, "message");
            d->locationType = Texto(e, "locationType");
            d->location = Texto(e, "location");
            FErrors.Add(std::move(d));
        }
    }
}

}  // namespace brl
