#include "platform/ui/DatasetModels.h"

#include "platform/db/Query.h"
#include "platform/memtable/MemTable.h"

namespace brl::ui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

int FieldsModel::columnCount(const QModelIndex& p) const {
    if (p.isValid()) return 0;
    return campos_.empty() ? FieldCount() : static_cast<int>(campos_.size());
}

QVariant FieldsModel::headerData(int s, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || s < 0 || s >= columnCount()) return {};
    return Q(campos_.empty() ? FieldName(s) : campos_[s]);
}

void FieldsModel::Recarga() {
    beginResetModel();
    endResetModel();
}

int MemTableModel::FieldCount() const { return table_.FieldCount(); }
std::string MemTableModel::FieldName(int i) const { return table_.GetField(i).FieldName(); }
int QueryModel::FieldCount() const { return static_cast<int>(query_.FieldCount()); }
std::string QueryModel::FieldName(int i) const { return query_.Fields(i).FieldName(); }

MemTableModel::MemTableModel(memtable::MemTable& table, std::vector<std::string> campos, QObject* parent)
    : FieldsModel(std::move(campos), parent), table_(table) {}

int MemTableModel::rowCount(const QModelIndex& p) const {
    return p.isValid() || !table_.Active() ? 0 : table_.RecordCount();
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

QueryModel::QueryModel(db::Query& query, std::vector<std::string> campos, QObject* parent)
    : FieldsModel(std::move(campos), parent), query_(query) {}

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

}  // namespace brl::ui
