#pragma once
// Qt table models over the datasets: one row per record, one column per field (all,
// or the fields named), display texts of the fields. They read the dataset when the
// view asks and leave its current record where it was. The query model can also write
// a cell through the dataset's fields.
#include <functional>
#include <string>
#include <vector>

#include <QAbstractTableModel>

namespace brl::memtable {
class MemTable;
}
namespace brl::db {
class Query;
class Field;
}

namespace brl::ui {

// Columns by field: the ones named, or every field of the dataset.
class FieldsModel : public QAbstractTableModel {
public:
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Call after the dataset's records or fields changed.
    void Recarga();
    // The field name of a column.
    std::string NombreCampo(int columna) const { return campos_.empty() ? FieldName(columna) : campos_[columna]; }

protected:
    virtual void Invalida() {}
    FieldsModel(std::vector<std::string> campos, QObject* parent) : QAbstractTableModel(parent), campos_(std::move(campos)) {}
    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int i) const = 0;
    std::vector<std::string> campos_;
};

class MemTableModel : public FieldsModel {
public:
    explicit MemTableModel(memtable::MemTable& table, std::vector<std::string> campos = {}, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

protected:
    int FieldCount() const override;
    std::string FieldName(int i) const override;

private:
    memtable::MemTable& table_;
};

// The record count is read once per reload; Ajusta tells the view of records added or
// taken since. Reading never moves the cursor, so a pending insert or edit stays.
class QueryModel : public FieldsModel {
public:
    explicit QueryModel(db::Query& query, std::vector<std::string> campos = {}, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes the text to the field of the cell's record (the current one, or any while
    // browsing): the dataset goes to edit first; an empty text stores NULL. An
    // unchanged text writes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void SetEditable(bool v) { editable_ = v; }
    bool Editable() const { return editable_; }
    // The field of a column (nullptr when the dataset is closed or lacks it).
    db::Field* Campo(int columna) const;
    // Records were added at the end or taken from the row given: the view learns of
    // the difference, and every cell is read again.
    void Ajusta(int fila);
    // A failed write: the message of the error.
    std::function<void(const std::string&)> OnError;

protected:
    int FieldCount() const override;
    std::string FieldName(int i) const override;
    void Invalida() override { renglones_ = -1; }

private:
    int Cuenta() const;
    db::Query& query_;
    bool editable_ = false;
    mutable int renglones_ = -1;
};

}  // namespace brl::ui
