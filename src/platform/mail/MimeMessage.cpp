#include "platform/mail/MimeMessage.h"

#include "platform/mail/MailError.h"
#include "platform/os/Encoding.h"

#include <Poco/Net/MailMessage.h>
#include <Poco/Net/StringPartSource.h>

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

bool IsPlainAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// RFC 2047 Q-encoded words of at most 75 characters, never splitting a character.
std::string EncodeWords(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    const std::string prefix = "=?UTF-8?Q?", suffix = "?=";
    const size_t maxPayload = 75 - prefix.size() - suffix.size();
    std::vector<std::string> words;
    std::string cur;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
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
        if (cur.size() + enc.size() > maxPayload && !cur.empty()) {
            words.push_back(cur);
            cur.clear();
        }
        cur += enc;
        i += len;
    }
    if (!cur.empty() || words.empty()) words.push_back(cur);
    std::string out;
    for (size_t w = 0; w < words.size(); ++w) {
        if (w) out += "\r\n ";
        out += prefix + words[w] + suffix;
    }
    return out;
}

std::string HeaderText(const std::string& s) {
    std::string line = OneLine(s);
    return IsPlainAscii(line) ? line : EncodeWords(line);
}

// A display name fit for an address header: encoded words, a quoted string or the atoms.
std::string DisplayName(const std::string& name) {
    std::string line = OneLine(name);
    if (line.empty()) return line;
    if (!IsPlainAscii(line)) return EncodeWords(line);
    if (line.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return line;
    std::string q = "\"";
    for (char c : line) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string FormatAddress(const MailAddress& a) {
    CheckAddressText(a.address);
    std::string name = DisplayName(a.name);
    return name.empty() ? a.address : name + " <" + a.address + ">";
}

std::string WithCharset(const std::string& contentType) {
    std::string ct = contentType.empty() ? std::string("text/plain") : contentType;
    std::string low = os::ToLowerAscii(ct);
    if (low.rfind("text/", 0) == 0 && low.find("charset") == std::string::npos) ct += "; charset=utf-8";
    return ct;
}

std::string ReadAttachment(const MailAttachment& a) {
    std::ifstream in(a.path, std::ios::binary);
    if (!in) throw MailError(MailFailure::Attachment, "No fue posible leer el archivo adjunto " + a.path);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw MailError(MailFailure::Attachment, "No fue posible leer el archivo adjunto " + a.path);
    return ss.str();
}

}  // namespace

void CheckAddressText(const std::string& address) {
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>')
            throw MailError(MailFailure::BadAddress, "La dirección de correo contiene caracteres no permitidos: " +
                                                         OneLine(address));
}

void MimeMessage::Clear(bool keepSender) {
    std::string name = fromName, address = fromAddress;
    *this = MimeMessage();
    if (keepSender) {
        fromName = name;
        fromAddress = address;
    }
}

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
    auto header = [&](const std::vector<MailAddress>& list) {
        std::string v;
        for (const auto& a : list) v += (v.empty() ? "" : ", ") + FormatAddress(a);
        return v;
    };
    if (!to.empty()) m.set(MailMessage::HEADER_TO, header(to));
    if (!cc.empty()) m.set(MailMessage::HEADER_CC, header(cc));
    for (const auto& a : bcc) CheckAddressText(a.address);
    m.setSubject(HeaderText(subject));

    std::string bodyText;
    for (const auto& line : body) bodyText += line + "\r\n";

    const bool single = attachments.empty() && (textParts.size() + (body.empty() ? 0 : 1)) <= 1;
    if (single) {
        if (textParts.empty()) {
            m.setContentType(WithCharset(contentType));
            m.setContent(bodyText, MailMessage::ENCODING_QUOTED_PRINTABLE);
        } else {
            m.setContentType(WithCharset(textParts.front().contentType));
            m.setContent(textParts.front().text, MailMessage::ENCODING_QUOTED_PRINTABLE);
        }
    } else {
        if (!body.empty())
            m.addContent(new Poco::Net::StringPartSource(bodyText, WithCharset(contentType)),
                         MailMessage::ENCODING_QUOTED_PRINTABLE);
        for (const auto& p : textParts)
            m.addContent(new Poco::Net::StringPartSource(p.text, WithCharset(p.contentType)),
                         MailMessage::ENCODING_QUOTED_PRINTABLE);
        for (const auto& a : attachments) {
            std::string name = OneLine(a.fileName);
            if (!IsPlainAscii(name) || name.find('"') != std::string::npos) name = EncodeWords(name);
            auto* src = new Poco::Net::StringPartSource(ReadAttachment(a), a.contentType, name);
            if (!a.contentId.empty()) src->headers().set(MailMessage::HEADER_CONTENT_ID, OneLine(a.contentId));
            m.addAttachment(name, src, MailMessage::ENCODING_BASE64);
        }
    }
    std::ostringstream out;
    m.write(out);
    return out.str();
}

std::string MimeTypeForFile(const std::string& fileName) {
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
