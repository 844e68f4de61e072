// Opens web addresses with the desktop's default handler through GIO.
#pragma once

#include "core/open_external.h"

namespace solmarek::linux_host {

class GioOpener final : public ExternalOpener {
 public:
  bool open(std::string_view url) override;
};

}  // namespace solmarek::linux_host
