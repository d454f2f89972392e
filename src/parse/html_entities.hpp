#pragma once
// Named character references of HTML (&nbsp;, &mdash;, ...), for pages that use them.

#include <optional>
#include <string_view>

namespace zelt::xml {

// The code point an HTML named reference stands for, by its name without '&' and ';'
// (case-sensitive: "Eacute" and "eacute" differ).
std::optional<char32_t> html_entity(std::string_view name);

}  // namespace zelt::xml
