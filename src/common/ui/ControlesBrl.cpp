#include "common/ui/ControlesBrl.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "common/ExceptionBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/ButtonBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "platform/db/Query.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

// Base dialog

TDlgTemplateForm::TDlgTemplateForm(QWidget* owner) : QDialog(owner) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    entrtbDlg = new TbrlEnterAsTab(this);
    btnAceptar = new TbrlButton("&Aceptar", this);
    btnAceptar->HelpContext = 1001;
    btnAceptar->setDefault(true);
    btnCancelar = new TbrlButton("Cancelar", this);
    btnCancelar->HelpContext = 1002;
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { done(1); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(2); });
    AsignaPopupMenus(this);
}

void TDlgTemplateForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
    for (QFrame* f : findChildren<QFrame*>())
        if (f->inherits("QFrame") && !qobject_cast<QLabel*>(f) && f->metaObject() == &QFrame::staticMetaObject)
            f->setFocusPolicy(Qt::NoFocus);
}

// Panel

TbrlPanel::TbrlPanel(QWidget* parent) : QFrame(parent) {
    const QPalette p = QApplication::palette();
    FTopColor = p.color(QPalette::Light);
    FBottomColor = p.color(QPalette::Dark);
    BtnInnerColor = p.color(QPalette::Highlight);
    BtnOuterColor = Qt::black;
    FTopCol = FTopColor;
    FBotCol = FBottomColor;
    FTimer = new QTimer(this);
    FTimer->setInterval(200);
    ui::Conecta(FTimer, &QTimer::timeout, this, [this] { VerificaRaton(QCursor::pos()); });
}

void TbrlPanel::SetBevelInnerColor(const QColor& c) {
    FTopColor = c;
    update();
}
void TbrlPanel::SetBevelOuterColor(const QColor& c) {
    FBottomColor = c;
    update();
}

void TbrlPanel::SetIsButton(bool v) {
    if (v && !FIsButton) {
        FTopCol = FTopColor;
        FBotCol = FBottomColor;
    }
    FIsButton = v;
    Look(0);
    if (v)
        FTimer->start();
    else
        FTimer->stop();
}

void TbrlPanel::Look(int l) {
    switch (l) {
        case 1: FTopColor = BtnInnerColor, FBottomColor = BtnOuterColor; break;
        case 2: FTopColor = BtnOuterColor, FBottomColor = BtnInnerColor; break;
        default: FTopColor = FTopCol, FBottomColor = FBotCol; break;
    }
    FIsPressed = l == 2;
    FIsOver = l == 1;
    update();
}

void TbrlPanel::VerificaRaton(const QPoint& Global) {
    if (!FIsButton) return;
    const bool dentro = rect().contains(mapFromGlobal(Global));
    if (dentro && !FIsOver && !FIsPressed)
        Look(1);
    else if (!dentro && (FIsOver || FIsPressed))
        Look(0);
}

void TbrlPanel::mouseReleaseEvent(QMouseEvent* e) {
    if (!FIsButton) return QFrame::mouseReleaseEvent(e);
    if (FIsPressed) return Look(1);
    FTimer->stop();
    Look(2);
    if (OnBtnClick) ui::Protege(this, [&] { OnBtnClick(); });
    FTimer->start();
}

void TbrlPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    auto marco = [&](Bevel b) {
        if (b == bvNone) return;
        const QColor claro = b == bvLowered ? FBottomColor : FTopColor;
        const QColor oscuro = b == bvLowered ? FTopColor : FBottomColor;
        for (int i = 0; i < BevelWidth; ++i) {
            p.setPen(claro);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(oscuro);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            r.adjust(1, 1, -1, -1);
        }
    };
    marco(BevelOuter);
    r.adjust(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
    marco(BevelInner);
    p.fillRect(r, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    const int alto = fontMetrics().boundingRect('W').height();
    QRect t = r;
    t.setTop(r.top() + (r.height() - alto) / 2);
    t.setHeight(alto);
    p.drawText(t, Alignment | Qt::AlignVCenter | Qt::TextExpandTabs, Caption);
}

// Spin edit

namespace {
bool EsEntero(const QString& t, int* v = nullptr) {
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    if (v) *v = n;
    return ok;
}

void Escribe(TbrlFieldLink& l, const QString& t) {
    db::Field* f = l.Campo();
    if (!f || !l.Editando()) return;
    l.Escribe(t.toStdString());
}
}  // namespace

TbrlDBSpinEdit::TbrlDBSpinEdit(QWidget* parent) : QSpinBox(parent) {
    PopupMenuCtx = false;
    SetLimites(0, 0);
    ui::Conecta(this, &QSpinBox::valueChanged, this, [this] {
        if (!FCargando) TrasEdicion();
    });
}

void TbrlDBSpinEdit::SetLimites(int Min, int Max) {
    FMin = Min;
    FMax = Max;
    if (Min == 0 && Max == 0)
        setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    else
        setRange(Min, Max);
}

void TbrlDBSpinEdit::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    Reset();
}

void TbrlDBSpinEdit::Reset() {
    FCargando = true;
    int v = 0;
    EsEntero(QString::fromStdString(FLink.Texto()), &v);
    setValue(v);
    lineEdit()->setText(QString::fromStdString(FLink.Texto()));
    lineEdit()->setCursorPosition(0);
    FCargando = false;
}

void TbrlDBSpinEdit::TrasEdicion() {
    if (!FLink.Bounded()) return;
    if (FLink.Editando())
        Escribe(FLink, lineEdit()->text());
    else
        Reset();
}

void TbrlDBSpinEdit::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste)) return void(ui::Protege(this, [&] { Pegar(); }));
    if (e->matches(QKeySequence::Cut)) return void(ui::Protege(this, [&] { Cortar(); }));
    if (e->matches(QKeySequence::Undo)) return void(ui::Protege(this, [&] { Deshacer(); }));
    const QString t = e->text();
    if (t == "+" || t == "-" || t == ".") return BeepBrl();
    int v = 0;
    const bool entero = EsEntero(lineEdit()->text(), &v);
    if (e->key() == Qt::Key_Up && (!entero || (FMax != 0 && v >= FMax))) return;
    if (e->key() == Qt::Key_Down && (!entero || (FMin != 0 && v <= FMin))) return;
    if (isReadOnly() && !t.isEmpty()) return;
    QSpinBox::keyPressEvent(e);
}

void TbrlDBSpinEdit::Pegar() {
    if (isReadOnly()) return;
    const QString antes = lineEdit()->text();
    lineEdit()->paste();
    if (!FLink.Bounded() || FLink.Editando()) {
        int v = 0;
        bool ok = EsEntero(lineEdit()->text(), &v);
        if (ok && (FMax > 0 || FMin > 0) && FMax != FMin) ok = v >= FMin && v <= FMax;
        if (!ok) {
            lineEdit()->setText(antes);
            return;
        }
    }
    TrasEdicion();
}

void TbrlDBSpinEdit::Cortar() {
    if (isReadOnly()) return;
    lineEdit()->cut();
    TrasEdicion();
}

void TbrlDBSpinEdit::Deshacer() {
    if (isReadOnly()) return;
    lineEdit()->undo();
    TrasEdicion();
}

void TbrlDBSpinEdit::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlDBSpinEdit::changeEvent(QEvent* e) {
    QSpinBox::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

// Folio edit

TbrlDBEditFolio::TbrlDBEditFolio(QWidget* parent) : QLineEdit(parent) {
    PopupMenuCtx = false;
    setMaxLength(9);
}

std::string TbrlDBEditFolio::ValorJust() const { return JustificaFolio(text().toStdString(), false); }

bool TbrlDBEditFolio::AceptaCaracter(QChar c) const {
    const bool letra = c >= 'A' && c <= 'Z';
    const bool digito = c >= '0' && c <= '9';
    if (!letra && !digito) return false;
    if (letra && !AceptaSerie) return false;
    const QString t = text();
    const int n = static_cast<int>(t.size());
    const bool todo = n > 0 && selectedText().size() == n;
    if (n == 0 || todo) return c != '0';
    const int P = cursorPosition();
    auto esLetra = [&](int i) { return i < n && t[i] >= 'A' && t[i] <= 'Z'; };
    if (n == 1) {
        if (esLetra(0)) {
            if (!letra && P == 0) return false;
            if (c == '0' && P == 1) return false;
        } else {
            if (!digito && P == 1) return false;
        }
        return true;
    }
    if (!esLetra(0)) return digito;
    if (!esLetra(1)) {  // a letter then a digit
        if (digito && P == 0) return false;
        if (letra && P > 1) return false;
        if (c == '0' && P == 1) return false;
        return true;
    }
    if (n == 2) {  // two letters
        if (digito && P < 2) return false;
        if (c == '0' && P == 2) return false;
        return true;
    }
    // three or more characters, the second a letter
    int serie = 0;
    while (serie < 3 && esLetra(serie)) ++serie;
    if (letra) return !(esLetra(2) || P > 2);
    for (int i = P; i < 3; ++i)
        if (esLetra(i)) return false;
    if (c == '0' && P == serie) return false;
    return true;
}

void TbrlDBEditFolio::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        EsCtrlEdicion = ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_V || e->key() == Qt::Key_X ||
                                 e->key() == Qt::Key_Z);
        if (e->matches(QKeySequence::Paste)) return Pegar();
        if (e->matches(QKeySequence::Cut)) return Cortar();
        if (e->matches(QKeySequence::Undo)) return Deshacer();
        const QString t = e->text();
        const bool imprimible = !t.isEmpty() && t[0].isPrint() && !ctrl;
        if (isReadOnly() && (imprimible || e->key() == Qt::Key_Backspace)) return;
        if (!imprimible || EsCtrlEdicion) return QLineEdit::keyPressEvent(e);
        const QChar c = t[0].toUpper();
        if (!AceptaCaracter(c)) return BeepBrl();
        QKeyEvent m(e->type(), e->key(), e->modifiers(), QString(c));
        QLineEdit::keyPressEvent(&m);
        TrasEdicion();
    });
}

void TbrlDBEditFolio::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    Reset();
}

void TbrlDBEditFolio::Reset() {
    setText(QString::fromStdString(DesjustificaFolio(FLink.Texto())));
    setCursorPosition(0);
}

void TbrlDBEditFolio::TrasEdicion() {
    if (!FLink.Bounded()) return;
    if (FLink.Editando())
        FLink.Modified = true;
    else
        Reset();
}

void TbrlDBEditFolio::focusOutEvent(QFocusEvent* e) {
    if (FLink.Editando() && FLink.Modified) {
        ui::Protege(this, [&] {
            db::Field* f = FLink.Campo();
            const std::string j = ValorJust();
            if (f) {
                if (j.empty())
                    f->Clear();
                else
                    f->SetAsString(j);
            }
        });
        FLink.Modified = false;
    }
    QLineEdit::focusOutEvent(e);
}

void TbrlDBEditFolio::Pegar() {
    if (isReadOnly()) return;
    const QString antes = text();
    paste();
    if (!ValidaFolio(text().toUpper().toStdString(), false)) {
        setText(antes);
        return;
    }
    setText(text().toUpper());
    TrasEdicion();
}

void TbrlDBEditFolio::Cortar() {
    if (isReadOnly()) return;
    cut();
    TrasEdicion();
}

void TbrlDBEditFolio::Deshacer() {
    if (isReadOnly()) return;
    undo();
    TrasEdicion();
}

void TbrlDBEditFolio::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlDBEditFolio::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

std::string SiguienteFolio(const std::string& F) {
    auto letra = [&](size_t i) { return i < F.size() && F[i] >= 'A' && F[i] <= 'Z'; };
    size_t serie = letra(2) && letra(1) && letra(0) ? 3 : letra(1) && letra(0) ? 2 : letra(0) ? 1 : 0;
    const std::string resto = F.size() > serie ? F.substr(serie, 9 - serie) : std::string();
    long long n = 0;
    bool ok = !resto.empty();
    for (char c : resto)
        if (c < '0' || c > '9') ok = false;
    if (ok) n = std::stoll(resto);
    return F.substr(0, serie) + std::to_string(n + 1);
}

// Column writer

void TbrlStringList::Add(const std::string& s, std::shared_ptr<void> Objeto) {
    Lines.push_back(s);
    FObjetos.push_back(std::move(Objeto));
}

void TbrlStringList::Clear() {
    Lines.clear();
    FObjetos.clear();
    FBufferLinea.clear();
}

void TbrlStringList::NewLine() {
    Add(FBufferLinea);
    FBufferLinea.clear();
}

void TbrlStringList::InitLine() {
    if (!FBufferLinea.empty()) NewLine();
}

void TbrlStringList::WriteStr(const std::string& Texto, int Columna) {
    const int libre = static_cast<int>(FBufferLinea.size()) + 1;
    if (Columna == -1) Columna = libre;
    if (Columna < 0) throw TbrlException("Error en TbrlStringList.WriteStr: La columna es menor que cero.", 0, "TbrlStringList");
    if (Columna < libre) NewLine();
    if (static_cast<int>(FBufferLinea.size()) < Columna - 1) FBufferLinea.append(Columna - 1 - FBufferLinea.size(), ' ');
    FBufferLinea += Texto;
}

void TbrlStringList::WriteStrLine(const std::string& Texto, int Columna) {
    WriteStr(Texto, Columna);
    NewLine();
}

std::string TbrlStringList::FormatoN(double Valor, int LongTotal, int Decimales) {
    std::string s = TextoRealFijo(Valor, 18, Decimales, true);
    if (static_cast<int>(s.size()) < LongTotal) s.insert(0, LongTotal - s.size(), ' ');
    return s;
}

std::string TbrlStringList::FormatoM(double Valor, int LongTotal, int Decimales) {
    std::string s = TextoRealFijo(Valor < 0 ? -Valor : Valor, 18, Decimales, true);
    s = (Valor < 0 ? "-$" : "$") + s;
    if (static_cast<int>(s.size()) < LongTotal) s.insert(0, LongTotal - s.size(), ' ');
    return s;
}

void TbrlStringList::WriteDouble(double Valor, int LongTotal, int Decimales, int Columna) {
    WriteStr(FormatoN(Valor, LongTotal, Decimales), Columna);
}

void TbrlStringList::WriteMoney(double Valor, int LongTotal, int Decimales, int Columna) {
    WriteStr(FormatoM(Valor, LongTotal, Decimales), Columna);
}

void TbrlStringList::SubrayaDouble(double Valor, int LongTotal, int Decimales, int Columna, char Caracter) {
    const std::string f = FormatoN(Valor, LongTotal, Decimales);
    const size_t blancos = f.find_first_not_of(' ');
    int n = 0;
    for (char c : f)
        if (c != ' ') ++n;
    WriteStr(std::string(n, Caracter), (Columna == -1 ? static_cast<int>(FBufferLinea.size()) + 1 : Columna) +
                                           static_cast<int>(blancos == std::string::npos ? 0 : blancos));
}

}  // namespace brl
