// The basic URL parser (internal entry points; the public API is in url.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "url/url.h"

namespace qm::url::detail {

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The states a setter may start the parser in.
enum class StateOverride { path_start, query, fragment };

Result<Url> basic_parse(std::string_view input, const Url* base);

// Runs the parser on url from the given state (the setters). Returns false, with
// url in an unspecified state, when the input does not apply.
bool basic_parse(std::string_view input, Url& url, StateOverride state);

}  // namespace qm::url::detail
