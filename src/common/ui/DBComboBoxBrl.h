#pragma once
// The data-aware drop-down list: its items are the values the field may take.
#include <string>

#include <QComboBox>

#include "common/ui/ControlBrl.h"

namespace brl {

class TbrlDBComboBox : public QComboBox, public TbrlControlStd {
public:
    explicit TbrlDBComboBox(QWidget* parent = nullptr);

    bool UseHomeEndKeys = true;
    TbrlFieldLink& DataLink() { return FLink; }
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);
    void Reset();
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Elige(int i);
    TbrlFieldLink FLink;
    bool FReadOnly = false;
    bool FAbierta = false;
    int FIndiceAlAbrir = -1;
};

}  // namespace brl
