#include "common/ui/FormasBaseBrl.h"

#include "common/ExceptionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {
constexpr const char* kMsgImplementar = "Este metodo se debe implementar en la forma descendiente.";
}

TbrlFormaCaptura::TbrlFormaCaptura(QWidget* AOwner) : QDialog(AOwner) {}

void TbrlFormaCaptura::ShowEdit(TbrlVisor*, TbrlDADataset*, bool, bool, bool) { MensajeError(this, kMsgMetodoDescendiente); }
void TbrlFormaCaptura::ShowAltaAutom(int, const std::string&) { MensajeError(this, kMsgMetodoDescendiente); }
void TbrlFormaCaptura::ShowAltaAutom(const std::string&, const std::string&) { MensajeError(this, kMsgMetodoDescendiente); }
bool TbrlFormaCaptura::AltaAutom(int, const std::string&) { return false; }
bool TbrlFormaCaptura::AltaAutom(const std::string&, const std::string&) { return false; }
bool TbrlFormaCaptura::ModificaDocto(QObject*) { throw TbrlException(kMsgImplementar, 0, "TbrlFormaCaptura", "ModificaDocto", ""); }
bool TbrlFormaCaptura::CancelaDocto(QObject*) { throw TbrlException(kMsgImplementar, 0, "TbrlFormaCaptura", "CancelaDocto", ""); }
bool TbrlFormaCaptura::CopiaDocto() { throw TbrlException(kMsgImplementar, 0, "TbrlFormaCaptura", "CopiaDocto", ""); }

bool TbrlFormaCaptura::EsTablaQuery(const std::vector<std::string>& SQL, const std::string& NomTabla) {
    for (std::size_t i = 0; i < SQL.size(); ++i) {
        const std::string l = os::ToUpperText(SQL[i]);
        if (l.find("FROM") == std::string::npos || l.find("IIF") != std::string::npos) continue;
        std::string linea = l;
        if (l == "FROM") linea = i + 1 < SQL.size() ? os::ToUpperText(SQL[i + 1]) : std::string();
        return linea.find(os::ToUpperText(NomTabla)) != std::string::npos;
    }
    return false;
}

TbrlFormaImpresion::TbrlFormaImpresion(QWidget* AOwner) : FOwner(AOwner) {}
int TbrlFormaImpresion::ShowReporte(TbrlVisor*, int) {
    MensajeError(FOwner.data(), kMsgMetodoDescendiente);
    return mrOk;
}

TbrlFormaProceso::TbrlFormaProceso(QWidget* AOwner) : QDialog(AOwner) {}
int TbrlFormaProceso::ShowProceso(TbrlVisor*) {
    MensajeError(this, kMsgMetodoDescendiente);
    return mrOk;
}
int TbrlFormaProceso::ShowProcesoId(int) {
    MensajeError(this, kMsgMetodoDescendiente);
    return mrOk;
}

TbrlFormaLocalizar::TbrlFormaLocalizar(QWidget* AOwner) : QDialog(AOwner) {}
int TbrlFormaLocalizar::Localizar(int&) {
    MensajeError(this, kMsgMetodoDescendiente);
    return mrOk;
}

}  // namespace brl
