// JSON texts that come from JavaScript strings may carry lone UTF-16 surrogates.
#pragma once

#include <string>
#include <string_view>

namespace qm::url {

// The JSON text with every "\uXXXX" escape of an unpaired surrogate replaced by
// "\uFFFD", so that a strict JSON reader takes it and reads U+FFFD there, as a
// browser does when it turns such a string into UTF-8. Paired escapes are kept.
std::string replace_lone_surrogate_escapes(std::string_view json_text);

}  // namespace qm::url
