#include "platform/ui/DatasetModels.h"

#include "platform/db/Query.h"
#include "platform/memtable/MemTable.h"

namespace brl::ui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

MemTableModel::MemTableModel(memtable::MemTable& table, std::vector<std::string> campos, QObject* parent)
    : QAbstractTableModel(parent), table_(table), campos_(std::move(campos)) {}

int MemTableModel::rowCount(const QModelIndex& p) const {
    return p.isValid() || !table_.Active() ? 0 : table_.RecordCount();
}

int MemTableModel::columnCount(const QModelIndex& p) const {
    if (p.isValid()) return 0;
    return campos_.empty() ? table_.FieldCount() : static_cast<int>(campos_.size());
}

QVariant MemTableModel::data(const QModelIndex& i, int role) const {
    if (role != Qt::DisplayRole || !i.isValid() || !table_.Active()) return {};
    const int previo = table_.RecNo();
    table_.SetRecNo(i.row() + 1);
    memtable::Field* f = campos_.empty() ? &table_.GetField(i.column()) : table_.FindField(campos_[i.column()]);
    const QString t = f ? Q(f->DisplayText()) : QString();
    if (previo > 0) table_.SetRecNo(previo);
    return t;
}

QVariant MemTableModel::headerData(int s, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (!campos_.empty()) return s < static_cast<int>(campos_.size()) ? Q(campos_[s]) : QVariant();
    return s < table_.FieldCount() ? Q(table_.GetField(s).FieldName()) : QVariant();
}

void MemTableModel::Recarga() {
    beginResetModel();
    endResetModel();
}

QueryModel::QueryModel(db::Query& query, std::vector<std::string> campos, QObject* parent)
    : QAbstractTableModel(parent), query_(query), campos_(std::move(campos)) {}

int QueryModel::rowCount(const QModelIndex& p) const {
    if (p.isValid() || !query_.Active()) return 0;
    const int previo = query_.RecNo();
    const int n = query_.RecordCount();
    if (previo > 0) {
        query_.First();
        query_.MoveBy(previo - 1);
    }
    return n;
}

int QueryModel::columnCount(const QModelIndex& p) const {
    if (p.isValid()) return 0;
    return campos_.empty() ? static_cast<int>(query_.FieldCount()) : static_cast<int>(campos_.size());
}

QVariant QueryModel::data(const QModelIndex& i, int role) const {
    if (role != Qt::DisplayRole || !i.isValid() || !query_.Active()) return {};
    const int previo = query_.RecNo();
    query_.First();
    query_.MoveBy(i.row());
    db::Field* f = campos_.empty() ? &query_.Fields(i.column()) : query_.FindField(campos_[i.column()]);
    const QString t = f && !f->IsNull() ? Q(f->AsString()) : QString();
    if (previo > 0) {
        query_.First();
        query_.MoveBy(previo - 1);
    }
    return t;
}

QVariant QueryModel::headerData(int s, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (!campos_.empty()) return s < static_cast<int>(campos_.size()) ? Q(campos_[s]) : QVariant();
    return s < static_cast<int>(query_.FieldCount()) ? Q(query_.Fields(s).FieldName()) : QVariant();
}

void QueryModel::Recarga() {
    beginResetModel();
    endResetModel();
}

}  // namespace brl::ui
