#pragma once
// Layouts kept in the configuration database: RB_FOLDER (folders by PARENT_ID, 0 at
// the top) and RB_ITEM (ITEM_TYPE 1 = a layout, its XML in TEMPLATE).
#include <memory>
#include <string>

#include "platform/report/Layout.h"

namespace brl::db {
class Transaction;
}

namespace brl::report {

// The folder at a path of names separated by "/" ("Nómina/Formas"); -1 when absent.
int FindFolder(db::Transaction& config, const std::string& path);
// The layout named so in the folder (any folder when folderId < 0); ReportError when
// there is none or its design is empty or unreadable.
std::unique_ptr<Layout> LoadStoredLayout(db::Transaction& config, const std::string& name, int folderId = -1);
// The stored XML of that layout ("" when absent).
std::string StoredLayoutText(db::Transaction& config, const std::string& name, int folderId = -1);
// Stores (inserts or replaces) a layout's XML; answers the item id.
int SaveStoredLayout(db::Transaction& config, int folderId, const std::string& name, const std::string& xml);

}  // namespace brl::report
