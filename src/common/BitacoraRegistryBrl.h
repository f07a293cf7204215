#pragma once
// Where the settings registries report what they cannot show in a dialog (failed
// look-ups, a settings file recovered or left read-only). The default sink writes
// one line to standard error.
#include <functional>
#include <string>

namespace brl {

using TbrlRegistryErrorSink = std::function<void(const std::string&)>;
// An empty sink restores the default.
void SetRegistryErrorSink(TbrlRegistryErrorSink ASink);
void ReportaErrorRegistry(const std::string& AMensaje);

}  // namespace brl
