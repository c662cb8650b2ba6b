#pragma once
// Text put into a page as text: what could open a tag, an entity or end an
// attribute is written as its entity.
#include <string>
#include <string_view>

namespace pf {

// '&', '<', '>' and '"' as entities; everything else as it is.
std::string htmlEscaped(std::string_view text);

} // namespace pf
