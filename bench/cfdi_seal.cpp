// Documents per second over one CFDI 4.0: the original string from the document's text
// (and from a document already read), the original string plus its seal, beside
// libxslt with the compiled 4.0 stylesheet and OpenSSL's bare RSA-2048 signing of the
// same string, in the same run; and the original string plus seal of a payments 2.0
// receipt beside the bare signing of its string.
//   cfdi_seal [invoice.xml] [seconds per measure] [receipt.xml]
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "UsoBench.h"

namespace {

// Adds up the lengths that most timed bodies produce. main derives its exit status from the sum,
// so the compiler has to treat those results as used and can't drop the work being measured.
std::size_t sink = 0;

// Reads in binary so the bytes reach the parsers exactly as stored. A file that can't be opened
// ends the process with status 1, which is why callers use the result without checking it.
std::string ReadFile(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", p.c_str());
        std::exit(1);
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs f for about the given time; gives runs per second.
double Once(double seconds, const std::function<void()>& f) {
    using clock = std::chrono::steady_clock;
    // Twenty untimed calls fill caches and any state built on first use before the clock starts.
    for (int i = 0; i < 20; ++i) f();  // warm-up
    long runs = 0;
    auto start = clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        // The clock is read once per ten calls, so its cost hardly weighs on short bodies. The
        // last batch usually overshoots the limit, hence the division by the time really elapsed.
        // Even with a limit of 0, ten calls are timed.
        for (int i = 0; i < 10; ++i) f();
        runs += 10;
        elapsed = clock::now() - start;
    } while (elapsed.count() < seconds);
    return runs / elapsed.count();
}

// Has the signature libxml2 and libxslt expect of a generic error handler, and discards the
// message.
void Silent(void*, const char*, ...) {}

// The measures are taken in turns, three rounds, and the best of each kept, so that
// the load of other processes weighs alike on all of them.
struct Medidas {
    // Time for one measure over the whole run, split among the rounds: 3.0 gives three turns of 1
    // second, each with its own warm-up on top.
    double seconds;
    // fs and best run in parallel: the same index gives a body and its best rate, so both must
    // grow together, as Add makes them.
    std::vector<std::function<void()>> fs;
    std::vector<double> best;
    // The returned index is how main finds the rate in best once Run has finished.
    std::size_t Add(std::function<void()> f) {
        fs.push_back(std::move(f));
        best.push_back(0);
        return fs.size() - 1;
    }
    // Each round goes through all the bodies before the next begins. A rate starts at 0 and only
    // rises, so a round slowed by other work doesn't lower the result.
    void Run() {
        for (int round = 0; round < 3; ++round)
            for (std::size_t i = 0; i < fs.size(); ++i) best[i] = std::max(best[i], Once(seconds / 3, fs[i]));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: cfdi_seal [factura.xml] [segundos por medida] [recibo.xml]\n"
                            "  cadenas originales y sellos por segundo de un CFDI 4.0 y de un recibo de pagos 2.0,\n"
                            "  junto a libxslt y la firma RSA sola\n"))
        return 0;
    const std::string sat = BRL_SAT_DIR, data = BRL_TEST_DATA_DIR;
    const std::string file = argc > 1 ? argv[1] : data + "/cfdi/cfdi40-valid.xml";
    const double seconds = argc > 2 ? std::atof(argv[2]) : brl::bench::Talla(3.0, 0.1);
    const std::string text = ReadFile(file);
    const std::string receiptFile = argc > 3 ? argv[3] : data + "/cfdi/created-cfdi40-pago20-valid.xml";
    const std::string receipt = ReadFile(receiptFile);
    const std::string stylesheet = sat + "/www.sat.gob.mx/sitio_internet/cfd/4/cadenaoriginal_4_0/"
                                            "cadenaoriginal_4_0.xslt";

    auto mapper = brl::TbrlCompSatMapperFactory::CreateInstance("4.0");
    brl::TbrlCertificado cert;
    std::string msg;
    if (!cert.ImportCert(data + "/csd/EKU9003173C9.cer") ||
        !cert.ImportPrivateKey(data + "/csd/EKU9003173C9.key", "12345678a", msg)) {
        std::fprintf(stderr, "cannot load the test key: %s\n", msg.c_str());
        return 1;
    }
    cert.SetMetodoDigestion("SHA256");
    // This object stays alive for the whole run, because one of the measures below rebuilds its
    // original string in place.
    std::unique_ptr<brl::TbrlCompSat> read = mapper->XmlToCompSat(text);
    const std::string original = read->CadenaOriginal();
    // Comparing seals relies on signing being deterministic, as PKCS#1 v1.5 is: the same key,
    // digest and string give the same bytes. A difference only warns, since an invoice given on
    // the command line may have been sealed with another key and can still be timed.
    if (cert.GeneraSello(original) != read->Sello()) std::fprintf(stderr, "warning: the seal differs\n");
    std::unique_ptr<brl::TbrlCompSat> receiptRead = mapper->XmlToCompSat(receipt);
    const std::string receiptOriginal = receiptRead->CadenaOriginal();
    // Unlike a differing seal, an empty string stops the bench: the receipt's measures would have
    // nothing meaningful to sign.
    if (receiptOriginal.empty()) {
        std::fprintf(stderr, "no original string for the receipt %s\n", receiptFile.c_str());
        return 1;
    }
    if (cert.GeneraSello(receiptOriginal) != receiptRead->Sello())
        std::fprintf(stderr, "warning: the receipt's seal differs\n");

    // Set before the stylesheet is compiled, so that neither compiling nor the timed transforms
    // spend time writing messages. Failure to compile is then seen only through the null pointer.
    xsltSetGenericErrorFunc(nullptr, Silent);
    xmlSetGenericErrorFunc(nullptr, Silent);
    xsltStylesheetPtr style = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(stylesheet.c_str()));
    if (!style) {
        std::fprintf(stderr, "cannot compile %s\n", stylesheet.c_str());
        return 1;
    }
    // Applies the compiled stylesheet and serializes the result as its output settings ask. The
    // result tree and the text are freed on each call, while doc remains the caller's, which lets
    // one parsed document serve many calls.
    auto transform = [&](xmlDocPtr doc) {
        xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
        xmlChar* out = nullptr;
        int len = 0;
        xsltSaveResultToString(&out, &len, result, style);
        sink += static_cast<std::size_t>(len);
        xmlFree(out);
        xmlFreeDoc(result);
    };
    // Parsed once for the transform-only measure and freed after Run. XML_PARSE_NONET keeps the
    // parser from fetching anything over the network.
    xmlDocPtr parsed = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);

    // OpenSSL's own RSA-2048 PKCS#1 v1.5 SHA-256 signature of the same string.
    const std::string pem = ReadFile(data + "/csd/EKU9003173C9.key.pem");
    // The BIO reads straight from pem's memory without copying it, so pem must outlive it. With no
    // callback given, the last argument of the PEM call is taken as the passphrase.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>("12345678a"));
    BIO_free(bio);
    if (!key) {
        std::fprintf(stderr, "cannot read the PEM key\n");
        return 1;
    }

    // The bodies added below capture main's locals by reference and run only inside m.Run(), so
    // everything they use must stay alive until it returns.
    Medidas m{seconds, {}, {}};
    std::size_t fromText = m.Add([&] { sink += mapper->XmlToCompSat(text)->CadenaOriginal().size(); });
    // Rebuilds the string on the object read earlier, so this rate leaves out parsing.
    std::size_t fromModel = m.Add([&] {
        mapper->SetCadenaOriginal(*read);
        sink += read->CadenaOriginal().size();
    });
    std::size_t withSeal = m.Add([&] {
        auto doc = mapper->XmlToCompSat(text);
        sink += cert.GeneraSello(doc->CadenaOriginal()).size();
    });
    std::size_t xsltFromText = m.Add([&] {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
        transform(doc);
        xmlFreeDoc(doc);
    });
    std::size_t xsltFromDoc = m.Add([&] { transform(parsed); });
    std::size_t parseOnly = m.Add([&] {
        xmlFreeDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET));
    });
    // Each signature gets a fresh digest context. len goes in as the buffer's capacity and comes
    // out as the signature's size: RSA-2048 fills 256 of the 512 bytes.
    auto bareSign = [&](const std::string& s) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[512];
        size_t len = sizeof sig;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(s.data()), s.size());
        EVP_MD_CTX_free(ctx);
        sink += len;
    };
    std::size_t bare = m.Add([&] { bareSign(original); });
    std::size_t receiptWithSeal = m.Add([&] {
        auto doc = mapper->XmlToCompSat(receipt);
        sink += cert.GeneraSello(doc->CadenaOriginal()).size();
    });
    std::size_t receiptBare = m.Add([&] { bareSign(receiptOriginal); });
    m.Run();
    // Freed only now because the bodies used them until Run ended.
    xmlFreeDoc(parsed);
    xsltFreeStylesheet(style);
    EVP_PKEY_free(key);

    std::printf("document: %s (%zu bytes)\n", file.c_str(), text.size());
    std::printf("original string from the text (parse, read, string): %10.0f documents/s\n", m.best[fromText]);
    std::printf("original string of a document already read:          %10.0f documents/s\n", m.best[fromModel]);
    std::printf("libxslt, parse and transform:                         %10.0f documents/s\n", m.best[xsltFromText]);
    std::printf("libxslt, transform of a document already parsed:      %10.0f documents/s\n", m.best[xsltFromDoc]);
    std::printf("libxml2 parse alone (the bound of any DOM reader):    %10.0f documents/s\n", m.best[parseOnly]);
    std::printf("original string plus seal from the text:              %10.0f documents/s\n", m.best[withSeal]);
    std::printf("OpenSSL bare RSA-2048 SHA-256 signing:                %10.0f signatures/s\n", m.best[bare]);
    // Both sides start from the same text. For example, 18000 documents/s against 1500 gives
    // 12.00.
    std::printf("ratio string / libxslt, from the text:     %6.2f (target at least 10)\n", m.best[fromText] / m.best[xsltFromText]);
    std::printf("ratio string / libxslt, from a read document: %6.2f (target at least 10)\n",
                m.best[fromModel] / m.best[xsltFromDoc]);
    // Shows what parsing and building the string add to a signature: 900 documents/s against 1000
    // signatures/s gives 0.90, about 11% more time for each document. The targets are only printed
    // and don't affect the exit status.
    std::printf("ratio string plus seal / bare signing:     %6.2f (target at least 0.8)\n", m.best[withSeal] / m.best[bare]);
    std::printf("payments 2.0 receipt: %s (%zu bytes)\n", receiptFile.c_str(), receipt.size());
    std::printf("receipt original string plus seal from the text:      %10.0f documents/s\n", m.best[receiptWithSeal]);
    std::printf("OpenSSL bare signing of the receipt's string:         %10.0f signatures/s\n", m.best[receiptBare]);
    std::printf("ratio receipt string plus seal / bare signing: %6.2f (target at least 0.8)\n",
                m.best[receiptWithSeal] / m.best[receiptBare]);
    return sink == 0;
}
