#pragma once
// The provider's person record (people API): id, kind, display name, gender and addresses.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brl {

struct TGPEmail {
    std::string value;
    std::string emailType;
};

class TGPEmailList {
public:
    void Add(std::unique_ptr<TGPEmail> AEmail) { FItems.push_back(std::move(AEmail)); }
    TGPEmail& Get(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::unique_ptr<TGPEmail>> FItems;
};

class TbrlGPPerson {
public:
    TbrlGPPerson() = default;
    // Raise TbrlException for a text that is not a JSON object or lacks "id".
    explicit TbrlGPPerson(const std::string& jsonString);
    explicit TbrlGPPerson(const nlohmann::json& JsonEntity);

    void LoadFromJsonString(const std::string& JsonString);
    // WriteableOnly: an empty object; otherwise the non-empty members and the addresses.
    std::string GetJsonString(bool WriteableOnly) const;

    const std::string& Kind() const { return FKind; }
    const std::string& DisplayName() const { return FDisplayName; }
    const std::string& Id() const { return FId; }
    const std::string& Gender() const { return FGender; }
    const TGPEmailList& Emails() const { return FEmails; }

private:
    void Load(const nlohmann::json& j);

    std::string FKind;
    std::string FDisplayName;
    std::string FId;
    std::string FGender;
    TGPEmailList FEmails;
};

}  // namespace brl
