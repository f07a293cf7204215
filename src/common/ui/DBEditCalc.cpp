#include "common/ui/DBEditCalc.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>

#include "common/UtilBrl.h"
#include "common/ui/CalculadoraFrm.h"
#include "common/ui/EditBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

TbrlDBEditCalc::TbrlDBEditCalc(QWidget* parent) : TbrlDBEdit(parent) {
    FButton = new QToolButton(this);
    FButton->setCursor(Qt::ArrowCursor);
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setAutoRaise(true);
    // The picture at index 254 of the 16-pixel list.
    QPixmap p;
    try {
        p = CargaIconoBrl("CalcBtn", isz16);
    } catch (...) {
    }
    if (p.isNull())
        FButton->setText("…");
    else
        FButton->setIcon(QIcon(p));
    ui::Conecta(FButton, &QToolButton::clicked, this, [this] { AbreCalculadora(0); });
    ColocaBoton();
}

void TbrlDBEditCalc::SetShowButton(bool v) {
    FShowButton = v;
    FButton->setVisible(v);
    ColocaBoton();
}

void TbrlDBEditCalc::ColocaBoton() {
    const int ancho = std::max(15, QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const int alto = std::max(17, height() - 4);
    FButton->setGeometry(width() - ancho - 2, (height() - alto) / 2, ancho, alto);
    setTextMargins(0, 0, FShowButton ? ancho + 1 : 10, 0);
}

void TbrlDBEditCalc::resizeEvent(QResizeEvent* e) {
    TbrlDBEdit::resizeEvent(e);
    ColocaBoton();
}

void TbrlDBEditCalc::AbreCalculadora(char Operacion) {
    bool ok = false;
    double v = text().trimmed().toDouble(&ok);
    if (!ok) v = 0;
    setFocus();
    if (FLink.Bounded() && !FLink.Edita()) return Reset();
    MuestraCalculadora(window(), Operacion, v);
    setText(QString::fromStdString(TextoReal(v)));
    if (FLink.Bounded()) FLink.Modified = true;
    selectAll();
}

void TbrlDBEditCalc::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        if ((e->key() == Qt::Key_Down && mods == Qt::AltModifier) || (e->key() == Qt::Key_F4 && mods == Qt::NoModifier))
            return AbreCalculadora(0);
        const QString t = e->text();
        if (t.size() == 1 && !isReadOnly()) {
            const QChar c = t[0];
            const bool soloMenos = text() == "-";
            if ((c == '*' || c == '+' || c == '/') && !text().isEmpty() && !soloMenos)
                return AbreCalculadora(c.toLatin1());
            if (c == '-' && !soloMenos && !TodoSeleccionado(*this) && (text().contains('-') || cursorPosition() != 0))
                return AbreCalculadora('-');
        }
        TbrlDBEdit::keyPressEvent(e);
    });
}

}  // namespace brl
