#pragma once
// Registration of the formula-variable provider with the formula-variables bridge.

namespace brl {

// Prepares the provider and hands its four callbacks to the bridge. Runs once when
// the program that links this unit starts.
void RegistraCallbacks();

}  // namespace brl
