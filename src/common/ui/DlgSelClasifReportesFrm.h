#pragma once
// The dialog in which the user picks classifiers (and, when asked, one value of each)
// to narrow a report or a process. It edits the caller's in-memory table inside a
// transaction of that table, so that "Cancelar" undoes every change, and gives back a
// one-line legend of the choice.
#include <QDialog>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace brl {

namespace memtable {
class MemTable;
}
class TbrlDADatabase;

// The caller's table: CLASIFICADOR_ID integer, NOMBRE_CLASIFICADOR text,
// VALOR_CLASIF_ID integer, NOMBRE_VALOR text (a unique index on CLASIFICADOR_ID
// refuses a classifier chosen twice).
class TSelClasifReportesForm : public QDialog {
public:
    TSelClasifReportesForm(TbrlDADatabase& company, QWidget* owner = nullptr);
    ~TSelClasifReportesForm() override;

    memtable::MemTable* FDtstClasificadores = nullptr;
    std::string FTipoClasificador;
    int FNumNiveles = 1;
    bool FSolicitaValor = false;

    // Reads the classifiers of the type, shows the caller's rows and starts the table's
    // transaction.
    void Inicializa();
    static std::string GetNombreTipoClasificador(const std::string& tipo);
    std::string GeneraLeyenda() const;

    // Grid commands. A new row is refused at 3 rows, or at FNumNiveles without values.
    bool InsertaRenglon();
    void EliminaRenglon();
    // What the selectors put in the current row.
    void SetClasificador(const std::string& nombre);
    void SetValor(const std::string& valor);
    // Finishes the current row (leaving it, Aceptar): an empty new row goes away; a row
    // without its value or with a repeated classifier is refused with its message.
    bool ConcluyeDetalle();
    // The values offered for the current row's classifier.
    std::vector<std::string> ValoresOfrecidos() const;

    void actnAceptar();
    void reject() override;

    QLabel* lblGridClasificadores;
    QTableWidget* grdClasificadores;
    QComboBox* slctrClasificador;
    QComboBox* slctrValor;
    QPushButton *btnAceptar, *btnCancelar;
    QMenu* ppmClasificadores;
    QAction *mniInsertar, *mniEliminar;

private:
    struct Clasificador {
        int id;
        std::string nombre;
    };
    struct Renglon {
        int clasificadorId = -1;
        std::string clasificador;
        int valorId = -1;
        std::string valor;
        bool nuevo = true;       // not in the caller's table yet
        bool pendiente = false;  // changed since it was last written
    };
    void MuestraRenglones();
    void CargaValores(int clasificadorId);
    bool Posiciona(int renglon);
    int IdClasificador(const std::string& nombre) const;

    TbrlDADatabase& FCompany;
    std::vector<Clasificador> FClasificadores;
    std::vector<std::pair<int, std::string>> FValores;  // values of the current row's classifier
    std::vector<Renglon> FRenglones;
    int FActual = -1;
    bool FTransaccion = false;
    bool FCerrado = false;
};

// Runs the dialog: 1 accepted (the table's changes kept), 2 cancelled (undone).
// leyenda: the chosen values (or classifiers) joined by "; ".
int SeleccionaClasificadores(QWidget* owner, TbrlDADatabase& company, const std::string& tipoClasificador,
                             memtable::MemTable& tabla, std::string& leyenda, bool solicitaValor, int numNiveles);

}  // namespace brl
