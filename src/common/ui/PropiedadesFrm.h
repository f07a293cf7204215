#pragma once
// The properties window of an element: who created, changed, cancelled and e-mailed it,
// and when, with its identifying data.
#include <memory>
#include <string>

#include <QDialog>

class QLabel;
class QTabWidget;
class QPushButton;
class QWidget;

namespace brl {

class TbrlDADataset;
class TbrlDATransaction;

class TPropiedadesForm : public QDialog {
public:
    explicit TPropiedadesForm(QWidget* parent = nullptr);
    ~TPropiedadesForm() override;

    // Reads the element and lays the rows out; shows the window modally on a display.
    int ShowPropiedades(TbrlDADataset& DataSet, const std::string& Titulo, const std::string& NombreTabla,
                        const std::string& CampoNombre, const std::string& QryProps, const std::string& QryFormatos,
                        int Icono);
    // The part of ShowPropiedades that reads and lays out (no window shown).
    void Prepara(TbrlDADataset& DataSet, const std::string& Titulo, const std::string& NombreTabla,
                 const std::string& CampoNombre, const std::string& QryProps, const std::string& QryFormatos,
                 int Icono);

    // The label of that name (captions and data texts), or nullptr.
    QLabel* Etiqueta(const char* nombre) const;
    QTabWidget* pgctrlProps;
    QPushButton* btnAceptar;
    QWidget* tbsGeneral;
    QWidget* tbsEnvio;

    static std::string TextoOrigen(const std::string& codigo);
    static std::string FechaLarga(const class TDateTime& t);

private:
    std::unique_ptr<TbrlDATransaction> trnsProps;
    std::unique_ptr<TbrlDADataset> dtstProps;
};

}  // namespace brl
