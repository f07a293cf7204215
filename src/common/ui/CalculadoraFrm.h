#pragma once
// The calculator window: a display, twenty panels and the keyboard; "=" twice (or after
// a result) accepts the number shown.
#include <map>
#include <memory>
#include <string>

#include <QDialog>
#include <QLabel>

#include "common/ui/CalculadoraBrl.h"

class QMenu;

namespace brl {

class TCalculadoraForm;
class TbrlEdtImgLst16;

// One key panel of the calculator.
class TPanelCalc : public QLabel {
public:
    enum Grupo { gDigito, gOperador, gPunto, gBorrar };
    TPanelCalc(TCalculadoraForm* form, const QString& texto, const QString& comando, Grupo g, QWidget* parent);
    QString Comando;
    Grupo FGrupo;
    void Pinta(bool Presionado, bool Encima);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    TCalculadoraForm* FForm;
};

class TCalculadoraForm : public QDialog {
public:
    explicit TCalculadoraForm(QWidget* owner = nullptr);
    ~TCalculadoraForm() override;

    // Loads a value; false (nothing shown) when it has more than 12 integer digits.
    bool CargaValor(double Valor);
    // Chooses an operation: "*", "+", "-" or "/"; the number shown is the first operand.
    void EligeOperacion(char Op);
    // One command: "0".."9", ".", "+", "-", "*", "/", "=", "+/-", "CE", "C", "Del", "Esc".
    void Comando(const QString& Cmd);
    double Numero() const;
    QString Pantalla() const { return lblNumero->text(); }
    TbrlCalculadora& Calculadora() { return FCalculadora; }
    const std::string& StrNum() const { return FStrNum; }
    bool TieneNum() const { return FTieneNum; }
    void CopiaPantalla();
    // The panel drawn as the pending operation.
    void ResaltaOperacion();

    QLabel* lblNumero;
    std::map<QString, TPanelCalc*> Paneles;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void Digito(char d);
    void Punto();
    void Operador(TEnumOp op);
    void Igual();
    void Signo();
    void Muestra();
    static int Digitos(const std::string& s);
    QString ComandoDeTecla(QKeyEvent* e) const;

    TbrlCalculadora FCalculadora;
    std::string FStrNum = "0";
    bool FTieneNum = false;
    int FPrecision = 12;
    QMenu* ppmnNumero;
    std::unique_ptr<TbrlEdtImgLst16> edtImgList16;
    TPanelCalc* FPresionado = nullptr;
};

// Shows the calculator with the value (and an operation: '*', '+', '-', '/' or 0);
// on 1 the value becomes the number shown. 0 without showing it when the value has
// more than 12 integer digits.
int MuestraCalculadora(QWidget* AOwner, char Operacion, double& Valor);

// Starts the desktop's calculator program (or says that there is none).
void AbreCalculadoraWindows();
// Starts a program (an argument vector, no shell) in a folder; with bit 0 of Flags it
// waits for it to end. Whether it started.
bool EjecutaPrograma(const std::string& Programa, const std::vector<std::string>& Argumentos,
                     const std::string& Carpeta, int Mostrar, int Flags);

}  // namespace brl
