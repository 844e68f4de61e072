// open_external: hands a web address to the system's default browser.
#pragma once

#include <string_view>

#include "core/result.h"

namespace solmarek {

// The platform's opener; gets the address exactly as the page sent it.
class ExternalOpener {
 public:
  virtual ~ExternalOpener() = default;
  virtual bool open(std::string_view url) = 0;
};

Result<Unit> open_external(ExternalOpener& opener, std::string_view url);

}  // namespace solmarek
