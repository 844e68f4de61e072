// Finds the inline <script> elements of a page, whose exact texts the content policy hashes.
#pragma once

#include <string_view>
#include <vector>

namespace solmarek {

// The text of every <script> element without a src attribute, in document order.
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace solmarek
