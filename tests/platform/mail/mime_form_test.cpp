// The form of the messages MimeMessage writes: the headers every message carries
// (Message-ID, Date, MIME-Version), Content-IDs and the references to them, each checked
// by the sink's own RFC 5322/2045 checks too.
#include "platform/mail/MimeMessage.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>

using namespace brl::mail;
using brl::test::MailDefects;

namespace {

// The values of a header of the message's head (unfolded), in order.
std::vector<std::string> Header(const std::string& text, const std::string& name) {
    const std::string head = text.substr(0, text.find("\r\n\r\n") + 2);
    std::vector<std::string> r;
    const std::regex line("(^|\r\n)" + name + ": ([^\r\n]*(\r\n[ \t][^\r\n]*)*)", std::regex::icase);
    for (auto i = std::sregex_iterator(head.begin(), head.end(), line); i != std::sregex_iterator(); ++i)
        r.push_back((*i)[2]);
    return r;
}

const std::regex kMsgId("<[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@"
                        "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*>");

MimeMessage Base() {
    MimeMessage m;
    m.fromName = "Avisos";
    m.fromAddress = "avisos@Demo.Invalid";
    m.to.push_back({"Juana", "juana@demo.invalid"});
    m.subject = "Código";
    return m;
}

}  // namespace

// A single-part plain mail, a single HTML part and a mail with attachments: each has one
// Message-ID in msg-id form on the sender's domain, one MIME-Version 1.0, one Date with a
// numeric zone, and no defect for the sink's checks.
TEST(MimeForm, EveryMessageHasItsIdDateAndMimeVersion) {
    brl::test::TempDir t;
    brl::test::WriteFile(t / "PagosNomina.zip", std::string("PK\x03\x04", 4) + "datos");
    struct Caso {
        const char* nombre;
        bool html, adjunto;
    } casos[] = {{"plain", false, false}, {"html", true, false}, {"attachments", true, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        MimeMessage m = Base();
        if (c.html)
            m.textParts.push_back({"<html><head><meta charset=\"utf-8\"></head><body>Hola</body></html>\r\n", "text/html"});
        else
            m.body = {"Su código es 123456"};
        if (c.adjunto) m.attachments.push_back({(t / "PagosNomina.zip").string(), "PagosNomina.zip", "application/zip", "<PagosNomina.zip>"});
        const std::string text = m.Render();

        const auto ids = Header(text, "Message-ID");
        ASSERT_EQ(ids.size(), 1u) << text;
        EXPECT_TRUE(std::regex_match(ids[0], kMsgId)) << ids[0];
        EXPECT_EQ(ids[0].substr(ids[0].find('@')), "@demo.invalid>");
        EXPECT_EQ(Header(text, "MIME-Version"), std::vector<std::string>{"1.0"}) << text;
        const auto dates = Header(text, "Date");
        ASSERT_EQ(dates.size(), 1u);
        EXPECT_TRUE(std::regex_match(dates[0], std::regex("[A-Z][a-z]{2}, \\d{1,2} [A-Z][a-z]{2} \\d{4} "
                                                          "\\d{2}:\\d{2}:\\d{2} [+-]\\d{4}")))
            << dates[0];
        brl::test::WriteFile(t / "m.eml", text);
        EXPECT_EQ(MailDefects(t / "m.eml"), "");
    }
}

// The Message-ID made of a key is the same whenever the message is written and differs from
// another key's; without a key every writing has a fresh one. The right side is the sender's
// domain, or a name fit for a msg-id when the address has no fit domain.
TEST(MimeForm, TheMessageIdOfAKeyIsStableAndAFreshOneIsNew) {
    MimeMessage m = Base();
    m.body = {"x"};
    m.messageKey = "trabajo 7";
    const std::string uno = Header(m.Render(), "Message-ID").at(0);
    EXPECT_EQ(Header(m.Render(), "Message-ID").at(0), uno);
    EXPECT_EQ(MakeMessageId("trabajo 7", "otro@demo.invalid"), uno);
    EXPECT_NE(MakeMessageId("trabajo 8", "avisos@demo.invalid"), uno);

    m.messageKey.clear();
    std::set<std::string> frescos;
    for (int i = 0; i < 3; ++i) frescos.insert(Header(m.Render(), "Message-ID").at(0));
    EXPECT_EQ(frescos.size(), 3u);

    for (const char* remitente : {"", "sin-arroba", "a@dominio..malo", "a@[127.0.0.1]", "a@dominio con blanco"}) {
        SCOPED_TRACE(remitente);
        const std::string id = MakeMessageId("k", remitente);
        EXPECT_TRUE(std::regex_match(id, kMsgId)) << id;
    }
}

// A Content-ID is a msg-id made of the name the attachment was given and the message's id,
// distinct for two attachments of one name; "cid:name" in an HTML part refers to it; a
// Content-ID that is a msg-id already stays.
TEST(MimeForm, ContentIdsAreMsgIdsAndTheHtmlRefersToThem) {
    brl::test::TempDir t;
    brl::test::WriteFile(t / "logo.png", "png");
    brl::test::WriteFile(t / "Recibos año.zip", "zip");
    MimeMessage m = Base();
    m.messageKey = "k";
    m.textParts.push_back({"<html><body><img src=\"cid:logo.png\"><img src=\"cid:logo.pngx\"></body></html>\r\n",
                           "text/html"});
    m.attachments.push_back({(t / "logo.png").string(), "logo.png", "image/png", "<logo.png>"});
    m.attachments.push_back({(t / "Recibos año.zip").string(), "Recibos año.zip", "application/zip", "<Recibos año.zip>"});
    m.attachments.push_back({(t / "logo.png").string(), "logo.png", "image/png", "<logo.png>"});
    m.attachments.push_back({(t / "logo.png").string(), "otro.png", "image/png", "<propio.1@demo.invalid>"});
    const std::string text = m.Render();

    std::vector<std::string> cids;
    const std::regex cid("\r\nContent-ID: ([^\r\n]*)", std::regex::icase);
    for (auto i = std::sregex_iterator(text.begin(), text.end(), cid); i != std::sregex_iterator(); ++i)
        cids.push_back((*i)[1]);
    ASSERT_EQ(cids.size(), 4u) << text;
    for (const auto& c : cids) EXPECT_TRUE(std::regex_match(c, kMsgId)) << c;
    const std::string id = MakeMessageId("k", m.fromAddress);
    EXPECT_EQ(cids[0], "<logo.png.1." + id.substr(1));
    EXPECT_EQ(cids[1], "<Recibos_a__o.zip.2." + id.substr(1));
    EXPECT_NE(cids[2], cids[0]);
    EXPECT_EQ(cids[3], "<propio.1@demo.invalid>");

    brl::test::WriteFile(t / "m.eml", text);
    EXPECT_EQ(MailDefects(t / "m.eml"), "");
    const auto j = nlohmann::json::parse(brl::test::ParseMailWithPython(t / "m.eml"));
    const std::string html = j["parts"][0]["text"];
    EXPECT_NE(html.find("src=\"cid:" + cids[0].substr(1, cids[0].size() - 2) + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("cid:logo.pngx"), std::string::npos) << html;  // another name is left alone
}

// A long recipient list is folded between addresses: each of its lines stays within 78
// characters and the list reads back whole; a subject too long for one line goes folded too.
TEST(MimeForm, ALongRecipientListIsFoldedBetweenAddresses) {
    MimeMessage m = Base();
    m.body = {"x"};
    m.subject = std::string(1200, 's');
    m.to.clear();
    std::string esperado;
    for (int i = 0; i < 40; ++i) {
        const std::string d = "empleado" + std::to_string(i) + "@demo.invalid";
        m.to.push_back({i % 2 ? "Empleado Núñez " + std::to_string(i) : "", d});
        m.cc.push_back({"", d});
        esperado += (i ? ", " : "") + (i % 2 ? "Empleado Núñez " + std::to_string(i) + " <" + d + ">" : d);
    }
    const std::string text = m.Render();
    const std::string head = text.substr(0, text.find("\r\n\r\n") + 2);
    for (size_t p = 0, e; (e = head.find("\r\n", p)) != std::string::npos; p = e + 2)
        if (head.substr(p, e - p).find("@demo.invalid") != std::string::npos) {
            EXPECT_LE(e - p, 78u) << head.substr(p, e - p);
        }
    brl::test::TempDir t;
    brl::test::WriteFile(t / "m.eml", text);
    EXPECT_EQ(MailDefects(t / "m.eml"), "");
    const auto j = nlohmann::json::parse(brl::test::ParseMailWithPython(t / "m.eml"));
    EXPECT_EQ(j["headers"]["To"], esperado);
    EXPECT_EQ(j["headers"]["Subject"], m.subject);
}

// Lone CRs and LFs in a text become CR LF, the only line end a message may hold, in the
// plain body and in the text parts alike.
TEST(MimeForm, EveryLineEndGoesAsCrLf) {
    brl::test::TempDir t;
    for (bool html : {false, true}) {
        SCOPED_TRACE(html ? "html" : "plain");
        MimeMessage m = Base();
        if (html)
            m.textParts.push_back({"<html>\nuno\rdos\r\ntres\n\n</html>", "text/html"});
        else
            m.body = {"uno\ndos\rtres"};
        const std::string text = m.Render();
        brl::test::WriteFile(t / "m.eml", text);
        EXPECT_EQ(MailDefects(t / "m.eml"), "");
        const auto j = nlohmann::json::parse(brl::test::ParseMailWithPython(t / "m.eml"));
        EXPECT_EQ(j["parts"][0]["text"], html ? "<html>\nuno\ndos\ntres\n\n</html>" : "uno\ndos\ntres\n");
    }
}
