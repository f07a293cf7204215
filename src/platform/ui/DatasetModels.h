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

class MemTableModel : public QAbstractTableModel {
public:
    explicit MemTableModel(memtable::MemTable& table, std::vector<std::string> campos = {}, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Call after the table's records or fields changed.
    void Recarga();

private:
    memtable::MemTable& table_;
    std::vector<std::string> campos_;
};

class QueryModel : public QAbstractTableModel {
public:
    explicit QueryModel(db::Query& query, std::vector<std::string> campos = {}, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Recarga();

private:
    db::Query& query_;
    std::vector<std::string> campos_;
};

}  // namespace brl::ui
