#pragma once
// Text put into a web address: every byte but the unreserved characters of
// an address (letters, digits, '-', '.', '_', '~') and those the caller
// keeps as they are ('/' of a path) in its percent form.
#include <string>
#include <string_view>

namespace pf {

std::string percentEncoded(std::string_view text, std::string_view alsoKept = {});

} // namespace pf
