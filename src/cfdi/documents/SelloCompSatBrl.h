#pragma once
// Sealing and checking a whole document: the digest its version requires, its
// original string, and the seal over the string's UTF-8 bytes.
#include <string>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatMapperBrl.h"

namespace brl {

// The digest of the tax authority's rules for a document of that version and issue
// date (its Fecha text, "yyyy-mm-ddThh:nn:ss"): "SHA256" for 3.3 and 4.0; "SHA1" for
// 3.0, 3.2, 2.2 and 2.0 issued from 2011 on; "MD5" for 2.0 issued before 2011. Any
// other version raises TbrlException.
std::string MetodoDigestionCfdi(const std::string& Version, const std::string& Fecha);

// Builds the original string with the document's mapper, sets the certificate's digest
// for the document's version, and stores the seal in the document's Sello. A document
// with a complement that no mapper handles is not sealed: TbrlException naming it.
void SellaCompSat(TbrlCompSatMapper& aMapper, TbrlCompSat& aCompSat, TbrlCertificado& aCertificado);

// Checks the document's Sello against its own Certificado and original string (as read
// by its version's mapper): 0 valid, 1 not valid, 2 the check could not run (no
// certificate, a seal or certificate that is not Base64). A document with a complement
// that no mapper handles raises TbrlException.
int VerificaSelloCompSat(const TbrlCompSat& aCompSat);

}  // namespace brl
