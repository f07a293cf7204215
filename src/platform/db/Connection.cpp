/*
 * Runs one Firebird attachment and what hangs on it: opening from parameter lines, prepared
 * statements with a cache, a look-up transaction, information items and one-off statements. Open
 * counts up generation_, by which ReleaseStatement tells this attachment's statements from those
 * of an earlier one. Close goes from the users down to the handle: commands, running transactions,
 * the look-up transaction, cached statements, then the attachment. Commands and transactions are
 * held as plain pointers and enter and leave the lists themselves, so loops that call into them
 * walk copies.
 */
#include "platform/db/Connection.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/db/Command.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/os/Encoding.h"

namespace brl::db {

using namespace Firebird;

namespace {

constexpr std::intptr_t kIscBadDbHandle = 335544324;  // isc_bad_db_handle

template <class T>
void Erase(std::vector<T*>& v, T* x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && os::EqualsNoCaseAscii(s.substr(0, prefix.size()), prefix);
}

// Set before the first attach that goes to this process's own engine.
std::atomic<bool> gEngineUsed{false};

// Before a call that may open the engine's shared files (attach, detach, its end): the
// engine retries that open for as long as errno reads EINTR, even after it succeeded, so
// an EINTR the calling thread kept from before (a sigwait cut short by a stop and
// continue of the process) would hold it there for good.
void ClearStaleErrno() { errno = 0; }

// The client library's first attachment installs SIGINT and SIGTERM handlers that only
// shut its connections down, so the process would go on running: the program's own
// dispositions (the default, or a service's) are put back after it.
IAttachment* AttachKeepingSignals(fb::Status& st, const std::string& name, IXpbBuilder* dpb) {
    // Both are shared by all connections of the process, because signal dispositions belong to the
    // process and not to one attachment.
    static std::mutex mutex;
    static std::atomic<bool> restored{false};
    auto attach = [&] {
        ClearStaleErrno();
        return fb::Provider()->attachDatabase(st.get(), name.c_str(), dpb->getBufferLength(st.get()),
                                              dpb->getBuffer(st.get()));
    };
    if (restored.load()) return attach();
    std::lock_guard<std::mutex> lock(mutex);
    // Asked again under the lock, since another thread may have finished the first attach while
    // this one waited. Until one succeeds the attaches run one at a time; otherwise a thread could
    // save the library's handlers as if they were the program's own.
    if (restored.load()) return attach();
    struct sigaction onInt {}, onTerm {};
    sigaction(SIGINT, nullptr, &onInt);
    sigaction(SIGTERM, nullptr, &onTerm);
    IAttachment* att = attach();
    sigaction(SIGINT, &onInt, nullptr);
    sigaction(SIGTERM, &onTerm, nullptr);
    // After a failed attach the flag stays down, and the next call saves and restores the
    // dispositions again.
    if (att) restored.store(true);
    return att;
}

}  // namespace

bool IsServerLocation(std::string_view clientName) {
    std::string_view n = clientName;
    for (std::string_view p : {"inet://", "inet4://", "inet6://", "wnet://"})
        if (StartsWithNoCase(n, p)) return true;
    // "[ipv6]:path": the host ends at its bracket.
    std::size_t from = 0;
    if (!n.empty() && n.front() == '[') {
        from = n.find(']');
        if (from == std::string_view::npos) return false;
    }
    // The search starts at the closing bracket, if there is one, so colons inside an IPv6 address
    // do not count: "[::1]:/d/a.fdb" finds the colon at 5 and is a server, "[::1]/a.fdb" finds
    // none. A colon at 0 has no host before it and counts as local.
    const std::size_t colon = n.find(':', from);
    return colon != std::string_view::npos && colon > 0;
}

std::string ClientDatabaseName(std::string_view location) {
    std::string loc = os::Trim(location);
    if (StartsWithNoCase(loc, "xnet://")) return loc.substr(7);
    return loc;
}

void ShutdownClient() {
    if (!gEngineUsed.load()) return;
    fb::Status st;
    ClearStaleErrno();
    fb::Provider()->shutdown(st.get(), 0, fb_shutrsn_app_stopped);
}

int VersionPart(const std::string& version, std::size_t index) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = version.find('.', start);
        // The text after the last dot is a piece too, so the loop ends only after storing it:
        // "3.0.11.33703" gives four pieces, and index 2 is "11".
        parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    std::string piece = index < parts.size() ? parts[index] : std::string();
    auto v = ParseInt64(piece);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) throw ConversionError("'" + piece + "' is not a valid integer value");
    return static_cast<int>(*v);
}

// --- PreparedStatement ---------------------------------------------------------------

PreparedStatement::~PreparedStatement() {
    input.Reset();
    // Each pointer may still be null: AcquireStatement can throw between preparing and reading the
    // metadata, and the half-filled object ends here.
    if (inMeta) inMeta->release();
    if (outMeta) outMeta->release();
    if (stmt) stmt->release();
}

// --- Connection ------------------------------------------------------------------------

Connection::Connection() = default;

Connection::~Connection() {
    try {
        Close();
    } catch (...) {
        // Reached with a handle when Close threw before its detach. After a failed detach Close
        // has already released and cleared it, so it is not released twice.
        if (attachment_) attachment_->release();
        attachment_ = nullptr;
    }
    idle_.clear();
    // Commands and transactions may outlive the connection. A command that kept its pointer would
    // call RemoveCommand on a dead object from its own destructor.
    for (Command* c : std::vector<Command*>(commands_)) c->connection_ = nullptr;
    for (Transaction* t : std::vector<Transaction*>(attachedTransactions_)) t->ConnectionDestroyed(this);
    for (Transaction* t : std::vector<Transaction*>(activeTransactions_)) t->ConnectionDestroyed(this);
    if (defaultTransaction_) Erase(defaultTransaction_->attachedConnections_, this);
}

ConnectionOptions& Connection::Options() {
    // Made on first use and not in the constructor, where a virtual call would not reach a derived
    // class's CreateOptions.
    if (!options_) options_ = CreateOptions();
    return *options_;
}

std::unique_ptr<ConnectionOptions> Connection::CreateOptions() { return std::make_unique<ConnectionOptions>(); }

void Connection::SetDatabase(std::string database) {
    if (database == database_) return;
    // A new name closes the open attachment and leaves it closed until the next Open; setting the
    // same name again disturbs nothing.
    if (Connected()) Close();
    database_ = std::move(database);
}

void Connection::Open() {
    if (attachment_) return;
    if (os::Trim(database_).empty()) throw Error("No database name is set for the connection");
    std::string user, password, role, charset, lcCtype;
    // -1 means "not given", which is why negative numbers in the parameter lines are refused below
    // while 0 is passed on.
    int numBuffers = -1, connectTimeout = -1;
    for (const auto& line : params_) {
        std::string l = os::Trim(line);
        if (l.empty()) continue;
        auto eq = l.find('=');
        std::string name = os::ToLowerAscii(os::Trim(l.substr(0, eq)));
        // Only the first '=' divides the line, so "password=a=b" gives the value "a=b". A line
        // without '=' is all name with an empty value, and of two lines for one parameter the
        // later wins.
        std::string value = eq == std::string::npos ? std::string() : l.substr(eq + 1);
        if (name.rfind("isc_dpb_", 0) == 0) name.erase(0, 8);
        if (name == "user_name" || name == "user") user = value;
        else if (name == "password") password = value;
        else if (name == "sql_role_name" || name == "role") role = value;
        else if (name == "lc_ctype") lcCtype = os::Trim(value);
        else if (name == "num_buffers" || name == "connect_timeout") {
            auto n = ParseInt64(value);
            if (!n || *n < 0 || *n > INT32_MAX) throw Error("Invalid connection parameter: " + line);
            (name == "num_buffers" ? numBuffers : connectTimeout) = static_cast<int>(*n);
        } else {
            throw Error("Unknown connection parameter: " + name);
        }
    }
    if (role.empty()) role = Options().Role;
    // The order of precedence differs from the role's: there the parameter line wins, here the
    // option does. As the option starts out as ISO8859_1, an lc_ctype line counts only once the
    // option has been blanked.
    charset = os::Trim(Options().Charset);
    if (charset.empty()) charset = lcCtype.empty() ? "ISO8859_1" : lcCtype;
    // Kept in a local until the attach has succeeded, so a failed Open leaves codec_ as it was.
    fb::TextCodec codec = fb::TextCodec::ForCharset(charset);

    fb::Status st;
    IXpbBuilder* dpb = fb::Util()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    st.Check();
    auto add = [&](unsigned char tag, const std::string& v) {
        if (!v.empty()) dpb->insertString(st.get(), tag, v.c_str());
    };
    add(isc_dpb_user_name, user);
    add(isc_dpb_password, password);
    add(isc_dpb_sql_role_name, role);
    add(isc_dpb_lc_ctype, os::ToUpperAscii(charset));
    if (numBuffers >= 0) dpb->insertInt(st.get(), isc_dpb_num_buffers, numBuffers);
    if (connectTimeout >= 0) dpb->insertInt(st.get(), isc_dpb_connect_timeout, connectTimeout);
    const std::string name = ClientDatabaseName(database_);
    const bool server = IsServerLocation(name);
    // A name for this process's own engine skips the client's remote provider, first
    // in its list, which would turn the name down only after preparing a login for a
    // server (an SRP key pair: more work than the rest of the attach).
    if (!server) dpb->insertString(st.get(), isc_dpb_config, "Providers = Engine12, Loopback");
    IAttachment* att = nullptr;
    if (!st.Failed()) {
        if (!server) gEngineUsed = true;
        att = AttachKeepingSignals(st, name, dpb);
    }
    // The builder is disposed of before the status is raised, so it is freed whether the attach
    // worked, failed or was skipped.
    dpb->dispose();
    if (st.Failed()) st.Raise();
    attachment_ = att;
    codec_ = codec;
    // Statements still held from an earlier attachment now carry a lower number, and
    // ReleaseStatement frees them instead of caching them.
    ++generation_;
}

void Connection::Close() {
    if (!attachment_) return;
    // A command may unregister while told: walk a copy, last attached first.
    std::vector<Command*> cmds(commands_.rbegin(), commands_.rend());
    // Closing one command may unregister or destroy another that is still in the copy, so the live
    // list is asked before each pointer is used.
    for (Command* c : cmds)
        if (std::find(commands_.begin(), commands_.end(), c) != commands_.end()) c->ConnectionClosing();
    // Commands have let go of their cursors by now, so the transactions can end. The copy is
    // needed because TransactionEnded takes entries out of the live list.
    for (Transaction* t : std::vector<Transaction*>(activeTransactions_)) t->ConnectionClosing(this);
    fb::Status st;
    if (metaTransaction_) {
        metaTransaction_->commit(st.get());
        // A successful commit frees the interface itself; only a failed one leaves a reference to
        // release. The error is cleared so that it does not count against the detach below, which
        // uses the same status.
        if (st.Failed()) {
            metaTransaction_->release();
            st.Clear();
        }
        metaTransaction_ = nullptr;
    }
    // Idle statements belong to this attachment and are released while it still exists.
    idle_.clear();
    ClearStaleErrno();
    attachment_->detach(st.get());
    if (st.Failed()) {
        // As with the commit, only a failed detach leaves the handle to us. It is cleared before
        // raising, so Connected() is false afterwards and a second Close returns at once.
        attachment_->release();
        attachment_ = nullptr;
        st.Raise();
    }
    attachment_ = nullptr;
}

void Connection::SetDefaultTransaction(Transaction* t) {
    if (t == defaultTransaction_) return;
    // The link is kept on both sides: the transaction lists the connections that use it as
    // default, and the old one must forget this connection before the pointer changes.
    if (defaultTransaction_) Erase(defaultTransaction_->attachedConnections_, this);
    defaultTransaction_ = t;
    if (t && std::find(t->attachedConnections_.begin(), t->attachedConnections_.end(), this) == t->attachedConnections_.end())
        t->attachedConnections_.push_back(this);
}

void Connection::CloseDataSets() {
    std::vector<Command*> cmds(commands_.rbegin(), commands_.rend());
    // Same guarded walk as in Close, since closing one dataset may remove others from the list.
    for (Command* c : cmds)
        if (std::find(commands_.begin(), commands_.end(), c) != commands_.end() && c->IsDataset()) c->CloseDataset();
}

void Connection::AddCommand(Command* c) {
    if (std::find(commands_.begin(), commands_.end(), c) == commands_.end()) commands_.push_back(c);
}

void Connection::RemoveCommand(Command* c) { Erase(commands_, c); }

void Connection::AttachTransaction(Transaction* t) {
    if (std::find(attachedTransactions_.begin(), attachedTransactions_.end(), t) == attachedTransactions_.end())
        attachedTransactions_.push_back(t);
}

void Connection::DetachTransaction(Transaction* t) { Erase(attachedTransactions_, t); }

void Connection::TransactionStarted(Transaction* t) { activeTransactions_.push_back(t); }

void Connection::TransactionEnded(Transaction* t) { Erase(activeTransactions_, t); }

// --- statements ------------------------------------------------------------------------

StatementPtr Connection::AcquireStatement(const std::string& sql, ITransaction* tra) {
    if (!attachment_) throw Error("The database is not connected");
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        // A match needs the very same text. The hit leaves idle_ and belongs to the caller, so two
        // users do not share one statement; a second request for the same text meanwhile prepares
        // another.
        if ((*it)->sql == sql) {
            StatementPtr p = std::move(*it);
            idle_.erase(it);
            return p;
        }
    }
    fb::Status st;
    auto p = std::make_unique<PreparedStatement>();
    p->sql = sql;
    p->generation = generation_;
    // The server reads the statement text in the connection's character set.
    const std::string text = codec_.ToDb(sql);
    // Without a transaction from the caller the statement is prepared in the look-up transaction.
    // The length 0 tells the library to read up to the terminating zero, and 3 is the SQL dialect.
    p->stmt = attachment_->prepare(st.get(), tra ? tra : MetaTransaction(), 0, text.c_str(), 3,
                                   IStatement::PREPARE_PREFETCH_METADATA);
    if (st.Failed()) {
        // Raise unwinds through the PreparedStatement destructor, which releases whatever stmt
        // holds, so it must be null here.
        p->stmt = nullptr;
        st.Raise();
    }
    p->type = p->stmt->getType(st.get());
    st.Check();
    p->input.SetRefusesUnstorable(Options().RefuseUnstorableText && !p->IsSelect() && !p->IsDdl());
    p->inMeta = p->stmt->getInputMetadata(st.get());
    st.Check();
    p->outMeta = p->stmt->getOutputMetadata(st.get());
    st.Check();
    p->inSlots = fb::DescribeSlots(p->inMeta, st);
    p->outSlots = fb::DescribeSlots(p->outMeta, st);
    p->outLength = p->outMeta->getMessageLength(st.get());
    st.Check();
    return p;
}

void Connection::ReleaseStatement(StatementPtr stmt) {
    if (!stmt) return;
    // A statement is dropped when there is no attachment, when it comes from an earlier one, or
    // when caching is turned off.
    if (!attachment_ || stmt->generation != generation_ || cacheCapacity_ == 0) return;  // freed here
    // The front is the most recent, so trimming from the back drops the one unused longest: with a
    // capacity of 64, the 65th idle statement pushes out the oldest.
    idle_.push_front(std::move(stmt));
    while (idle_.size() > cacheCapacity_) idle_.pop_back();
}

void Connection::FlushStatementCache() { idle_.clear(); }

void Connection::SetStatementCacheCapacity(std::size_t n) {
    // Lowering the capacity frees the surplus at once; 0 empties the cache and makes
    // ReleaseStatement free each statement it is given.
    cacheCapacity_ = n;
    while (idle_.size() > cacheCapacity_) idle_.pop_back();
}

ITransaction* Connection::MetaTransaction() {
    if (!attachment_) throw Error("The database is not connected");
    if (!metaTransaction_) {
        // Started on first need and kept until Close. Read committed lets it see what others
        // commit later, so one long-lived transaction serves all look-ups.
        std::string tpb = BuildTpb(IsolationLevel::ReadOnlyReadCommitted, {"nowait"});
        fb::Status st;
        metaTransaction_ = attachment_->startTransaction(st.get(), static_cast<unsigned>(tpb.size()),
                                                         reinterpret_cast<const unsigned char*>(tpb.data()));
        if (st.Failed()) {
            metaTransaction_ = nullptr;
            st.Raise();
        }
    }
    return metaTransaction_;
}

// --- information -----------------------------------------------------------------------

std::string Connection::InfoItem(unsigned char item) {
    if (!attachment_) throw Error("The database is not connected");
    // User names come as one entry per user, so that item gets a much larger buffer than the
    // others.
    std::vector<unsigned char> buf(item == isc_info_user_names ? 65536 : 1024);
    unsigned char items[] = {item, isc_info_end};
    fb::Status st;
    attachment_->getInfo(st.get(), sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
    st.Check();
    std::string all;
    for (const auto& it : fb::ParseInfo(buf.data(), buf.size()))
        if (it.item == item) {
            // Several occurrences (user names) are kept one after another with their length.
            all += static_cast<char>(it.data.size() & 0xFF);
            // The low byte comes first: a length of 300 is stored as 44 and 1, and Occurrences
            // reads it back as 44 + 1 * 256.
            all += static_cast<char>((it.data.size() >> 8) & 0xFF);
            all += it.data;
        }
    return all;
}

namespace {

// Splits what InfoItem joined. A length that runs past the end yields the bytes that are there and
// ends the loop; a lone last byte is ignored.
std::vector<std::string> Occurrences(const std::string& all) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i + 2 <= all.size()) {
        std::size_t l = static_cast<unsigned char>(all[i]) | (static_cast<std::size_t>(static_cast<unsigned char>(all[i + 1])) << 8);
        out.push_back(all.substr(i + 2, l));
        i += 2 + l;
    }
    return out;
}

// Two layers are unpacked: the first occurrence of the item, then the first counted string inside
// it. If either is missing the result is empty.
std::string FirstCounted(const std::string& all) {
    auto occ = Occurrences(all);
    if (occ.empty()) return {};
    auto strings = fb::CountedStrings(occ.front());
    return strings.empty() ? std::string() : strings.front();
}

}  // namespace

std::string Connection::FirebirdVersion() { return FirstCounted(InfoItem(isc_info_firebird_version)); }

std::string Connection::ServerVersionFull() { return FirstCounted(InfoItem(isc_info_version)); }

std::string Connection::ServerVersion() {
    // "LI-V3.0.11.33703 Firebird 3.0" -> "3.0.11.33703" (the engine's own item; the
    // implementation item reports an InterBase-compatible 6.x number instead)
    std::string full = FirebirdVersion();
    std::size_t start = full.find("-V");
    // With "-V" at 2 the number starts at 4 and ends before the blank at 16. A text without "-V"
    // is read from its first digit, and one without digits gives an empty version.
    start = start == std::string::npos ? full.find_first_of("0123456789") : start + 2;
    if (start == std::string::npos) return {};
    std::size_t end = full.find_first_not_of("0123456789.", start);
    return full.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Connection::Lost() {
    if (!attachment_) return false;
    fb::Status st;
    attachment_->ping(st.get());
    if (!st.Failed()) return false;
    // The status is raised and caught on the spot to get a DatabaseError that can be asked for its
    // codes. A ping that fails for another reason does not count as lost.
    try {
        st.Raise();
    } catch (const DatabaseError& e) {
        // After a network error the client library drops the attachment: its handle is
        // then invalid to it.
        return e.Unreachable() || e.HasCode(kIscBadDbHandle);
    }
}

// When ServerVersion finds no number, VersionPart throws ConversionError here, whereas the ODS
// methods below return 0 for an item that was not reported.
int Connection::ServerMajorVersion() { return VersionPart(ServerVersion(), 0); }
int Connection::ServerMinorVersion() { return VersionPart(ServerVersion(), 1); }

int Connection::ODSMajorVersion() {
    auto occ = Occurrences(InfoItem(isc_info_ods_version));
    return occ.empty() ? 0 : static_cast<int>(fb::InfoInt(occ.front()));
}

int Connection::ODSMinorVersion() {
    auto occ = Occurrences(InfoItem(isc_info_ods_minor_version));
    return occ.empty() ? 0 : static_cast<int>(fb::InfoInt(occ.front()));
}

std::vector<std::string> Connection::UserNames() {
    std::vector<std::string> names;
    for (const auto& d : Occurrences(InfoItem(isc_info_user_names))) {
        if (d.empty()) continue;
        // The first byte is the name's length: a 6 followed by "SYSDBA" gives "SYSDBA", which is
        // then converted from the connection's character set.
        std::size_t l = static_cast<unsigned char>(d[0]);
        names.push_back(codec_.FromDb(d.substr(1, l)));
    }
    return names;
}

std::string Connection::ClientVersion() {
    char buf[200] = {};
    // This asks the client library and not a server, so it needs no attachment.
    isc_get_client_version(buf);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// --- direct statements -----------------------------------------------------------------

Value Connection::ExecSQL(const std::string& sql, const std::vector<Value>& values) {
    if (!Connected()) Open();
    // Declared before the query so that it is destroyed after it: the query's destructor still
    // unregisters itself from its transaction.
    Transaction own;
    Transaction* tra = defaultTransaction_;
    if (!tra) {
        own.SetDefaultConnection(this);
        tra = &own;
    }
    Query q;
    q.SetConnection(this);
    q.SetTransaction(tra);
    q.SQL().SetText(sql);
    db::Params& ps = q.GetParams();
    // Too many values are refused before anything runs; with fewer, the remaining parameters are
    // left unset here.
    if (values.size() > ps.Count())
        throw Error("ExecSQL: " + std::to_string(values.size()) + " values for " + std::to_string(ps.Count()) +
                    " parameters");
    for (std::size_t i = 0; i < values.size(); ++i) ps[i].SetValue(values[i]);
    q.Execute();
    // A copy, so that the output columns can be added beside the inputs without changing the
    // query's own parameters.
    db::Params result = ps;
    Value first;
    // Only the current row, the first, is read. Without a result set or with an empty one, the
    // returned value stays a default Value.
    if (q.Active() && !q.IsEmpty()) {
        for (std::size_t i = 0; i < q.FieldCount(); ++i) {
            Field& f = q.Fields(i);
            Param& p = result.Add(f.FieldName(), ParamType::Output, f.GetDataType());
            p.SetValue(f.AsVariant());
            if (i == 0) first = p.GetValue();
        }
    }
    q.Close();
    // The row has been copied and the query closed before the commit. A default transaction is not
    // committed here but left to its owner.
    if (tra == &own && own.Active()) own.Commit();
    // Replaced only at the end, so after a failed call ParamByName still gives the previous call's
    // values.
    execParams_ = std::move(result);
    return first;
}

}  // namespace brl::db
