#pragma once
// The attachments dialog: a list of files (ARCHIVO, PATH) in an in-memory table its
// caller owns and runs a transaction on; accepting commits it, cancelling rolls it back.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

namespace brl {
namespace memtable {
class MemTable;
}
namespace ui {
class MemTableModel;
}

class TAdjuntarArchivosEmailForm : public QDialog {
public:
    explicit TAdjuntarArchivosEmailForm(QWidget* AOwner);
    ~TAdjuntarArchivosEmailForm() override;

    // Not owned. Set it before showing; SetDataSource binds the grid to it.
    memtable::MemTable* FDtstArchivos = nullptr;
    void SetDataSource(memtable::MemTable* Tabla);

    void GeneraLeyenda(std::string& Texto) const;
    void AjustaLeyendaTotales();
    void ConcluyeDetalle(memtable::MemTable& Tabla);

    void btnAgregarClick();
    void btnEliminarClick();
    void actnAceptarExecute();
    void btnCancelarClick();

    // The file choice; by default the open-file dialog.
    std::function<std::vector<std::string>(QWidget*)> PideArchivos;

    QTableView* grdArchivosAdjuntos;
    QLabel* lblTotales;
    QPushButton* btnAgregar;
    QPushButton* btnEliminar;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

protected:
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    void Recarga();
    std::unique_ptr<ui::MemTableModel> FModelo;
    bool FIgnorarValidacionRenglon = false;
    bool FAceptado = false;
};

// Runs the dialog over the table in a transaction of its own; on cancel the table is as
// before. Texto gets the legend of the attachment box. Returns the modal result.
int EjecutaAdjuntarArchivos(QWidget* AOwner, memtable::MemTable& Tabla, std::string& Texto);
// How the dialog is shown: modally by default; tests drive it and answer its result.
using TMuestraAdjuntar = std::function<int(TAdjuntarArchivosEmailForm&)>;
void SetMuestraAdjuntar(TMuestraAdjuntar Muestra);

}  // namespace brl
