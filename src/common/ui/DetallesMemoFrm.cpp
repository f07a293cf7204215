#include "common/ui/DetallesMemoFrm.h"

#include <filesystem>
#include <memory>

#include <QPlainTextEdit>
#include <QPushButton>

#include "common/DADatabaseBrl.h"
#include "common/XmlRegistryBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/HelpBrl.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string ClaveDetalle() { return "\\Software\\Brelanto\\" + NombreSistema() + "\\DetalleRechazos"; }

}  // namespace

TDetallesMemoForm::TDetallesMemoForm(QWidget* parent) : QDialog(parent) {
    setObjectName("DetallesMemoForm");
    setWindowTitle("Detalles técnicos");
    resize(469, 115);
    mmTexto = new QPlainTextEdit(this);
    mmTexto->setObjectName("mmTexto");
    mmTexto->setReadOnly(true);
    btnAceptar = new QPushButton("&Aceptar", this);
    btnAceptar->setObjectName("btnAceptar");
    btnGuardar = new QPushButton("&Guardar...", this);
    btnGuardar->setObjectName("btnGuardar");
    AsignaContextosAyuda({{btnAceptar, 1001}, {mmTexto, 1000}});
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { done(1); });
    ui::Conecta(btnGuardar, &QPushButton::clicked, this, [this] { Guardar(); });
    PideNombre = DialogoGuardarArchivo(this, "Guardar en archivo", "txt (*.TXT)");
}

void TDetallesMemoForm::Guardar() {
    auto propuesta = [](std::string& nombre, std::string& carpeta) {
        nombre = "Rechazos";
        carpeta.clear();
        try {
            TxmlRegistry reg;
            reg.SetRootKey(kHKeyCurrentUser);
            if (reg.OpenKey(ClaveDetalle(), false) && reg.ValueExists("FileName")) {
                const std::string f = reg.ReadString("FileName");
                const auto sep = f.find_last_of("\\/");
                const std::string base = sep == std::string::npos ? f : f.substr(sep + 1);
                carpeta = sep == std::string::npos ? "" : f.substr(0, sep + 1);
                nombre = std::filesystem::path(base).stem().string();
            }
        } catch (const std::exception&) {
            nombre = "Rechazos";
            carpeta.clear();
        }
    };
    auto archivo = GuardaTextoComo(this, PideNombre, propuesta, mmTexto->toPlainText().toStdString() + "\r\n");
    if (!archivo) return;
    FFileName = *archivo;
    try {
        TxmlRegistry reg;
        reg.SetRootKey(kHKeyCurrentUser);
        reg.SetAccess(kKeyAllAccess);
        if (reg.OpenKey(ClaveDetalle(), true)) reg.WriteString("FileName", FFileName);
    } catch (const std::exception&) {
        // the remembered name only serves the next save
    }
    FVengoDeGuardar = true;
}

TDetallesMemoForm* CreaDetallesMemo(QWidget* AOwner, const std::string& Titulo, const std::string& Texto, int Alto,
                                    int Ancho, bool MostrarGuardar) {
    auto* f = new TDetallesMemoForm(AOwner);
    f->setWindowTitle(Q(Titulo.empty() ? "Detalles técnicos" : Titulo));
    const int w = Ancho > 0 ? Ancho : 469, h = Alto > 0 ? Alto : 115;
    f->resize(w, h);
    // Design coordinates, anchored at the lower right.
    const int top = h - 33;
    const int dx = w - 469;
    f->btnGuardar->setVisible(MostrarGuardar);
    f->btnGuardar->setGeometry(387 + dx, top, 75, 25);
    f->btnAceptar->setGeometry((MostrarGuardar ? 307 : 387) + dx, top, 75, 25);
    f->mmTexto->setGeometry(8, 8, w - 16, top - 16);
    f->mmTexto->setPlainText(Q(Texto));
    f->mmTexto->setLineWrapMode(DetallesPendientes().WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    f->mmTexto->setHorizontalScrollBarPolicy(DetallesPendientes().AmbasBarras ? Qt::ScrollBarAsNeeded
                                                                               : Qt::ScrollBarAlwaysOff);
    f->mmTexto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return f;
}

void MuestraDetallesMemo(QObject* AOwner, const std::string& Titulo, const std::string& Texto, int Alto, int Ancho,
                         bool MostrarGuardar) {
    if (!ui::HayPantalla()) return;
    std::unique_ptr<TDetallesMemoForm> f(
        CreaDetallesMemo(qobject_cast<QWidget*>(AOwner), Titulo, Texto, Alto, Ancho, MostrarGuardar));
    f->exec();
}

}  // namespace brl
