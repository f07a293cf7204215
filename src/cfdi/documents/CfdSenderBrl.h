#pragma once
// Base of the special channels that send a finished CFDI's XML to a receiver.
#include <string>
#include <vector>

namespace brl {

class TbrlParametrosCaptura;

class TbrlCfdSender {
public:
    TbrlCfdSender() = default;
    virtual ~TbrlCfdSender() = default;
    TbrlCfdSender(const TbrlCfdSender&) = delete;
    TbrlCfdSender& operator=(const TbrlCfdSender&) = delete;

    // The sender's settings; the caller's.
    TbrlParametrosCaptura* Config() const { return FConfig; }
    void SetConfig(TbrlParametrosCaptura* Value) { FConfig = Value; }
    std::vector<std::string>& ListaXML() { return FListaXML; }

    // Sends the XML; false with a message for the user in DescError and the technical
    // text in TextoExcepcion. The base has no channel: it sends nothing and says so.
    virtual bool Envia(const std::string& XmlComprobante, std::string& DescError, std::string& TextoExcepcion);

private:
    TbrlParametrosCaptura* FConfig = nullptr;
    std::vector<std::string> FListaXML;
};

}  // namespace brl
