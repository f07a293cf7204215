#pragma once
// The withholding-certificate branch of cfdi-probe.
#include <string>

namespace brl::test {

// mode "" (original string), "--tfd" (stamp string) or "--verify" ("valid"/"invalid") or
// "--qr" (the verification QR text)
// on a certificate's text; writes to standard output. Returns the exit code: 2 with a
// message on standard error for a version or complement the mappers do not cover or an
// unstamped certificate asked for its stamp. Other failures raise.
int ProbeRetenciones(const std::string& modo, const std::string& texto);

}  // namespace brl::test
