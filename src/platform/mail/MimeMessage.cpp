/*
 * Turns a message's fields into the text that goes to an SMTP server. Render checks and encodes
 * each header value itself, then hands the texts and files to Poco's MailMessage, which encodes
 * the bodies and writes the parts. The order matters: the Message-ID comes first, the attachments'
 * Content-IDs are built from it, and the HTML texts are rewritten to point at those before they
 * are added. A bad address or an unreadable file throws out of Render, so no partial message is
 * returned.
 */
#include "platform/mail/MimeMessage.h"

#include "platform/crypto/CryptoBase.h"
#include "platform/crypto/Digest.h"
#include "platform/mail/HostName.h"
#include "platform/mail/MailError.h"
#include "platform/os/Encoding.h"

#include <Poco/Net/MailMessage.h>
#include <Poco/Net/StringPartSource.h>

#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace brl::mail {

namespace {

// CR and LF would start a new header line: they become blanks.
std::string OneLine(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c == '\r' || c == '\n') c = ' ';
    return r;
}

// An empty text counts as plain. A tab or DEL does not, so either one sends the text to the
// encoder.
bool IsPlainAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// RFC 2047 Q-encoded words of at most 75 characters, never splitting a character.
std::string EncodeWords(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    const std::string prefix = "=?UTF-8?Q?", suffix = "?=";
    // 75 less 10 for the prefix and 2 for the suffix leaves 63 characters of payload in each word.
    const size_t maxPayload = 75 - prefix.size() - suffix.size();
    std::vector<std::string> words;
    std::string cur;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the character's length: 0xC3 starts two bytes, so "é" becomes the
        // six characters "=C3=A9". A stray continuation byte or an invalid lead is taken as one
        // byte, so the loop still moves on.
        size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is encoded with the bytes that are there,
        // without reading past them.
        if (i + len > text.size()) len = text.size() - i;
        std::string enc;
        for (size_t k = 0; k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (c == ' ')
                enc += '_';
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
                     c == '*' || c == '+' || c == '-' || c == '/')
                enc += static_cast<char>(c);
            else {
                enc += '=';
                enc += hex[c >> 4];
                enc += hex[c & 0xF];
            }
        }
        // The whole character moves to the next word when it does not fit. Four bytes encode to 12
        // characters at most, so one fits any empty word.
        if (cur.size() + enc.size() > maxPayload && !cur.empty()) {
            words.push_back(cur);
            cur.clear();
        }
        cur += enc;
        i += len;
    }
    // An empty text still gives one word, with an empty payload.
    if (!cur.empty() || words.empty()) words.push_back(cur);
    std::string out;
    for (size_t w = 0; w < words.size(); ++w) {
        // The fold's blank does not show: readers drop white space between neighbouring encoded
        // words. Blanks of the text itself travel inside the words as "_".
        if (w) out += "\r\n ";
        out += prefix + words[w] + suffix;
    }
    return out;
}

// A subject's text; one too long for a header line goes as encoded words, which fold.
std::string HeaderText(const std::string& s) {
    std::string line = OneLine(s);
    // A line may hold 998 characters, of which "Subject: " takes 9. A longer ASCII subject has to
    // be encoded too, as only encoded words give it places to fold.
    return IsPlainAscii(line) && line.size() <= 998 - 9 ? line : EncodeWords(line);
}

// A display name fit for an address header: encoded words, a quoted string or the atoms.
std::string DisplayName(const std::string& name) {
    std::string line = OneLine(name);
    if (line.empty()) return line;
    if (!IsPlainAscii(line)) return EncodeWords(line);
    // These characters have a meaning of their own in an address header; a comma, for one, would
    // split the name into two addresses. A name without them needs no quotes.
    if (line.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return line;
    std::string q = "\"";
    for (char c : line) {
        // Inside quotes these two need a backslash: Ann "B" is written as "Ann \"B\"".
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// The address goes into the header as it stands, so it is checked first. Without a display name it
// is written bare, with no angle brackets.
std::string FormatAddress(const MailAddress& a) {
    CheckAddressText(a.address);
    std::string name = DisplayName(a.name);
    return name.empty() ? a.address : name + " <" + a.address + ">";
}

// Adds the charset just to text types that name none: "text/html" becomes "text/html;
// charset=utf-8", while "application/pdf" stays as it is. An empty type is taken as plain text.
std::string WithCharset(const std::string& contentType) {
    std::string ct = contentType.empty() ? std::string("text/plain") : contentType;
    std::string low = os::ToLowerAscii(ct);
    if (low.rfind("text/", 0) == 0 && low.find("charset") == std::string::npos) ct += "; charset=utf-8";
    return ct;
}

// strchr also finds the terminating NUL of its string, so a zero byte has to be ruled out before
// the call.
bool IsAtext(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// RFC 5322 dot-atom-text: atext runs joined by single dots.
bool IsDotAtomText(const std::string& s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Reading s[i - 1] stays in range: a leading dot was refused above, so a dot met here has
        // an index of at least 1.
        if (c == '.' ? s[i - 1] == '.' : !IsAtext(c)) return false;
    }
    return true;
}

// Two digits a byte for the first count bytes, or for all of them when there are fewer; 16 bytes
// give 32 digits.
std::string Hex(const crypto::Bytes& b, size_t count) {
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (size_t i = 0; i < b.size() && i < count; ++i) {
        r += hex[b[i] >> 4];
        r += hex[b[i] & 0xF];
    }
    return r;
}

// This machine's fully qualified name; its bare host name when it has none, "localhost"
// when neither is fit for a msg-id.
const std::string& MachineName() {
    // Runs once, at the first call; a host renamed later keeps its old name here until the process
    // restarts.
    static const std::string name = [] {
        std::string r = QualifiedHostName();
        if (r.empty()) {
            char host[256] = {};
            if (::gethostname(host, sizeof host - 1) != 0 || !*host) return std::string("localhost");
            r = host;
        }
        r = os::ToLowerAscii(r);
        return IsDotAtomText(r) ? r : std::string("localhost");
    }();
    return name;
}

std::string IdDomain(const std::string& address) {
    // The last "@" is the separator, since a quoted local part may hold others. A missing or unfit
    // domain falls back to this machine's name.
    const auto at = address.rfind('@');
    if (at != std::string::npos) {
        std::string d = os::ToLowerAscii(address.substr(at + 1));
        if (IsDotAtomText(d)) return d;
    }
    return MachineName();
}

// RFC 5322 date-time in local time with its numeric offset.
std::string DateHeader(std::time_t t) {
    // Fixed English names, because the header's syntax demands them whatever the process's locale
    // is.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    // Seconds east of UTC become minutes, and the sign is taken before the absolute value. For
    // -12600 this gives -210, then "-" with 210 / 60 = 3 and 210 % 60 = 30, written "-0330".
    // Formatting the negative number directly would put signs inside both fields.
    long offset = tm.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60,
                  offset % 60);
    return buf;
}

// The name inside "<name>", or the text itself.
std::string Unbracketed(const std::string& id) {
    std::string s = OneLine(id);
    if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
    return s;
}

// A Content-ID msg-id for the index-th attachment: "<name.N.left@right>" with the name's
// characters outside letters, digits, "-" and "_" as "_"; one already "<dot-atom@dot-atom>" stays.
std::string ContentIdFor(const std::string& contentId, size_t index, const std::string& messageId) {
    const std::string name = Unbracketed(contentId);
    // A name that is already a full msg-id is kept, so references using it stay valid without a
    // change.
    const auto at = name.rfind('@');
    if (at != std::string::npos && IsDotAtomText(name.substr(0, at)) && IsDotAtomText(name.substr(at + 1)))
        return "<" + name + ">";
    std::string left;
    for (unsigned char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        // A dot survives only between other characters, which keeps the result a dot-atom: "a..b"
        // becomes "a._b" and ".logo" becomes "_logo". Each byte of a non-ASCII character gives its
        // own "_".
        left += keep || (c == '.' && !left.empty() && left.back() != '.') ? static_cast<char>(c) : '_';
    }
    while (!left.empty() && left.back() == '.') left.pop_back();
    if (left.empty()) left = "adjunto";
    // The position keeps two attachments of the same name apart. The first attachment, named "foto
    // 1.png", gives "<foto_1.png.1.left@right>", where left@right is the Message-ID without its
    // brackets.
    return "<" + left + "." + std::to_string(index + 1) + "." + Unbracketed(messageId) + ">";
}

// "cid:name" (not followed by more of a name) becomes "cid:" and the attachment's msg-id.
std::string WithContentIds(std::string text, const std::vector<std::pair<std::string, std::string>>& ids) {
    // Attachments are taken in order, so when two share a name the references go to the first.
    for (const auto& [name, id] : ids) {
        if (name.empty()) continue;
        const std::string from = "cid:" + name, to = "cid:" + Unbracketed(id);
        for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p)) {
            const size_t end = p + from.size();
            // The end of the text counts as a blank. Looking at the next character keeps
            // "cid:logo" from matching inside "cid:logo2.png", and an id inserted for an earlier
            // attachment from being replaced again.
            const unsigned char next = end < text.size() ? static_cast<unsigned char>(text[end]) : ' ';
            if (IsAtext(next) || next == '.' || next == '@') {
                p = end;
                continue;
            }
            text.replace(p, from.size(), to);
            // The search goes on after the inserted id. An id kept unchanged is replaced by
            // itself, so searching again from the same place would never end.
            p += to.size();
        }
    }
    return text;
}

// Every line end (CR LF, a lone CR or a lone LF) as CR LF, the only one a message may hold.
std::string WithCrLf(const std::string& text) {
    std::string r;
    r.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            r += "\r\n";
            // The LF of a CR LF pair is skipped, so the pair counts as one line end; LF CR counts
            // as two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            r += text[i];
        }
    }
    return r;
}

// Compares just the beginning, so a type with parameters such as "text/html; charset=utf-8" counts
// as well.
bool IsHtml(const std::string& contentType) { return os::ToLowerAscii(contentType).rfind("text/html", 0) == 0; }

std::string ReadAttachment(const MailAttachment& a) {
    std::ifstream in(a.path, std::ios::binary);
    if (!in) throw MailError(MailFailure::Attachment, "No fue posible leer el archivo adjunto " + a.path);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw MailError(MailFailure::Attachment, "No fue posible leer el archivo adjunto " + a.path);
    return ss.str();
}

}  // namespace

// A line break would start a new header or command, and an angle bracket would end the address
// early inside "<...>". Bytes above 0x7F pass, as does an empty address. The error text shows the
// address on one line.
void CheckAddressText(const std::string& address) {
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>')
            throw MailError(MailFailure::BadAddress, "La dirección de correo contiene caracteres no permitidos: " +
                                                         OneLine(address));
}

void MimeMessage::Clear(bool keepSender) {
    // Copied before the assignment below, which resets every field, the message key and the
    // default content type included.
    std::string name = fromName, address = fromAddress;
    *this = MimeMessage();
    if (keepSender) {
        fromName = name;
        fromAddress = address;
    }
}

// Half of the SHA-256 is used, 16 bytes or 32 hex digits. The same key with the same usable sender
// domain gives the same id again.
std::string MakeMessageId(const std::string& key, const std::string& senderAddress) {
    const std::string left = key.empty() ? Hex(crypto::RandomBytes(16), 16) : Hex(crypto::Sha256(key), 16);
    return "<" + left + "@" + IdDomain(senderAddress) + ">";
}

// Duplicates stay: an address in both To and Cc is listed twice. The addresses are not checked
// here; Render does that.
std::vector<std::string> MimeMessage::EnvelopeRecipients() const {
    std::vector<std::string> r;
    for (const auto* list : {&to, &cc, &bcc})
        for (const auto& a : *list) r.push_back(a.address);
    return r;
}

std::string MimeMessage::Render() const {
    using Poco::Net::MailMessage;
    MailMessage m;
    m.setSender(FormatAddress({fromName, fromAddress}));
    // The address headers are written here: the library would quote a display name
    // again and put encoded words inside quotes. Blind copies get no header.
    // A long list is folded between addresses, so that no line passes 78 characters but
    // for an address longer by itself.
    auto header = [&](const std::vector<MailAddress>& list) {
        std::string v;
        // The column reached so far. "Cc: " has the same four characters, so one start serves both
        // headers.
        size_t line = 4;  // "To: "
        for (const auto& a : list) {
            const std::string f = FormatAddress(a);
            // An encoded display name may itself hold folds; only the part before its first fold
            // has to fit on the current line.
            const size_t first = f.find("\r\n");
            const size_t width = first == std::string::npos ? f.size() : first;
            if (!v.empty()) {
                // The 2 is for ", ". At column 60 an address of 20 characters would reach 82, so
                // it moves to a new line, where the leading blank makes the column 1 and the
                // address ends at 21.
                const bool fold = line + 2 + width > 78;
                v += fold ? ",\r\n " : ", ";
                line = fold ? 1 : line + 2;
            }
            v += f;
            // After an address with folds of its own, the column is the length of what follows its
            // last CR LF.
            const size_t last = f.rfind("\r\n");
            line = last == std::string::npos ? line + f.size() : f.size() - last - 2;
        }
        return v;
    };
    if (!to.empty()) m.set(MailMessage::HEADER_TO, header(to));
    if (!cc.empty()) m.set(MailMessage::HEADER_CC, header(cc));
    // Blind copies appear nowhere in the text but are among the envelope recipients, so a bad one
    // has to fail here as the others do.
    for (const auto& a : bcc) CheckAddressText(a.address);
    m.setSubject(HeaderText(subject));
    // Made once and kept in a variable: with an empty key a second call would give another id, and
    // the Content-IDs would no longer match the header.
    const std::string messageId = MakeMessageId(messageKey, fromAddress);
    m.set("Message-ID", messageId);
    m.set(MailMessage::HEADER_DATE, DateHeader(std::time(nullptr)));
    m.set("MIME-Version", "1.0");

    // Each attachment's Content-ID, and the HTML texts with their references to it.
    std::vector<std::pair<std::string, std::string>> contentIds;
    // One entry for each attachment, also for those without a Content-ID, because the loop that
    // adds the files looks entries up by the attachment's index.
    for (size_t i = 0; i < attachments.size(); ++i)
        contentIds.emplace_back(Unbracketed(attachments[i].contentId),
                                attachments[i].contentId.empty() ? std::string()
                                                                 : ContentIdFor(attachments[i].contentId, i, messageId));
    auto text = [&](const std::string& t, const std::string& type) {
        return WithCrLf(IsHtml(type) ? WithContentIds(t, contentIds) : t);
    };

    std::string bodyText;
    for (const auto& line : body) bodyText += line + "\r\n";
    // Also settles line breaks inside a single body line, which the join above leaves as they
    // came.
    bodyText = text(bodyText, contentType);

    // At most one text and no file makes a message without parts. A wholly empty message lands
    // here too and gets an empty body; a plain body with one text part already makes two.
    const bool single = attachments.empty() && (textParts.size() + (body.empty() ? 0 : 1)) <= 1;
    if (single) {
        if (textParts.empty()) {
            m.setContentType(WithCharset(contentType));
            m.setContent(bodyText, MailMessage::ENCODING_QUOTED_PRINTABLE);
        } else {
            m.setContentType(WithCharset(textParts.front().contentType));
            m.setContent(text(textParts.front().text, textParts.front().contentType),
                         MailMessage::ENCODING_QUOTED_PRINTABLE);
        }
    } else {
        // The parts keep this order: plain body, text parts, attachments. The message takes
        // ownership of each source given to it, so none is deleted here.
        if (!body.empty())
            m.addContent(new Poco::Net::StringPartSource(bodyText, WithCharset(contentType)),
                         MailMessage::ENCODING_QUOTED_PRINTABLE);
        for (const auto& p : textParts)
            m.addContent(new Poco::Net::StringPartSource(text(p.text, p.contentType), WithCharset(p.contentType)),
                         MailMessage::ENCODING_QUOTED_PRINTABLE);
        for (size_t i = 0; i < attachments.size(); ++i) {
            const MailAttachment& a = attachments[i];
            std::string name = OneLine(a.fileName);
            // The name ends up in a quoted header parameter, which a quote of its own would close
            // too early.
            if (!IsPlainAscii(name) || name.find('"') != std::string::npos) name = EncodeWords(name);
            auto* src = new Poco::Net::StringPartSource(ReadAttachment(a), a.contentType, name);
            // The header keeps the angle brackets, while the "cid:" references carry the same id
            // without them.
            if (!a.contentId.empty()) src->headers().set(MailMessage::HEADER_CONTENT_ID, contentIds[i].second);
            m.addAttachment(name, src, MailMessage::ENCODING_BASE64);
        }
    }
    std::ostringstream out;
    m.write(out);
    return out.str();
}

std::string MimeTypeForFile(const std::string& fileName) {
    // The keys are lower case because the extension is lowered before the lookup.
    static const std::map<std::string, std::string> table = {
        {"7z", "application/x-7z-compressed"},
        {"avi", "video/x-msvideo"},
        {"bmp", "image/bmp"},
        {"css", "text/css"},
        {"csv", "text/comma-separated-values"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"gif", "image/gif"},
        {"gz", "application/gzip"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"ico", "image/x-icon"},
        {"jpe", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"js", "application/javascript"},
        {"json", "application/json"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
        {"odt", "application/vnd.oasis.opendocument.text"},
        {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"rar", "application/x-rar-compressed"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"tar", "application/x-tar"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"txt", "text/plain"},
        {"wav", "audio/wav"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"xml", "text/xml"},
        {"zip", "application/x-zip-compressed"},
    };
    // Both separators count, and the dot is sought after the last one, so "dir.d/readme" has no
    // extension. "a.tar.gz" is looked up as "gz"; a name ending in a dot has an empty extension
    // and gets the default.
    auto slash = fileName.find_last_of("/\\");
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    auto dot = base.rfind('.');
    if (dot != std::string::npos) {
        auto it = table.find(os::ToLowerAscii(base.substr(dot + 1)));
        if (it != table.end()) return it->second;
    }
    return "application/octet-stream";
}

}  // namespace brl::mail
