#include "platform/ui/DatasetModels.h"

#include <algorithm>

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
    Invalida();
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
    QString t;
    try {
        table_.SetRecNo(i.row() + 1);
        memtable::Field* f = campos_.empty() ? &table_.GetField(i.column()) : table_.FindField(campos_[i.column()]);
        if (f) t = Q(f->DisplayText());
    } catch (const std::exception&) {
        // a cell the view cannot read (its painting never reports) shows empty
    }
    try {
        if (previo > 0) table_.SetRecNo(previo);
    } catch (const std::exception&) {
        // a pending record that cannot be posted: the table has not moved
    }
    return t;
}

QueryModel::QueryModel(db::Query& query, std::vector<std::string> campos, QObject* parent)
    : FieldsModel(std::move(campos), parent), query_(query) {}

int QueryModel::Cuenta() const { return query_.Active() ? query_.RecordCount() : 0; }

int QueryModel::rowCount(const QModelIndex& p) const {
    if (p.isValid() || !query_.Active()) return 0;
    if (renglones_ < 0) renglones_ = Cuenta();
    return renglones_;
}

db::Field* QueryModel::Campo(int c) const {
    if (!query_.Active() || c < 0) return nullptr;
    if (campos_.empty()) return c < static_cast<int>(query_.FieldCount()) ? &query_.Fields(c) : nullptr;
    return c < static_cast<int>(campos_.size()) ? query_.FindField(campos_[c]) : nullptr;
}

QVariant QueryModel::data(const QModelIndex& i, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !i.isValid()) return {};
    try {
        db::Field* f = Campo(i.column());
        if (!f || i.row() >= query_.FetchedCount()) return {};
        return Q(f->TextAt(i.row(), role == Qt::DisplayRole));
    } catch (const std::exception&) {
        return {};  // a cell the view cannot read (its painting never reports) shows empty
    }
}

Qt::ItemFlags QueryModel::flags(const QModelIndex& i) const {
    Qt::ItemFlags f = FieldsModel::flags(i);
    if (editable_ && i.isValid() && Campo(i.column()) && !Campo(i.column())->IsBlob()) f |= Qt::ItemIsEditable;
    return f;
}

bool QueryModel::setData(const QModelIndex& i, const QVariant& value, int role) {
    if (role != Qt::EditRole || !editable_ || !i.isValid()) return false;
    db::Field* f = Campo(i.column());
    if (!f || f->IsBlob()) return false;
    const std::string texto = value.toString().toStdString();
    if (texto == data(i, Qt::EditRole).toString().toStdString()) return true;
    bool edita = false;
    try {
        if (query_.RecNo() != i.row() + 1) {
            if (query_.State() != db::DatasetState::Browse) return false;  // never ends a pending row
            query_.First();
            query_.MoveBy(i.row());
        }
        if (query_.State() == db::DatasetState::Browse) {
            query_.Edit();
            edita = query_.State() == db::DatasetState::Edit;
        }
        if (!f->OnSetText && QString::fromStdString(texto).trimmed().isEmpty()) f->Clear();
        else f->SetText(texto);
    } catch (const std::exception& e) {
        if (edita && !query_.Modified()) query_.Cancel();
        if (OnError) OnError(e.what());
        return false;
    }
    emit dataChanged(index(i.row(), 0), index(i.row(), columnCount() - 1));
    return true;
}

void QueryModel::Ajusta(int fila) {
    const int antes = renglones_ < 0 ? 0 : renglones_;
    const int ahora = Cuenta();
    if (ahora > antes) {
        beginInsertRows({}, antes, ahora - 1);
        renglones_ = ahora;
        endInsertRows();
    } else if (ahora < antes) {
        const int desde = std::clamp(fila, 0, ahora);
        beginRemoveRows({}, desde, desde + (antes - ahora) - 1);
        renglones_ = ahora;
        endRemoveRows();
    }
    if (ahora > 0) emit dataChanged(index(0, 0), index(ahora - 1, columnCount() - 1));
}

}  // namespace brl::ui
