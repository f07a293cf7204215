// The date edit's moves, and one window with every control rendered to a PNG under the
// build folder for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "common/ui/ButtonBrl.h"
#include "common/ui/CalculadoraFrm.h"
#include "common/ui/ControlesBrl.h"
#include "common/ui/DBComboBoxBrl.h"
#include "common/ui/DBEditBrl.h"
#include "common/ui/DBEditCalc.h"
#include "common/ui/DBGridBrl.h"
#include "common/ui/EditBrl.h"
#include "common/ui/EditNombreBrl.h"
#include "common/ui/EditSucursalesBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/PopupMenuBrl.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/SelectorBrl.h"

using namespace brl;

namespace {

TEST(EditFecha, MovesOfTheNavigationKeys) {
    // PageUp and PageDown move one month and keep the day, or take the last of the month if it is
    // too short: 31 March goes to 28 February in 2023 and to 29 in 2024. Left and Right move a
    // day. Up and Down move a week, so 5 March 2024 less 7 days is 27 February.
    const struct {
        QDate desde;
        int key;
        QDate hasta;
    } casos[] = {
        {QDate(2023, 3, 31), Qt::Key_PageUp, QDate(2023, 2, 28)},
        {QDate(2024, 3, 31), Qt::Key_PageUp, QDate(2024, 2, 29)},
        {QDate(2024, 1, 15), Qt::Key_PageUp, QDate(2023, 12, 15)},
        {QDate(2023, 12, 31), Qt::Key_PageDown, QDate(2024, 1, 31)},
        {QDate(2024, 1, 31), Qt::Key_PageDown, QDate(2024, 2, 29)},
        {QDate(2024, 3, 1), Qt::Key_Left, QDate(2024, 2, 29)},
        {QDate(2024, 2, 29), Qt::Key_Right, QDate(2024, 3, 1)},
        {QDate(2024, 3, 5), Qt::Key_Up, QDate(2024, 2, 27)},
        {QDate(2024, 2, 27), Qt::Key_Down, QDate(2024, 3, 5)},
    };
    for (const auto& c : casos) EXPECT_EQ(TbrlDBEditDate::FechaDestino(c.desde, c.key), c.hasta) << c.key;

    TbrlDBEditDate e;
    // The limits make PermiteTecla refuse a key whose target date would fall outside them.
    e.setMaximumDate(QDate(2024, 6, 30));
    e.setMinimumDate(QDate(2024, 1, 1));
    e.setDate(QDate(2024, 6, 30));
    EXPECT_FALSE(e.PermiteTecla(Qt::Key_Right));  // on the maximum
    EXPECT_TRUE(e.PermiteTecla(Qt::Key_Left));
    // A month after 30 June is 30 July, past the maximum.
    EXPECT_FALSE(e.PermiteTecla(Qt::Key_PageDown));
    // A week before 3 January is 27 December 2023, below the minimum, while a week later, the
    // 10th, is inside.
    e.setDate(QDate(2024, 1, 3));
    EXPECT_FALSE(e.PermiteTecla(Qt::Key_Up));
    EXPECT_TRUE(e.PermiteTecla(Qt::Key_Down));
}

TEST(EditFecha, ShowsAndEditsItsFormats) {
    QWidget w;
    auto* e = new TbrlDBEditDate(&w);
    // Gives the focus somewhere else to go, since the format depends on whether the date edit has
    // it.
    auto* otro = new TbrlEdit(&w);
    e->setDate(QDate(2024, 3, 5));
    w.show();
    w.activateWindow();
    // Focus changes take effect only in an active window, so the test waits for that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    otro->setFocus();
    // Without focus the month is shown by its short name in the edit's own language, which has to
    // be Spanish for "05/mar" to match.
    EXPECT_EQ(e->text(), e->locale().toString(QDate(2024, 3, 5), "dd/MMM/yyyy"));
    EXPECT_TRUE(e->text().startsWith("05/mar"));
    e->setFocus();
    // With focus it changes to digits, the form in which a date is typed.
    EXPECT_EQ(e->text(), "05/03/2024");
    otro->setFocus();
    // Going through both formats must not alter the date itself.
    EXPECT_EQ(e->date(), QDate(2024, 3, 5));
}

TEST(EditFecha, TwoDigitYearsFallInTheHundredYearsFrom1980) {
    // 80 to 99 belong to the 1900s and 0 to 79 to the 2000s, so 79 gives 2079. A year of four
    // digits is left alone, as 1979 shows.
    const struct {
        int anio, esperado;
    } anios[] = {{80, 1980}, {99, 1999}, {0, 2000}, {79, 2079}, {45, 2045}, {1979, 1979}, {2024, 2024}};
    for (const auto& c : anios) EXPECT_EQ(TbrlDBEditDate::AnioConEpoca(c.anio), c.esperado) << c.anio;

    // Typed and left with Tab or Enter.
    const struct {
        const char* tecleado;
        Qt::Key sale;
        QDate esperada;
    } casos[] = {
        {"150345", Qt::Key_Tab, QDate(2045, 3, 15)},
        {"150385", Qt::Key_Tab, QDate(1985, 3, 15)},
        {"010100", Qt::Key_Return, QDate(2000, 1, 1)},
        {"31127", Qt::Key_Tab, QDate(2007, 12, 31)},
        {"15031979", Qt::Key_Tab, QDate(1979, 3, 15)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tecleado);
        QWidget w;
        auto* e = new TbrlDBEditDate(&w);
        auto* otro = new TbrlEdit(&w);
        (void)otro;
        // A known start date, different from all the expected ones, so that a case cannot pass
        // without its keys being taken.
        e->setDate(QDate(2024, 1, 1));
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // Focus comes before choosing the section, because gaining it changes the display format.
        e->setFocus();
        // Typing has to start at the day; from there the edit moves on to the month and the year
        // as each one fills up.
        e->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(e, c.tecleado);
        // Leaving the field is what completes a short year, so the date is checked after this key
        // and not before.
        QTest::keyClick(e, c.sale);
        EXPECT_EQ(e->date(), c.esperada) << e->text().toStdString();
    }
}

TEST(EditFecha, CalendarMenuKeysShowItsMenuLeftOfAndAboveItsCentre) {
    // The Menu key alone and Shift+F10 ask for the menu; the same keys with the wrong modifiers
    // must not.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mod;
        bool muestra;
    } casos[] = {
        {Qt::Key_Menu, Qt::NoModifier, true},
        {Qt::Key_F10, Qt::ShiftModifier, true},
        {Qt::Key_Menu, Qt::ControlModifier, false},
        {Qt::Key_F10, Qt::NoModifier, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.key));
        QWidget w;
        auto* e = new TbrlDBEditDate(&w);
        e->setDate(QDate(2024, 6, 1));
        QCalendarWidget* cal = e->calendarWidget();
        // With this policy Qt emits a signal in place of opening a menu, so the requests and their
        // positions can be collected.
        cal->setContextMenuPolicy(Qt::CustomContextMenu);
        std::vector<QPoint> pedidos;
        QObject::connect(cal, &QWidget::customContextMenuRequested, [&](const QPoint& p) { pedidos.push_back(p); });
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        e->setFocus();
        QTest::keyClick(e, Qt::Key_F4);
        ASSERT_TRUE(e->CalendarioAbierto());
        // The keyboard focus may be on a child inside the calendar, and a real key press would go
        // there. The calendar itself is used if nothing has the focus.
        QWidget* foco = QApplication::focusWidget() ? QApplication::focusWidget() : cal;
        QTest::keyClick(foco, c.key, c.mod);
        ASSERT_EQ(pedidos.size(), c.muestra ? 1u : 0u);
        // Relative to the calendar's own coordinates: 35 pixels left of its centre and 5 above.
        if (c.muestra) { EXPECT_EQ(pedidos[0], cal->rect().center() + QPoint(-35, -5)); }
        // F4 again closes the calendar taking the date chosen in it.
        QTest::keyClick(foco, Qt::Key_Right);
        QTest::keyClick(foco, Qt::Key_F4);
        EXPECT_FALSE(e->CalendarioAbierto());
        EXPECT_EQ(e->date(), QDate(2024, 6, 2));
    }
}

TEST(Galeria, EveryControlInOneWindow) {
    QWidget w;
    w.setWindowTitle("Controles");
    auto* g = new QGridLayout(&w);
    int fila = 0;
    // Adds one row: the label on the left, the control on the right. Controls derived from
    // TbrlControlStd are also told which label is theirs; a plain QWidget such as the row of
    // checks is just placed.
    auto agrega = [&](const char* etiqueta, QWidget* c) {
        auto* l = new TbrlLabel(QString::fromUtf8(etiqueta), &w);
        g->addWidget(l, fila, 0);
        g->addWidget(c, fila, 1);
        if (auto* s = dynamic_cast<TbrlControlStd*>(c)) s->SetEtiqueta(l);
        ++fila;
    };
    auto* num = new TbrlEdit(&w);
    // TipoEdit gives access to the settings in place, and they take effect with AplicaTipo, which
    // is therefore called after changing them and before setting the value.
    num->TipoEdit().teTipo = teNumerico;
    num->TipoEdit().teLeftAlignment = false;
    num->AplicaTipo();
    num->SetValue(1234567.5);
    agrega("Importe:", num);
    auto* nombre = new TbrlEdit(&w);
    nombre->setText("Ana López");
    agrega("Nombre:", nombre);
    auto* ro = new TbrlDBEdit(&w);
    ro->setText("No editable");
    ro->SetNoEditable(true);
    agrega("Clave:", ro);
    auto* calc = new TbrlDBEditCalc(&w);
    calc->setText("250.75");
    agrega("Con calculadora:", calc);
    auto* combo = new TbrlDBComboBox(&w);
    combo->addItems({"Semanal", "Quincenal", "Mensual"});
    agrega("Periodo:", combo);
    auto* sel = new TbrlSelector(&w);
    sel->addItems({"Matriz", "Sur"});
    agrega("Selector:", sel);
    auto* fecha = new TbrlDBEditDate(&w);
    fecha->setDate(QDate(2024, 3, 31));
    agrega("Fecha:", fecha);
    auto* spin = new TbrlDBSpinEdit(&w);
    // The limits go first, so that 7 is set within 1 to 10.
    spin->SetLimites(1, 10);
    spin->setValue(7);
    agrega("Días:", spin);
    auto* folio = new TbrlDBEditFolio(&w);
    folio->setText("A13");
    agrega("Folio:", folio);
    auto* en = new TbrlDBEditNombre(&w);
    en->setText("Luis Pérez");
    agrega("Elemento:", en);
    auto* suc = new TbrlDBEditSucursales(&w);
    suc->setText("Monterrey");
    agrega("Sucursal:", suc);
    auto* multi = new TbrlDBMultiEdit(&w);
    multi->setPlainText("Primera línea\nSegunda línea");
    agrega("Notas:", multi);
    auto* arbol = new TbrlTreeView(&w);
    auto* raiz = new QTreeWidgetItem(arbol, QStringList("Matriz"));
    new QTreeWidgetItem(raiz, QStringList("Sur"));
    arbol->expandAll();
    arbol->setFixedHeight(60);
    agrega("Árbol:", arbol);
    auto* grid = new TbrlDBGrid(&w);
    grid->setFixedHeight(60);
    agrega("Lista:", grid);
    auto* checks = new QWidget(&w);
    auto* hl = new QHBoxLayout(checks);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new TbrlCheckBox("Activo", checks));
    hl->addWidget(new TbrlRadioButton("Uno", checks));
    auto* panel = new TbrlPanel(checks);
    panel->Caption = "Panel";
    panel->setFixedSize(80, 24);
    panel->SetIsButton(true);
    hl->addWidget(panel);
    auto* iconos = new QLabel(checks);
    TbrlImgLst16 lista;
    // Room for 40 icons of 16 pixels in one strip, 640 wide: images 0 to 38 fill the first 39
    // places and the calculator image takes the last.
    QPixmap tira(16 * 40, 16);
    tira.fill(Qt::transparent);
    {
        // The inner block ends the painter before the strip is used, as a pixmap should not be
        // handed on while it is being painted.
        QPainter p(&tira);
        for (int i = 0; i < 39; ++i) p.drawPixmap(i * 16, 0, lista.Pixmap(i));
        p.drawPixmap(39 * 16, 0, lista.Pixmap(TbrlImgLst16::kCalcBtn));
    }
    iconos->setPixmap(tira);
    hl->addWidget(iconos);
    agrega("Otros:", checks);
    auto* boton = new TbrlButton("&Aceptar", &w);
    g->addWidget(boton, fila++, 1, Qt::AlignRight);
    auto* deshabilitado = new TbrlEdit(&w);
    deshabilitado->setText("Deshabilitado");
    agrega("Deshabilitado:", deshabilitado);
    // Disabled after being added, when it already has its label, so the picture shows the pair as
    // they look in that state.
    deshabilitado->setEnabled(false);
    // Called once all the controls exist, since it is given just the window and has to find them
    // in it.
    AsignaPopupMenus(&w);
    w.resize(760, 720);
    w.show();
    // Waits until the window is really on screen, so that the later grab shows it laid out at its
    // final size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // 10 / 3 fills the calculator's display with a result that does not end, which shows how long
    // numbers fit.
    TCalculadoraForm c;
    c.Comando("1");
    c.Comando("0");
    c.Comando("/");
    c.Comando("3");
    c.Comando("=");
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));

    // Both windows side by side with a gap of 10 pixels, as high as the taller one. A new QImage
    // holds undefined pixels, so it is filled with white before drawing.
    QImage img(w.width() + c.width() + 10, std::max(w.height(), c.height()), QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        // This painter too must end before the image is saved, hence the block.
        QPainter p(&img);
        p.drawPixmap(0, 0, w.grab());
        p.drawPixmap(w.width() + 10, 0, c.grab());
    }
    // The folder comes from the build. QImage does not create it, so a missing one makes the save
    // fail and the test with it. The picture is compared with nothing: its look is judged by eye.
    const QString ruta = QString(BRL_GALERIA_DIR) + "/galeria-controles.png";
    ASSERT_TRUE(img.save(ruta, "PNG")) << ruta.toStdString();
}

}  // namespace
