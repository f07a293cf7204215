#include "common/ui/CalculadoraFrm.h"

#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "common/UtilBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {
const QColor kNormal(235, 235, 235);

QFont Tahoma(int px) {
    QFont f("Tahoma");
    f.setPixelSize(px);
    return f;
}
}  // namespace

TPanelCalc::TPanelCalc(TCalculadoraForm* form, const QString& texto, const QString& comando, Grupo g,
                       QWidget* parent)
    : QLabel(texto, parent), Comando(comando), FGrupo(g), FForm(form) {
    setAlignment(Qt::AlignCenter);
    setFont(Tahoma(20));
    setAutoFillBackground(true);
    Pinta(false, false);
}

void TPanelCalc::Pinta(bool Presionado, bool Encima) {
    QColor c = kNormal;
    const QPalette sis = QApplication::palette();
    if (Presionado)
        c = FGrupo == gOperador ? sis.color(QPalette::Highlight).lighter(130) : sis.color(QPalette::Mid);
    else if (Encima)
        c = sis.color(QPalette::Light);
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

void TPanelCalc::mousePressEvent(QMouseEvent*) { Pinta(true, false); }
void TPanelCalc::mouseReleaseEvent(QMouseEvent*) {
    Pinta(false, true);
    ui::Protege(this, [&] { FForm->Comando(Comando); });
}
void TPanelCalc::enterEvent(QEnterEvent*) {
    Pinta(false, true);
    FForm->ResaltaOperacion();
}
void TPanelCalc::leaveEvent(QEvent*) {
    Pinta(false, false);
    FForm->ResaltaOperacion();
}

TCalculadoraForm::TCalculadoraForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Calculadora");
    setFixedSize(199, 294);
    setFont(Tahoma(11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    FCalculadora.FPrecision = FPrecision;

    auto* Shape1 = new QFrame(this);
    Shape1->setGeometry(0, 0, 199, 44);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setStyleSheet("QFrame { border: 1px solid gray; background: white; }");
    lblNumero = new QLabel("0", this);
    lblNumero->setGeometry(1, 4, 196, 36);
    lblNumero->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblNumero->setIndent(4);
    lblNumero->setFont(Tahoma(24));
    lblNumero->setStyleSheet("color: black; background: white;");
    lblNumero->setContextMenuPolicy(Qt::CustomContextMenu);
    ppmnNumero = new QMenu(this);
    try {
        edtImgList16 = std::make_unique<TbrlEdtImgLst16>();
    } catch (...) {
    }
    QAction* miCopiar = ppmnNumero->addAction("&Copiar");
    if (edtImgList16) miCopiar->setIcon(edtImgList16->Icon(2));
    ui::Conecta(miCopiar, &QAction::triggered, this, [this] { CopiaPantalla(); });
    ui::Conecta(lblNumero, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& p) { ppmnNumero->popup(lblNumero->mapToGlobal(p)); });

    auto* Panel11 = new QWidget(this);
    Panel11->setGeometry(0, 44, 199, 250);
    const struct {
        const char *nombre, *texto, *cmd;
        TPanelCalc::Grupo g;
    } tabla[5][4] = {
        {{"pnlCE", "CE", "CE", TPanelCalc::gBorrar}, {"pnlClear", "C", "C", TPanelCalc::gBorrar},
         {"pnlDelete", "Del", "Del", TPanelCalc::gBorrar}, {"pnlDiv", "÷", "/", TPanelCalc::gOperador}},
        {{"Panel7", "7", "7", TPanelCalc::gDigito}, {"Panel8", "8", "8", TPanelCalc::gDigito},
         {"Panel9", "9", "9", TPanelCalc::gDigito}, {"pnlMult", "×", "*", TPanelCalc::gOperador}},
        {{"Panel4", "4", "4", TPanelCalc::gDigito}, {"Panel5", "5", "5", TPanelCalc::gDigito},
         {"Panel6", "6", "6", TPanelCalc::gDigito}, {"pnlResta", "-", "-", TPanelCalc::gOperador}},
        {{"Panel1", "1", "1", TPanelCalc::gDigito}, {"Panel2", "2", "2", TPanelCalc::gDigito},
         {"Panel3", "3", "3", TPanelCalc::gDigito}, {"pnlSuma", "+", "+", TPanelCalc::gOperador}},
        {{"pnlSigno", "+/-", "+/-", TPanelCalc::gPunto}, {"Panel0", "0", "0", TPanelCalc::gDigito},
         {"pnlDecimal", ".", ".", TPanelCalc::gPunto}, {"pnlIgual", "=", "=", TPanelCalc::gOperador}},
    };
    for (int f = 0; f < 5; ++f)
        for (int c = 0; c < 4; ++c) {
            const auto& t = tabla[f][c];
            auto* p = new TPanelCalc(this, QString::fromUtf8(t.texto), t.cmd, t.g, Panel11);
            p->setObjectName(t.nombre);
            p->setGeometry(c * 50, f * 50, 50, 50);
            Paneles[t.cmd] = p;
        }
}

TCalculadoraForm::~TCalculadoraForm() = default;

int TCalculadoraForm::Digitos(const std::string& s) {
    int n = 0;
    for (char c : s)
        if (c >= '0' && c <= '9') ++n;
    return n;
}

double TCalculadoraForm::Numero() const {
    bool ok = false;
    const double v = QString::fromStdString(FStrNum).toDouble(&ok);
    return ok ? v : 0;
}

void TCalculadoraForm::Muestra() {
    if (FStrNum.empty() || FStrNum == "-") FStrNum = "0";
    lblNumero->setText(FCalculadora.FOperacion == opError ? "Error" : QString::fromStdString(SeparaMilesCalc(FStrNum)));
    // A long number gets a smaller font so that it fits the display.
    QFont f = Tahoma(24);
    while (f.pixelSize() > 10 && QFontMetrics(f).horizontalAdvance(lblNumero->text()) > lblNumero->width() - 14)
        f.setPixelSize(f.pixelSize() - 1);
    lblNumero->setFont(f);
    ResaltaOperacion();
}

void TCalculadoraForm::ResaltaOperacion() {
    const char* cmd = nullptr;
    switch (FCalculadora.FOperacion) {
        case opSuma: cmd = "+"; break;
        case opResta: cmd = "-"; break;
        case opMult: cmd = "*"; break;
        case opDiv: cmd = "/"; break;
        case opIgual: cmd = "="; break;
        default: break;
    }
    for (const char* c : {"+", "-", "*", "/", "="}) {
        TPanelCalc* p = Paneles[c];
        if (cmd && QString(c) == cmd) {
            QPalette pal = p->palette();
            pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Highlight));
            p->setPalette(pal);
        } else if (p != FPresionado && !p->underMouse()) {
            p->Pinta(false, false);
        }
    }
}

bool TCalculadoraForm::CargaValor(double Valor) {
    std::string t = TextoReal(Valor);
    bool ok = false;
    double v = QString::fromStdString(t).toDouble(&ok);
    if (!ok) v = 0, t = "0";
    if (v - kMaximoCalculadora > 1e-6) return false;
    v = FCalculadora.Redondea(v);
    FStrNum = TextoReal(v);
    FTieneNum = false;
    Muestra();
    return true;
}

void TCalculadoraForm::EligeOperacion(char Op) {
    switch (Op) {
        case '*': Operador(opMult); break;
        case '+': Operador(opSuma); break;
        case '-': Operador(opResta); break;
        case '/': Operador(opDiv); break;
        default: break;
    }
}

void TCalculadoraForm::Digito(char d) {
    if (FCalculadora.FOperacion == opError) return;
    if (FCalculadora.FOperacion == opIgual) {
        FCalculadora.FOperacion = opSinOperacion;
        FTieneNum = false;
    }
    if (!FTieneNum || FStrNum == "0")
        FStrNum = std::string(1, d);
    else if (Digitos(FStrNum) < FPrecision)
        FStrNum += d;
    FTieneNum = true;
    Muestra();
}

void TCalculadoraForm::Punto() {
    if (FCalculadora.FOperacion == opError) return;
    if (FCalculadora.FOperacion == opIgual) {
        FCalculadora.FOperacion = opSinOperacion;
        FTieneNum = false;
    }
    if (FStrNum.find('.') != std::string::npos && FTieneNum) return;
    if (!FTieneNum)
        FStrNum = "0.";
    else if (Digitos(FStrNum) < FPrecision)
        FStrNum += '.';
    FTieneNum = true;
    Muestra();
}

static bool EsAritmetica(TEnumOp op) { return op == opSuma || op == opResta || op == opMult || op == opDiv; }

void TCalculadoraForm::Operador(TEnumOp op) {
    if (FCalculadora.FOperacion == opError) return;
    if (EsAritmetica(FCalculadora.FOperacion) && FTieneNum) {
        Igual();
        if (FCalculadora.FOperacion == opError) return;
    }
    FCalculadora.FOperacion = op;
    FCalculadora.FNumOperacion = Numero();
    FTieneNum = false;
    Muestra();
}

void TCalculadoraForm::Igual() {
    TEnumOp& op = FCalculadora.FOperacion;
    if (op == opError) return;
    if (op == opIgual) {
        done(1);
        return;
    }
    if (FTieneNum && EsAritmetica(op)) {
        const double r = FCalculadora.GetResultado(Numero());
        FStrNum = op == opError ? "0" : TextoReal(r);
        if (op != opError) op = opIgual;
        FTieneNum = false;
    } else if (!EsAritmetica(op)) {
        op = opIgual;
    }
    Muestra();
}

void TCalculadoraForm::Signo() {
    if (FCalculadora.FOperacion == opError) return;
    if (!FStrNum.empty() && FStrNum[0] == '-')
        FStrNum.erase(0, 1);
    else
        FStrNum = "-" + FStrNum;
    if (EsAritmetica(FCalculadora.FOperacion) && !FTieneNum) FCalculadora.FNumOperacion = Numero();
    Muestra();
}

void TCalculadoraForm::Comando(const QString& Cmd) {
    if (Cmd.size() == 1 && Cmd[0].isDigit()) return Digito(Cmd[0].toLatin1());
    if (Cmd == ".") return Punto();
    if (Cmd == "+") return Operador(opSuma);
    if (Cmd == "-") return Operador(opResta);
    if (Cmd == "*") return Operador(opMult);
    if (Cmd == "/") return Operador(opDiv);
    if (Cmd == "=") return Igual();
    if (Cmd == "+/-") return Signo();
    if (Cmd == "CE") {
        if (FCalculadora.FOperacion == opError) FCalculadora.FOperacion = opSinOperacion;
        FStrNum = "0";
        FTieneNum = false;
        return Muestra();
    }
    if (Cmd == "C") {
        FCalculadora.FOperacion = opSinOperacion;
        FCalculadora.FNumOperacion = 0;
        FStrNum = "0";
        FTieneNum = false;
        return Muestra();
    }
    if (Cmd == "Del") {
        if (FCalculadora.FOperacion == opError) {
            FCalculadora.FOperacion = opSinOperacion;
            FStrNum = "0";
            FTieneNum = false;
        } else if (FTieneNum) {
            FStrNum.pop_back();
            if (FStrNum.empty() || FStrNum == "-") FStrNum = "0";
        }
        return Muestra();
    }
    if (Cmd == "Esc") reject();
}

QString TCalculadoraForm::ComandoDeTecla(QKeyEvent* e) const {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return "=";
        case Qt::Key_F9: return "+/-";
        case Qt::Key_Delete: return "CE";
        case Qt::Key_Backspace: return "Del";
        case Qt::Key_Escape: return "Esc";
        default: break;
    }
    const QString t = e->text();
    if (t.size() == 1 && (t[0].isDigit() || QString(".+-*/=").contains(t[0]))) return t;
    if (t == "c" || t == "C") return "C";
    return {};
}

void TCalculadoraForm::keyPressEvent(QKeyEvent* e) {
    const QString cmd = ComandoDeTecla(e);
    if (cmd.isEmpty()) return QDialog::keyPressEvent(e);
    if (cmd == "Esc") return reject();
    auto it = Paneles.find(cmd);
    if (it != Paneles.end()) {
        FPresionado = it->second;
        FPresionado->Pinta(true, false);
    }
    if (cmd != "=" || (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)) ui::Protege(this, [&] { Comando(cmd); });
}

void TCalculadoraForm::keyReleaseEvent(QKeyEvent* e) {
    const QString cmd = ComandoDeTecla(e);
    if (FPresionado) {
        FPresionado->Pinta(false, false);
        FPresionado = nullptr;
    }
    // Enter acts at key up.
    if (cmd == "=" && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) ui::Protege(this, [&] { Comando("="); });
    ResaltaOperacion();
    QDialog::keyReleaseEvent(e);
}

void TCalculadoraForm::CopiaPantalla() { QApplication::clipboard()->setText(lblNumero->text()); }

int MuestraCalculadora(QWidget* AOwner, char Operacion, double& Valor) {
    TCalculadoraForm f(AOwner);
    if (!f.CargaValor(Valor)) {
        MensajeError(AOwner,
                     "La calculadora no permite una cantidad mayor a 12 dígitos.\rModifique la cantidad para continuar.");
        return 0;
    }
    if (Operacion) f.EligeOperacion(Operacion);
    const int r = f.exec();
    if (r == 1) Valor = f.Numero();
    return r;
}

bool EjecutaPrograma(const std::string& Programa, const std::vector<std::string>& Argumentos,
                     const std::string& Carpeta, int, int Flags) {
    QStringList args;
    for (const auto& a : Argumentos) args << QString::fromStdString(a);
    if (Flags & 1) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(Carpeta));
        p.start(QString::fromStdString(Programa), args);
        if (!p.waitForStarted()) return false;
        p.waitForFinished(-1);
        return true;
    }
    return QProcess::startDetached(QString::fromStdString(Programa), args, QString::fromStdString(Carpeta));
}

void AbreCalculadoraWindows() {
    QString ruta;
    for (const char* n : {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk", "mate-calc", "xcalc"}) {
        ruta = QStandardPaths::findExecutable(n);
        if (!ruta.isEmpty()) break;
    }
    if (ruta.isEmpty() || ruta.size() > 260) {
        MensajeError(nullptr,
                     "No es posible encontrar la calculadora estándar de Windows.\rVerifique que el archivo "
                     "\"Calc.exe\" exista o se encuentre disponible en la ruta de acceso a los archivos.");
        return;
    }
    const std::string carpeta = QFileInfo(ruta).absolutePath().toStdString();
    if (!EjecutaPrograma(ruta.toStdString(), {}, carpeta, 11, 0))
        MensajeError(nullptr,
                     "No es posible abrir la calculadora estándar de Windows.\rVerifique que el archivo \"Calc.exe\" "
                     "no se encuentre dañado y que éste sea el correcto.");
}

}  // namespace brl
