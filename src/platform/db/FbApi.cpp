/*
 * Turns Firebird's message buffers, status vectors, blobs and info blocks into the layer's own
 * values and errors, and back. On the way out, Bind chooses a wire type for each value, builds
 * metadata to suit, then fills one buffer, writing blobs as it goes. On the way in, DescribeSlots
 * copies the engine's offsets and types into Slot records, which ReadSlot uses to pick a value out
 * of a raw row. Both directions take text through a TextCodec and dates through the Isc helpers.
 * Engine calls report into a Status, whose Check or Raise turns a failure into a DatabaseError.
 */
#include "platform/db/FbApi.h"

#include <cerrno>
#include <cstring>

#include "platform/db/Error.h"
#include "platform/os/Encoding.h"

namespace brl::db::fb {

using namespace Firebird;

// The static is filled on the first call, and its initialisation is thread-safe, so the status,
// utility and provider objects below come from one master.
IMaster* Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

IUtil* Util() {
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

// Callers share this one reference and must not release it.
IProvider* Provider() {
    // Kept for the life of the process.
    static IProvider* provider = Master()->getDispatcher();
    return provider;
}

// --- Status ------------------------------------------------------------------------------

namespace {

// A Firebird server sends the operating system's error of a failed file operation as the
// text its C library gives (its messages are not translated), not as the number: the
// number of the texts that matter here, 0 for any other.
int SystemErrorOfText(const char* text) {
    static const struct {
        const char* text;
        int error;
    } kTexts[] = {{"No space left on device", ENOSPC}, {"Disk quota exceeded", EDQUOT}};
    // The match is on the whole text; a null pointer or a text that differs in any way gives 0,
    // which Raise takes as nothing to record.
    for (const auto& t : kTexts)
        if (text && std::strcmp(text, t.text) == 0) return t.error;
    return 0;
}

}  // namespace

// The wrapper points at the status object, so status_ has to be initialised first; the order of
// the members in the class ensures that.
Status::Status() : status_(Master()->getStatus()), wrapper_(status_) {}

// Only the status object is owned; the wrapper merely refers to it.
Status::~Status() { status_->dispose(); }

// Tests the error bit alone, so a status that carries just warnings does not count as failed. The
// cast is needed because getState() is not a const method.
bool Status::Failed() const { return (const_cast<CheckStatusWrapper&>(wrapper_).getState() & IStatus::STATE_ERRORS) != 0; }

void Status::Check() {
    if (Failed()) Raise();
}

// Throws whether or not Failed() is true, so callers test first. Codes and message are both taken
// from the status before it is cleared, and clearing it leaves the object ready for another call
// if the exception is caught.
void Status::Raise() {
    std::vector<std::intptr_t> codes;
    std::vector<int> systemErrors;
    const intptr_t* v = wrapper_.getErrors();
    // The vector is a run of tagged arguments closed by isc_arg_end. Each tag is followed by one
    // word, except isc_arg_cstring, which is followed by a length and a pointer. Skipping the
    // wrong number of words would make the loop read a value as a tag.
    while (v && *v != isc_arg_end) {
        intptr_t arg = *v++;
        switch (arg) {
            case isc_arg_gds: codes.push_back(*v++); break;
            case isc_arg_cstring: v += 2; break;
            case isc_arg_unix: systemErrors.push_back(static_cast<int>(*v++)); break;
            case isc_arg_interpreted:
                if (const int e = SystemErrorOfText(reinterpret_cast<const char*>(*v++))) systemErrors.push_back(e);
                break;
            default: ++v; break;
        }
    }
    char buf[4096];
    unsigned len = Util()->formatStatus(buf, sizeof buf, &wrapper_);
    // At most 4095 bytes of message are kept, should the reported length reach the buffer's size.
    std::string text(buf, len < sizeof buf ? len : sizeof buf - 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    wrapper_.init();
    // The server writes texts in the connection character set (ISO8859_1).
    throw DatabaseError(os::IsValidUtf8(text) ? text : os::Latin1ToUtf8(text), std::move(codes),
                        std::move(systemErrors));
}

// --- text --------------------------------------------------------------------------------

std::string TextCodec::ToDb(std::string_view utf8) const {
    // The result is in the byte form that charsetId announces to the engine, so kind and charsetId
    // must always be set as a pair. Holds() relies on this method and FromDb undoing each other
    // for text the character set can hold.
    switch (kind) {
        case Kind::Latin1: return os::Utf8ToLatin1(utf8);
        case Kind::Ansi: return os::Utf8ToAnsi(utf8);
        case Kind::Utf8: return std::string(utf8);
    }
    return {};
}

std::string TextCodec::FromDb(std::string_view bytes) const {
    switch (kind) {
        case Kind::Latin1: return os::Latin1ToUtf8(bytes);
        case Kind::Ansi: return os::AnsiToUtf8(bytes);
        // Valid UTF-8 is copied as it is; anything else is rebuilt by way of code points instead
        // of being handed on with its broken bytes.
        case Kind::Utf8: return os::IsValidUtf8(bytes) ? std::string(bytes) : os::CodePointsToUtf8(os::Utf8ToCodePoints(bytes));
    }
    return {};
}

// The name is trimmed and upper-cased first, so " win1252 " is accepted. An empty name means
// ISO8859_1, and NONE is read and written as Latin-1 under its own id 0. An unlisted name throws,
// since no conversion is known for it.
TextCodec TextCodec::ForCharset(std::string_view name) {
    std::string n = os::ToUpperAscii(os::Trim(name));
    TextCodec c;
    if (n.empty() || n == "ISO8859_1") c = {21, Kind::Latin1};
    else if (n == "NONE") c = {0, Kind::Latin1};
    else if (n == "WIN1252") c = {53, Kind::Ansi};
    else if (n == "UTF8") c = {4, Kind::Utf8};
    else if (n == "UNICODE_FSS") c = {3, Kind::Utf8};
    else throw Error("Character set " + n + " is not supported by the connection");
    return c;
}

// --- slots -------------------------------------------------------------------------------

std::vector<Slot> DescribeSlots(IMessageMetadata* meta, Status& st) {
    std::vector<Slot> slots;
    // A statement without metadata is treated as one without fields.
    if (!meta) return slots;
    unsigned n = meta->getCount(st.get());
    st.Check();
    slots.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        Slot& s = slots[i];
        // The lowest bit of a type is its nullable flag. Clearing it lets the rest of the layer
        // compare with the plain SQL_* constants: 449 becomes 448, SQL_VARYING.
        s.type = meta->getType(st.get(), i) & ~1u;
        s.subType = meta->getSubType(st.get(), i);
        s.length = meta->getLength(st.get(), i);
        s.scale = meta->getScale(st.get(), i);
        s.charSet = meta->getCharSet(st.get(), i);
        s.offset = meta->getOffset(st.get(), i);
        s.nullOffset = meta->getNullOffset(st.get(), i);
        s.nullable = meta->isNullable(st.get(), i);
        const char* alias = meta->getAlias(st.get(), i);
        const char* field = meta->getField(st.get(), i);
        const char* rel = meta->getRelation(st.get(), i);
        st.Check();
        // The alias wins, so a column renamed in the query is found under its new name; without
        // one the column's own name is used. The engine may give null pointers, which become empty
        // strings.
        s.name = alias && *alias ? alias : (field ? field : "");
        s.field = field ? field : "";
        s.relation = rel ? rel : "";
    }
    return slots;
}

bool SlotIsText(const Slot& s) { return s.type == SQL_TEXT || s.type == SQL_VARYING; }

// Integers with a scale are exact decimals: a NUMERIC(9,2) arrives as SQL_LONG with scale -2 and
// so is Bcd, not Integer. Text in the OCTETS set is binary, and blob subtype 1 is text.
DataType SlotDataType(const Slot& s) {
    switch (s.type) {
        case SQL_TEXT:
        case SQL_VARYING: return s.charSet == kCsOctets ? DataType::Bytes : DataType::String;
        case SQL_SHORT: return s.scale == 0 ? DataType::Smallint : DataType::Bcd;
        case SQL_LONG: return s.scale == 0 ? DataType::Integer : DataType::Bcd;
        case SQL_INT64: return s.scale == 0 ? DataType::Largeint : DataType::Bcd;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return DataType::Float;
        case SQL_TIMESTAMP: return DataType::DateTime;
        case SQL_TYPE_DATE: return DataType::Date;
        case SQL_TYPE_TIME: return DataType::Time;
        case SQL_BOOLEAN: return DataType::Boolean;
        case SQL_BLOB: return s.subType == 1 ? DataType::Memo : DataType::Blob;
        default: return DataType::Unknown;
    }
}

// --- dates -------------------------------------------------------------------------------

namespace {
constexpr std::int64_t kMsPerDay = 86400000;
constexpr int kIscDateOfZero = 15018;  // 1899-12-30 counted from 1858-11-17
}  // namespace

// Day 15018 gives 0 and day 15020 gives 2, which is 1900-01-01.
TDateTime FromIscDate(ISC_DATE d) { return TDateTime(static_cast<double>(d - kIscDateOfZero)); }

// The engine counts time in ten-thousandths of a second, so dividing by 10 gives milliseconds and
// drops the last digit. Noon is 432000000, or 43200000 ms.
TDateTime FromIscTime(ISC_TIME t) { return TDateTime::FromTotalMilliseconds(static_cast<std::int64_t>(t / 10)); }

TDateTime FromIscTimestamp(ISC_DATE d, ISC_TIME t) {
    return TDateTime::FromTotalMilliseconds(static_cast<std::int64_t>(d - kIscDateOfZero) * kMsPerDay + t / 10);
}

// Splits into a day and a time that is never negative, because the engine's time part counts
// forward from midnight.
void ToIscTimestamp(TDateTime v, ISC_DATE& d, ISC_TIME& t) {
    std::int64_t ms = v.TotalMilliseconds();
    // Rounds down for negative values, where plain division would round towards zero. For -1 ms,
    // days is -1 and rest is 86399999, which gives day 15017 with time 863999990, the last
    // millisecond before day 15018.
    std::int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    std::int64_t rest = ms - days * kMsPerDay;
    d = static_cast<ISC_DATE>(days + kIscDateOfZero);
    t = static_cast<ISC_TIME>(rest * 10);
}

// --- blobs -------------------------------------------------------------------------------

std::string ReadBlob(IAttachment* att, ITransaction* tra, const ISC_QUAD& id, Status& st) {
    // openBlob takes a pointer to a non-const id, so it gets a copy.
    ISC_QUAD bid = id;
    IBlob* blob = att->openBlob(st.get(), tra, &bid, 0, nullptr);
    st.Check();
    std::string out;
    char buf[32768];
    for (;;) {
        unsigned len = 0;
        int r = blob->getSegment(st.get(), sizeof buf, buf, &len);
        // RESULT_SEGMENT means the segment is longer than the buffer; what was read is kept and
        // the next call goes on with the rest of it. Both results therefore append and continue.
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
            out.append(buf, len);
            continue;
        }
        if (r == IStatus::RESULT_NO_DATA) break;
        // Raise() does not return, so the handle has to be released before it.
        blob->release();
        st.Raise();
    }
    // A successful close also releases the blob, so release() is called only when close fails.
    // Releasing after a success would free it twice.
    blob->close(st.get());
    if (st.Failed()) {
        blob->release();
        st.Raise();
    }
    return out;
}

// The id is filled in by createBlob and is returned once the blob has been closed. Empty input
// writes no segment and still yields a valid, empty blob.
ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, std::string_view bytes, Status& st) {
    ISC_QUAD id{};
    IBlob* blob = att->createBlob(st.get(), tra, &id, 0, nullptr);
    st.Check();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Cuts the data into pieces whose length a segment can carry: 70000 bytes go as 32768,
        // 32768 and 4464.
        std::size_t n = std::min<std::size_t>(32768, bytes.size() - pos);
        blob->putSegment(st.get(), static_cast<unsigned>(n), bytes.data() + pos);
        if (st.Failed()) {
            blob->release();
            st.Raise();
        }
        pos += n;
    }
    blob->close(st.get());
    if (st.Failed()) {
        blob->release();
        st.Raise();
    }
    return id;
}

Value ReadSlot(const Slot& s, const std::uint8_t* msg, const TextCodec& codec, const BlobContext& blobs, bool trimChar,
               bool raw) {
    // The null indicator comes first, because the data bytes of a null slot have no meaning.
    if (SlotIsNull(s, msg)) return Value();
    const std::uint8_t* p = msg + s.offset;
    auto text = [&](const char* data, std::size_t len) -> Value {
        // Binary columns are never decoded, and raw leaves the others undecoded too.
        if (s.charSet == kCsOctets || raw) return Value::FromBytes(std::string(data, len));
        return Value(codec.FromDb(std::string_view(data, len)));
    };
    // The engine's scale is a negative power of ten while Decimal takes a count of decimals, hence
    // the sign change: 12345 with scale -2 becomes 123.45.
    auto scaled = [&](std::int64_t v) -> Value { return s.scale == 0 ? Value(static_cast<long long>(v)) : Value(Decimal(v, -s.scale)); };
    switch (s.type) {
        case SQL_TEXT: {
            std::size_t len = s.length;
            const char* d = reinterpret_cast<const char*>(p);
            // CHAR values come padded with blanks to their full length. OCTETS are left alone,
            // since a trailing 0x20 there is data.
            if (trimChar && s.charSet != kCsOctets)
                while (len > 0 && d[len - 1] == ' ') --len;
            return text(d, len);
        }
        case SQL_VARYING: {
            std::uint16_t len;
            // A varying slot starts with a two-byte length and the text follows. Copying with
            // memcpy, here and below, puts no alignment demand on the message buffer.
            std::memcpy(&len, p, 2);
            return text(reinterpret_cast<const char*>(p + 2), len);
        }
        case SQL_SHORT: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return scaled(v);
        }
        case SQL_LONG: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return scaled(v);
        }
        case SQL_INT64: {
            std::int64_t v;
            std::memcpy(&v, p, 8);
            return scaled(v);
        }
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            return Value(static_cast<double>(v));
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, p, 8);
            return Value(v);
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, 4);
            return Value::Date(FromIscDate(d));
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, p, 4);
            return Value::Time(FromIscTime(t));
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            return Value(FromIscTimestamp(ts.timestamp_date, ts.timestamp_time));
        }
        case SQL_BOOLEAN: return Value(p[0] != 0);
        case SQL_BLOB: {
            // The row holds just the blob's id. The content is fetched now, through a live
            // attachment and transaction, unlike the other types, whose values lie in the row
            // itself.
            if (!blobs.att || !blobs.tra)
                throw Error("The blob field " + s.name + " can not be read: its transaction has ended");
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            Status st;
            std::string bytes = ReadBlob(blobs.att, blobs.tra, id, st);
            // Only a text blob outside OCTETS is decoded; other subtypes, and raw reads, keep
            // their stored bytes.
            if (s.subType == 1 && !raw && s.charSet != kCsOctets) return Value(codec.FromDb(bytes));
            return Value::FromBytes(std::move(bytes));
        }
        case SQL_NULL: return Value();
        default: throw Error("Field " + s.name + " has a data type the layer does not read (" + std::to_string(s.type) + ")");
    }
}

// --- input messages ----------------------------------------------------------------------

InputMessage::~InputMessage() { Reset(); }

// With meta_ null the next Bind builds its layout afresh. The refusesUnstorable_ setting is kept.
void InputMessage::Reset() {
    if (meta_) meta_->release();
    meta_ = nullptr;
    shapes_.clear();
    bound_.clear();
    buffer_.clear();
}

namespace {

unsigned TextLength(std::size_t n, const std::string& name) {
    if (n > 32765)
        throw Error("Parameter " + name + ": a text of " + std::to_string(n) + " bytes does not fit a non-blob parameter");
    // An empty text counts as one byte, so it too gets a length of 64.
    unsigned len = static_cast<unsigned>(n < 1 ? 1 : n);
    // Round up so that texts of similar length share one message layout.
    unsigned rounded = (len + 63) / 64 * 64;
    // Lengths 1 to 64 give 64 and 65 gives 128. From 32705 up the rounding reaches 32768, which is
    // cut back to the 32765 limit.
    return rounded > 32765 ? 32765 : rounded;
}

// Text types do not belong here, as their length depends on the value. The 8 of the default serves
// 64-bit integers, doubles, timestamps and blob ids.
unsigned FixedLength(unsigned type) {
    switch (type) {
        case SQL_SHORT: return 2;
        case SQL_LONG:
        case SQL_FLOAT:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME: return 4;
        case SQL_BOOLEAN: return 1;
        default: return 8;
    }
}

}  // namespace

// Works in three passes: choose a shape for each value, rebuild metadata and buffer if the shapes
// differ from the last call, then copy the values in. The slots, values and names must run in
// parallel, one entry per parameter. A null pointer in values is bound as NULL.
void InputMessage::Bind(IMessageMetadata* described, const std::vector<Slot>& slots,
                        const std::vector<const Value*>& values, const TextCodec& codec, IAttachment* att,
                        ITransaction* tra, Status& st, const std::vector<std::string>& names) {
    const std::size_t n = slots.size();
    std::vector<Shape> shapes(n);
    std::vector<std::string> texts(n);
    // Sized up front and never grown, since vals may point into it until the buffer is filled.
    std::vector<Value> converted(n);
    std::vector<const Value*> vals(values);
    for (std::size_t i = 0; i < n; ++i) {
        const Slot& ds = slots[i];
        const Value*& v = vals[i];
        // Texts for date and time columns are read in the program's fixed format
        // (dd/mm/yyyy), never in the engine's.
        if (v && v->IsText() && (ds.type == SQL_TYPE_DATE || ds.type == SQL_TYPE_TIME || ds.type == SQL_TIMESTAMP)) {
            // The parsed value replaces the text in the local pointer list only, so the caller's
            // vector stays as it was. A text that does not parse goes on as text.
            if (auto d = ParseDateTimeText(v->TextOrBytes())) {
                converted[i] = ds.type == SQL_TYPE_DATE ? Value::Date(*d) : (ds.type == SQL_TYPE_TIME ? Value::Time(*d) : Value(*d));
                v = &converted[i];
            }
        }
        // Starts from what the engine described; a NULL has no type of its own and keeps this.
        Shape sh{ds.type, static_cast<unsigned>(ds.subType), ds.length, ds.charSet, ds.scale};
        // Has to happen in this first pass: blobs are written in the last one, so a refused text
        // leaves nothing behind in the database.
        if (refusesUnstorable_ && v && v->IsText() && !codec.Holds(v->TextOrBytes())) throw UnstorableText(names[i]);
        if (v && !v->IsNull()) {
            if (ds.type == SQL_BLOB) {
                sh = {SQL_BLOB, static_cast<unsigned>(ds.subType), 8, ds.charSet, 0};
            } else {
                switch (v->kind()) {
                    case Value::Kind::Text:
                        // Encoded once and kept for the last pass, because the shape needs the
                        // length in database bytes, not in UTF-8 bytes.
                        texts[i] = codec.ToDb(v->TextOrBytes());
                        sh = {SQL_VARYING, 0, TextLength(texts[i].size(), names[i]), codec.charsetId, 0};
                        break;
                    case Value::Kind::Bytes:
                        // Bytes bound to a text column carry that column's own character set, so
                        // the engine sees them as already encoded; for other columns they go as
                        // OCTETS.
                        sh = {SQL_VARYING, 0, TextLength(v->TextOrBytes().size(), names[i]),
                              SlotIsText(ds) ? ds.charSet : kCsOctets, 0};
                        break;
                    case Value::Kind::Boolean: sh = {SQL_BOOLEAN, 0, 1, 0, 0}; break;
                    case Value::Kind::Integer: sh = {SQL_INT64, 0, 8, 0, 0}; break;
                    case Value::Kind::Float: sh = {SQL_DOUBLE, 0, 8, 0, 0}; break;
                    // The number is sent as its unscaled integer with the scale in the metadata:
                    // 123.45 goes as 12345 with scale -2.
                    case Value::Kind::Decimal: sh = {SQL_INT64, 0, 8, 0, -v->RawScale()}; break;
                    case Value::Kind::Date: sh = {SQL_TYPE_DATE, 0, 4, 0, 0}; break;
                    case Value::Kind::Time: sh = {SQL_TYPE_TIME, 0, 4, 0, 0}; break;
                    case Value::Kind::DateTime: sh = {SQL_TIMESTAMP, 0, 8, 0, 0}; break;
                    case Value::Kind::Null: break;
                }
            }
        }
        shapes[i] = sh;
    }
    // Repeated calls with the same shapes reuse metadata and buffer, which is what the rounding in
    // TextLength is for: texts of 10 and 40 bytes both have length 64.
    if (!meta_ || shapes != shapes_) {
        IMetadataBuilder* b = described->getBuilder(st.get());
        st.Check();
        for (std::size_t i = 0; i < n && !st.Failed(); ++i) {
            const Shape& sh = shapes[i];
            unsigned idx = static_cast<unsigned>(i);
            // The nullable bit is set on every parameter, so the indicator written below is
            // honoured.
            b->setType(st.get(), idx, sh.type | 1u);
            if (sh.type == SQL_TEXT || sh.type == SQL_VARYING) {
                b->setLength(st.get(), idx, sh.length);
                b->setCharSet(st.get(), idx, sh.charSet);
            } else if (sh.type != SQL_NULL) {
                b->setLength(st.get(), idx, FixedLength(sh.type));
            }
            b->setSubType(st.get(), idx, static_cast<int>(sh.subType));
            b->setScale(st.get(), idx, sh.scale);
            if (sh.type == SQL_BLOB) b->setCharSet(st.get(), idx, sh.charSet);
        }
        IMessageMetadata* meta = st.Failed() ? nullptr : b->getMetadata(st.get());
        // The builder is released before Check(), which may throw. The old metadata goes only
        // after that, so a failed build leaves the previous one in place.
        b->release();
        st.Check();
        if (meta_) meta_->release();
        meta_ = meta;
        shapes_ = std::move(shapes);
        // Offsets are read back from the metadata just built; those in slots belong to the
        // engine's own layout and would not fit this buffer.
        bound_ = DescribeSlots(meta_, st);
        unsigned len = meta_->getMessageLength(st.get());
        st.Check();
        buffer_.assign(len, 0);
    }
    std::uint8_t* buf = buffer_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Slot& bs = bound_[i];
        const Value* v = vals[i];
        // -1 marks NULL and 0 a value. For NULL the data bytes are left as they are, since the
        // indicator decides.
        std::int16_t ind = (v && !v->IsNull()) ? 0 : -1;
        std::memcpy(buf + bs.nullOffset, &ind, 2);
        if (ind) continue;
        std::uint8_t* p = buf + bs.offset;
        switch (bs.type) {
            case SQL_VARYING: {
                const std::string& data = v->IsText() ? texts[i] : v->TextOrBytes();
                // Fits in 16 bits, as TextLength has already refused anything above 32765 bytes.
                std::uint16_t len = static_cast<std::uint16_t>(data.size());
                std::memcpy(p, &len, 2);
                std::memcpy(p + 2, data.data(), data.size());
                break;
            }
            case SQL_BOOLEAN: p[0] = v->ToBoolean() ? 1 : 0; break;
            case SQL_INT64: {
                // A Decimal must give its unscaled integer, because its scale is already in the
                // metadata; ToInt64() is for plain integers.
                std::int64_t x = v->kind() == Value::Kind::Decimal ? v->RawInt() : v->ToInt64();
                std::memcpy(p, &x, 8);
                break;
            }
            case SQL_DOUBLE: {
                double x = v->ToDouble();
                std::memcpy(p, &x, 8);
                break;
            }
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TIMESTAMP: {
                ISC_DATE d;
                ISC_TIME t;
                ToIscTimestamp(v->ToDateTime(), d, t);
                if (bs.type == SQL_TYPE_DATE) std::memcpy(p, &d, 4);
                else if (bs.type == SQL_TYPE_TIME) std::memcpy(p, &t, 4);
                else {
                    // A timestamp is laid out as the date followed by the time, four bytes each.
                    std::memcpy(p, &d, 4);
                    std::memcpy(p + 4, &t, 4);
                }
                break;
            }
            case SQL_BLOB: {
                // A blob parameter takes any kind of value: text is encoded, bytes go unchanged,
                // and other kinds are stored as their text form. A new blob is created on each
                // call, within the given transaction.
                std::string bytes = v->IsText() ? codec.ToDb(v->TextOrBytes())
                                                : (v->IsBytes() ? v->TextOrBytes() : codec.ToDb(v->ToString()));
                ISC_QUAD id = WriteBlob(att, tra, bytes, st);
                std::memcpy(p, &id, sizeof id);
                break;
            }
            default:
                // A described slot given a value of another kind: let the engine convert text.
                throw Error("Parameter " + names[i] + ": value of an unexpected kind for its data type");
        }
    }
}

// --- information items -------------------------------------------------------------------

std::vector<InfoItem> ParseInfo(const unsigned char* buf, std::size_t len) {
    // Stops at an end or truncation mark, or at an item whose header or data would run past the
    // buffer, and returns the complete items found before it.
    std::vector<InfoItem> items;
    std::size_t i = 0;
    while (i < len) {
        unsigned char item = buf[i];
        if (item == isc_info_end || item == isc_info_truncated) break;
        if (i + 3 > len) break;
        // The length is little-endian: bytes 4 and 1 mean 4 + 256 = 260.
        std::size_t l = static_cast<std::size_t>(buf[i + 1]) | (static_cast<std::size_t>(buf[i + 2]) << 8);
        if (i + 3 + l > len) break;
        items.push_back({item, std::string(reinterpret_cast<const char*>(buf + i + 3), l)});
        i += 3 + l;
    }
    return items;
}

std::vector<std::string> CountedStrings(std::string_view data) {
    std::vector<std::string> out;
    if (data.empty()) return out;
    std::size_t count = static_cast<unsigned char>(data[0]);
    std::size_t i = 1;
    // Bounded by the data as well as by the count, so a count that is too high ends the loop
    // early. As i is below the size, substr gets a valid start and shortens a text that would run
    // over the end.
    for (std::size_t k = 0; k < count && i < data.size(); ++k) {
        std::size_t l = static_cast<unsigned char>(data[i]);
        out.emplace_back(data.substr(i + 1, l));
        i += 1 + l;
    }
    return out;
}

// Reads little-endian: bytes 0x10 0x27 give 10000. Missing high bytes count as zero, no data gives
// 0, and bytes after the eighth are ignored.
std::int64_t InfoInt(std::string_view data) {
    std::int64_t v = 0;
    for (std::size_t i = 0; i < data.size() && i < 8; ++i) v |= static_cast<std::int64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return v;
}

}  // namespace brl::db::fb
