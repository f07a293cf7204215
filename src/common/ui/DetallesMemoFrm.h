#pragma once
// The technical-details window of the message boxes, with its save to a text file.
#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "common/ui/GuardarTextoBrl.h"

class QPlainTextEdit;
class QPushButton;

namespace brl {


class TDetallesMemoForm : public QDialog {
public:
    explicit TDetallesMemoForm(QWidget* parent);

    QPlainTextEdit* mmTexto;
    QPushButton* btnAceptar;
    QPushButton* btnGuardar;

    // Saves the text following the remembered name and the overwrite question; the
    // window stays open. The dialog that asks the name can be replaced (tests).
    void Guardar();
    TPideNombreArchivo PideNombre;
    bool VengoDeGuardar() const { return FVengoDeGuardar; }
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    bool FVengoDeGuardar = false;
};

// Builds the window as MuestraDetallesMemo shows it (not shown).
TDetallesMemoForm* CreaDetallesMemo(QWidget* AOwner, const std::string& Titulo, const std::string& Texto, int Alto,
                                    int Ancho, bool MostrarGuardar);

}  // namespace brl
