#pragma once
// Read-only Qt table models over the datasets: one row per record, one column per
// field (all, or the fields named), display texts of the fields. They read the dataset
// when the view asks and leave its current record where it was.
#include <string>
#include <vector>

#include <QAbstractTableModel>

namespace brl::memtable {
class MemTable;
}
namespace brl::db {
class Query;
}

namespace brl::ui {

// Columns by field: the ones named, or every field of the dataset.
class FieldsModel : public QAbstractTableModel {
public:
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Call after the dataset's records or fields changed.
    void Recarga();

protected:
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

class QueryModel : public FieldsModel {
public:
    explicit QueryModel(db::Query& query, std::vector<std::string> campos = {}, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

protected:
    int FieldCount() const override;
    std::string FieldName(int i) const override;

private:
    db::Query& query_;
};

}  // namespace brl::ui
