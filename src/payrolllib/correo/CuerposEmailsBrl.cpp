#include "payrolllib/correo/CuerposEmailsBrl.h"

#include "common/ExceptionBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/RegistryBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {
const char* kLlave = "\\CuerposEmails";
}

void TbrlCuerposEmails::RevisaRegistry() const {
    if (!FRegistry) throw TbrlException("Error en TbrlCuerposEmails, No esta asignado el TbrlRegistry", 0, "");
}

void TbrlCuerposEmails::LeeCuerpo(const std::string& Clave, std::vector<std::string>& Memo) {
    RevisaRegistry();
    Memo.clear();
    if (!FRegistry->KeyExists(kLlave) || !FRegistry->OpenKey(kLlave, false)) return;
    FStream.clear();
    if (!FRegistry->ValueExists(Clave) || !FRegistry->ReadStream(Clave, FStream) || FStream.empty()) return;
    std::string bytes(FStream.begin(), FStream.end());
    Memo = LineasDeTexto(os::AnsiToUtf8(bytes));
}

void TbrlCuerposEmails::EscribeCuerpo(const std::string& Clave, const std::vector<std::string>& Memo) {
    RevisaRegistry();
    bool abierta = false;
    try {
        abierta = FRegistry->OpenKey(kLlave, true);
    } catch (const std::exception&) {
        abierta = false;
    }
    if (!abierta) throw TbrlException("Error en EscribeCuerpo de TbrlCuerposEmails", 0, "");
    std::string texto;
    for (const auto& l : Memo) texto += l + "\r\n";
    std::string bytes = os::Utf8ToAnsi(texto);
    FStream.assign(bytes.begin(), bytes.end());
    FRegistry->WriteStream(Clave, FStream, true);
}

}  // namespace brl
