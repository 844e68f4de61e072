// Key protection on Windows: the Data Protection API, scoped to the current user.
#pragma once

#include "core/key_protection.h"

namespace solmarek::windows_host {

class DpapiProtector final : public Protector {
 public:
  Result<Bytes> protect(std::span<const std::uint8_t> data, std::string_view entropy) override;
  Result<Bytes> unprotect(std::span<const std::uint8_t> blob, std::string_view entropy) override;
};

}  // namespace solmarek::windows_host
