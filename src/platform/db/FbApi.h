#pragma once
// Internal to the data-access layer: the Firebird OO API entry points, status
// handling, message slots and blobs. Callers of the layer never include this.
#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"

namespace brl::db::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provider();

// A status object for one series of calls; Check() raises DatabaseError.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    bool Failed() const;
    void Check();
    void Clear() { wrapper_.init(); }
    [[noreturn]] void Raise();

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Character set ids the layer treats specially.
constexpr unsigned kCsNone = 0;
constexpr unsigned kCsOctets = 1;

// Conversion between program text (UTF-8) and the connection character set.
struct TextCodec {
    unsigned charsetId = 21;  // ISO8859_1
    enum class Kind { Latin1, Ansi, Utf8 } kind = Kind::Latin1;
    std::string ToDb(std::string_view utf8) const;
    std::string FromDb(std::string_view bytes) const;
    // Whether the text goes to the database and comes back as it is.
    bool Holds(std::string_view utf8) const { return FromDb(ToDb(utf8)) == utf8; }
    static TextCodec ForCharset(std::string_view name);
};

// One field of a message as described by the engine.
struct Slot {
    unsigned type = 0;  // SQL_* without the nullable bit
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    bool nullable = true;
    std::string name;      // alias (output) or field name
    std::string relation;  // table of the column, if any
    std::string field;     // column name in that table
};

std::vector<Slot> DescribeSlots(Firebird::IMessageMetadata* meta, Status& st);
DataType SlotDataType(const Slot& s);
bool SlotIsText(const Slot& s);

inline bool SlotIsNull(const Slot& s, const std::uint8_t* msg) {
    std::int16_t ind;
    __builtin_memcpy(&ind, msg + s.nullOffset, sizeof ind);
    return ind != 0;
}

// Reads the blob with the given id in full.
std::string ReadBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, const ISC_QUAD& id, Status& st);
// Creates a blob holding the bytes and returns its id.
ISC_QUAD WriteBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, std::string_view bytes, Status& st);

// Context for reading blob fields of a message; att or tra null means blobs cannot be read.
struct BlobContext {
    Firebird::IAttachment* att = nullptr;
    Firebird::ITransaction* tra = nullptr;
};

// The slot's value. Text slots give Text in UTF-8 (OCTETS give Bytes); with raw,
// text slots and text blobs give their stored bytes as Bytes instead.
Value ReadSlot(const Slot& s, const std::uint8_t* msg, const TextCodec& codec, const BlobContext& blobs,
               bool trimChar, bool raw = false);

// Date and time of the engine <-> TDateTime.
TDateTime FromIscDate(ISC_DATE d);
TDateTime FromIscTime(ISC_TIME t);
TDateTime FromIscTimestamp(ISC_DATE d, ISC_TIME t);
void ToIscTimestamp(TDateTime v, ISC_DATE& d, ISC_TIME& t);

// Input message built from values: the slot types follow the values; NULLs and blob
// columns keep what the engine described.
class InputMessage {
public:
    InputMessage() = default;
    ~InputMessage();
    InputMessage(const InputMessage&) = delete;
    InputMessage& operator=(const InputMessage&) = delete;

    // Builds the message for the described input slots and one value per slot.
    void Bind(Firebird::IMessageMetadata* described, const std::vector<Slot>& slots,
              const std::vector<const Value*>& values, const TextCodec& codec, Firebird::IAttachment* att,
              Firebird::ITransaction* tra, Status& st, const std::vector<std::string>& names);
    Firebird::IMessageMetadata* Metadata() const { return meta_; }
    // A text value the codec cannot hold raises UnstorableText (nothing is sent).
    void SetRefusesUnstorable(bool ARefuses) { refusesUnstorable_ = ARefuses; }
    std::uint8_t* Buffer() { return buffer_.empty() ? nullptr : buffer_.data(); }
    void Reset();

private:
    struct Shape {
        unsigned type, subType, length, charSet;
        int scale;
        bool operator==(const Shape&) const = default;
    };
    std::vector<Shape> shapes_;
    std::vector<Slot> bound_;
    Firebird::IMessageMetadata* meta_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    bool refusesUnstorable_ = false;
};

// Parses information items of the form item, 2-byte length, data.
struct InfoItem {
    unsigned char item;
    std::string data;
};
std::vector<InfoItem> ParseInfo(const unsigned char* buf, std::size_t len);
// Counted strings of a version item (count, then length + text each).
std::vector<std::string> CountedStrings(std::string_view data);
std::int64_t InfoInt(std::string_view data);

}  // namespace brl::db::fb
