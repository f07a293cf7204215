#pragma once
// An error answer of the provider's APIs: {"error": {"code", "message", "errors": [...]}}.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brl {

struct TGDError {
    std::string domain;
    std::string reason;
    std::string lmessage;
    std::string locationType;
    std::string location;
};

class TGDErrorList {
public:
    void Add(std::unique_ptr<TGDError> AError) { FItems.push_back(std::move(AError)); }
    TGDError& Get(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TGDError>> FItems;
};

class TbrlGoogleError {
public:
    // Parses the text and reads its member "error"; raises std::exception when it cannot.
    void LoadFromJsonString(const std::string& JsonString);
    void LoadJsonObject(const nlohmann::json& JsonObj);

    const TGDErrorList& Errors() const { return FErrors; }
    int Code() const { return FCode; }
    const std::string& Message() const { return FMessage; }

private:
    TGDErrorList FErrors;
    int FCode = 0;
    std::string FMessage;
};

}  // namespace brl
