#include "payrolllib/correo/DatosDoctoEmailBrl.h"

#include "common/MensajeCorreoBrl.h"
#include "common/UtilBrl.h"

namespace brl {

void TBrlDatosDoctoEmail::SetFolio(const std::string& Value) {
    FFolio = Value;
    FFolioSj = DesjustificaFolio(Value);
}

std::string TBrlDatosDoctoEmail::StrDefaultsFmtos() const {
    std::string s;
    for (std::size_t i = 0; i < FLstDefaultsFmtos.size(); ++i) s += (i ? "," : "") + FLstDefaultsFmtos[i];
    return s;
}

void TBrlDatosDoctoEmail::SetStrDefaultsFmtos(const std::string& Value) {
    FLstDefaultsFmtos.clear();
    if (Value.empty()) return;
    std::size_t inicio = 0;
    for (;;) {
        std::size_t coma = Value.find(',', inicio);
        FLstDefaultsFmtos.push_back(Value.substr(inicio, coma == std::string::npos ? std::string::npos : coma - inicio));
        if (coma == std::string::npos) break;
        inicio = coma + 1;
    }
}

std::string TBrlDatosDoctoEmail::DefaultFmtosTipo() const {
    if (ClaveTipoDoctoFmto.empty()) return "";
    for (const auto& l : FLstDefaultsFmtos) {
        auto igual = l.find('=');
        if (igual != std::string::npos && l.compare(0, igual, ClaveTipoDoctoFmto) == 0) return l.substr(igual + 1);
    }
    return "";
}

void TBrlDatosDoctoEmail::SetDefaultFmtosTipo(const std::string& Value) {
    if (ClaveTipoDoctoFmto.empty()) return;
    for (auto& l : FLstDefaultsFmtos) {
        auto igual = l.find('=');
        if (igual != std::string::npos && l.compare(0, igual, ClaveTipoDoctoFmto) == 0) {
            l = ClaveTipoDoctoFmto + "=" + Value;
            return;
        }
    }
    FLstDefaultsFmtos.push_back(ClaveTipoDoctoFmto + "=" + Value);
}

std::string TBrlDatosDoctoEmail::Email() const {
    std::string s;
    for (const auto& l : FListaEmails) s += l + "\r\n";
    return s;
}

void TBrlDatosDoctoEmail::SetEmail(const std::string& Value) { FListaEmails = LineasDeTexto(Value); }

}  // namespace brl
