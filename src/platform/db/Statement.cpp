/*
 * Runs one small query from start to end: borrows a statement from the connection's cache, binds
 * the arguments, fetches the rows into memory and hands the statement back.
 */
#include "platform/db/Statement.h"

#include "platform/db/Connection.h"
#include "platform/db/Error.h"

namespace brl::db {

using namespace Firebird;

std::vector<std::vector<Value>> QueryRows(Connection& c, ITransaction* tra, const std::string& sql,
                                          const std::vector<Value>& args) {
    // If anything below throws, the unique pointer destroys the statement instead of returning it
    // to the cache.
    StatementPtr s = c.AcquireStatement(sql, tra);
    if (s->inSlots.size() != args.size()) throw Error("QueryRows: wrong number of arguments for " + sql);
    fb::Status st;
    std::vector<const Value*> vals;
    std::vector<std::string> names(args.size());
    for (const auto& a : args) vals.push_back(&a);
    s->input.Bind(s->inMeta, s->inSlots, vals, c.Codec(), c.Handle(), tra, st, names);
    std::vector<std::vector<Value>> rows;
    std::vector<std::uint8_t> buf(s->outLength + 8);
    IResultSet* rs = s->stmt->openCursor(st.get(), tra, s->input.Metadata(), s->input.Buffer(), s->outMeta, 0);
    st.Check();
    fb::BlobContext blobs{c.Handle(), tra};
    for (;;) {
        int r = rs->fetchNext(st.get(), buf.data());
        // The loop ends after the last row and on an error alike; the status tells them apart.
        if (r != IStatus::RESULT_OK) break;
        std::vector<Value> row;
        row.reserve(s->outSlots.size());
        for (const auto& slot : s->outSlots) row.push_back(fb::ReadSlot(slot, buf.data(), c.Codec(), blobs, true));
        rows.push_back(std::move(row));
    }
    if (st.Failed()) {
        rs->release();
        st.Raise();
    }
    rs->close(st.get());
    // A successful close frees the result set, so release is due only when close failed.
    if (st.Failed()) rs->release();
    c.ReleaseStatement(std::move(s));
    return rows;
}

}  // namespace brl::db
