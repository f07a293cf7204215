#pragma once
// The simple controls: button, check box, radio button, label with a help topic, and
// the invisible helper that makes Enter move to the next control.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "common/ui/ControlBrl.h"

namespace brl {

class TbrlButton : public QPushButton, public TbrlControlStd {
public:
    explicit TbrlButton(const QString& texto = {}, QWidget* parent = nullptr);
    void SetNoEditable(bool Value) override { FNoEditable = Value; }
    QWidget* Control() override { return this; }
};

class TbrlCheckBox : public QCheckBox, public TbrlControlStd {
public:
    explicit TbrlCheckBox(const QString& texto = {}, QWidget* parent = nullptr);
    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }
};

class TbrlRadioButton : public QRadioButton, public TbrlControlStd {
public:
    explicit TbrlRadioButton(const QString& texto = {}, QWidget* parent = nullptr);
    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }
};

class TbrlLabel : public QLabel, public TbrlControlStd {
public:
    explicit TbrlLabel(const QString& texto = {}, QWidget* parent = nullptr);
    void SetNoEditable(bool Value) override { FNoEditable = Value; }
    QWidget* Control() override { return this; }
};

// Placed on a form: Enter moves the focus to the next control, except on buttons.
class TbrlEnterAsTab : public QWidget {
public:
    explicit TbrlEnterAsTab(QWidget* form);
    bool EnterAsTab = true;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* FForm;
};

}  // namespace brl
