#include "common/ui/GuardarTextoBrl.h"

#include <filesystem>
#include <fstream>

#include <QFileDialog>

#include "common/ExceptionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

TPideNombreArchivo DialogoGuardarArchivo(QWidget* parent, const std::string& titulo, const std::string& filtro) {
    return [=](const std::string& propuesta, const std::string& carpeta) -> std::optional<std::string> {
        QFileDialog dlg(parent, QString::fromStdString(titulo), QString::fromStdString(carpeta),
                        QString::fromStdString(filtro));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.selectFile(QString::fromStdString(propuesta));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
        return dlg.selectedFiles().front().toStdString();
    };
}

std::optional<std::string> GuardaTextoComo(QWidget* owner, const TPideNombreArchivo& pide,
                                           const std::function<void(std::string&, std::string&)>& propuesta,
                                           const std::string& texto) {
    for (;;) {
        std::string nombre, carpeta;
        propuesta(nombre, carpeta);
        auto elegido = pide(nombre, carpeta);
        if (!elegido) return std::nullopt;
        std::string archivo = *elegido;
        if (archivo.find(".txt") == std::string::npos) archivo += ".txt";
        if (std::filesystem::exists(archivo)) {
            if (PreguntaSiNo(owner, archivo + " ya existe.\r¿Desea reemplazarlo?", true) != mrYes) continue;
            {
                std::ifstream prueba(archivo);
                if (!prueba) throw TbrlException("No es posible encontrar el archivo.", 0, "");
            }
            std::filesystem::remove(archivo);
        }
        std::ofstream out(archivo, std::ios::binary);
        if (!out) throw TbrlException("Error al tratar de crear: " + archivo, 0, "");
        out << os::Utf8ToAnsi(texto);
        if (!out.flush()) throw TbrlException("Error al tratar de crear: " + archivo, 0, "");
        return archivo;
    }
}

}  // namespace brl
