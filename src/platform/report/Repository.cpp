/*
 * Finds, loads and saves report layouts kept as rows of RB_ITEM in the configuration database,
 * with folders resolved through RB_FOLDER. A path becomes a folder id, the id and a name select
 * the layout text, and that text is parsed into a Layout. The functions work inside the caller's
 * transaction and issue no commit of their own.
 */
#include "platform/report/Repository.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace brl::report {

// Walks down from the root, id 0, one name per level: "Nomina/Recibos" looks for Nomina under 0,
// then for Recibos under the id found. Returns -1 as soon as a level is missing.
int FindFolder(db::Transaction& config, const std::string& path) {
    int parent = 0;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto slash = path.find('/', pos);
        std::string name = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        db::Query q;
        q.SetTransaction(&config);
        q.SQL().SetText("SELECT FOLDER_ID FROM RB_FOLDER WHERE NAME = :NAME AND PARENT_ID = :PARENT_ID");
        q.ParamByName("NAME").SetValue(db::Value(name));
        q.ParamByName("PARENT_ID").SetValue(db::Value(parent));
        q.Open();
        if (q.Eof()) return -1;
        parent = q.FieldByName("FOLDER_ID").AsInteger();
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return parent;
}

std::string StoredLayoutText(db::Transaction& config, const std::string& name, int folderId) {
    db::Query q;
    q.SetTransaction(&config);
    std::string sql = "SELECT TEMPLATE FROM RB_ITEM WHERE NAME = :NAME AND ITEM_TYPE = 1";
    // A negative folder searches all folders; the lowest ITEM_ID then wins when a name repeats.
    if (folderId >= 0) sql += " AND FOLDER_ID = :FOLDER_ID";
    q.SQL().SetText(sql + " ORDER BY ITEM_ID");
    q.ParamByName("NAME").SetValue(db::Value(name));
    if (folderId >= 0) q.ParamByName("FOLDER_ID").SetValue(db::Value(folderId));
    q.Open();
    if (q.Eof()) return "";
    return q.FieldByName("TEMPLATE").RawBytes();
}

std::unique_ptr<Layout> LoadStoredLayout(db::Transaction& config, const std::string& name, int folderId) {
    std::string xml = StoredLayoutText(config, name, folderId);
    // An absent row and an empty template both arrive as an empty text, so one message covers the
    // two.
    if (xml.empty()) throw ReportError("La forma \"" + name + "\" no existe o no tiene diseño.");
    auto l = ParseLayout(xml, name);
    // The stored name replaces the one written in the document, so the rendered result carries the
    // name that was asked for.
    l->name = name;
    return l;
}

int SaveStoredLayout(db::Transaction& config, int folderId, const std::string& name, const std::string& xml) {
    db::Query find;
    find.SetTransaction(&config);
    find.SQL().SetText("SELECT ITEM_ID FROM RB_ITEM WHERE FOLDER_ID = :FOLDER_ID AND NAME = :NAME AND ITEM_TYPE = 1");
    find.ParamByName("FOLDER_ID").SetValue(db::Value(folderId));
    find.ParamByName("NAME").SetValue(db::Value(name));
    find.Open();
    int id = find.Eof() ? -1 : find.FieldByName("ITEM_ID").AsInteger();
    find.Close();
    db::Query q;
    q.SetTransaction(&config);
    if (id < 0) {
        q.SQL().SetText(
            "INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE, ITEM_SIZE, TEMPLATE) "
            "VALUES (-1, :FOLDER_ID, :NAME, 1, :ITEM_SIZE, :TEMPLATE)");
        q.ParamByName("FOLDER_ID").SetValue(db::Value(folderId));
        q.ParamByName("NAME").SetValue(db::Value(name));
    } else {
        q.SQL().SetText(
            "UPDATE RB_ITEM SET ITEM_SIZE = :ITEM_SIZE, TEMPLATE = :TEMPLATE WHERE ITEM_ID = :ITEM_ID");
        q.ParamByName("ITEM_ID").SetValue(db::Value(id));
    }
    q.ParamByName("ITEM_SIZE").SetValue(db::Value(static_cast<long long>(xml.size())));
    q.ParamByName("TEMPLATE").SetValue(db::Value::FromBytes(xml));
    q.Execute();
    if (id >= 0) return id;
    // The insert passes -1 as the id, so the lookup runs again, with its parameters still set, to
    // read the id the row really has.
    find.Open();
    return find.Eof() ? -1 : find.FieldByName("ITEM_ID").AsInteger();
}

}  // namespace brl::report
