#pragma once
// A mail message and its RFC 822 / MIME form.
#include <string>
#include <vector>

namespace brl::mail {

struct MailAddress {
    std::string name;     // display name, may be empty
    std::string address;  // addr-spec
};

struct MailTextPart {
    std::string text;
    std::string contentType;  // "text/html", "text/plain"...
};

struct MailAttachment {
    std::string path;         // read when the message is written
    std::string fileName;     // name shown to the recipient
    std::string contentType;
    // "<name>" or empty. Written as a msg-id made of the name and the message's id; an HTML
    // part's "cid:name" then refers to it by that msg-id.
    std::string contentId;
};

// The message as the senders see it. Attachments are read only when the message is written,
// so a missing file fails the send, not the building of the message.
class MimeMessage {
public:
    std::string fromName;
    std::string fromAddress;
    std::string subject;
    std::string contentType = "text/plain";  // of the plain body
    std::vector<std::string> body;           // plain body lines
    std::vector<MailAddress> to, cc, bcc;
    std::vector<MailTextPart> textParts;
    std::vector<MailAttachment> attachments;
    // What the Message-ID is made from, so that every copy of one mail carries the same one;
    // empty: a fresh one each time the message is written.
    std::string messageKey;

    // Empties the message; with keepSender the from-name and from-address stay.
    void Clear(bool keepSender);

    // The whole message (headers and body) with CR LF line ends, with its Message-ID, Date (local
    // time and its offset) and MIME-Version. Throws MailError when an
    // attachment cannot be read or an address is not fit for a header.
    std::string Render() const;

    // To, Cc and Bcc addresses in that order (the envelope recipients).
    std::vector<std::string> EnvelopeRecipients() const;
};

// "<left@right>": the left a hash of the key (random when the key is empty), the right the
// sender's domain, or this machine's fully qualified name when the address has no fit one.
std::string MakeMessageId(const std::string& key, const std::string& senderAddress);

// The media type registered for a file name's extension (case-insensitive), or
// "application/octet-stream".
std::string MimeTypeForFile(const std::string& fileName);

// Throws MailError when an address holds characters that could break a header or an SMTP
// command (control characters, '<', '>', blanks outside quotes are tolerated by servers only).
void CheckAddressText(const std::string& address);

}  // namespace brl::mail
