// The page side of the bridge, installed at document start before any page script: the host marker
// `isQuillon` and `__QUILLON__` with invoke(cmd, args) and callback channels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace solmarek {

// `make_post` is a page expression, evaluated once at install so that later page scripts cannot replace
// it, that yields a function sending a JSON text to the host and returning a promise of the reply text.
std::string bridge_script(std::string_view make_post);

// Page expression that delivers one channel message; the host runs it in order of sending.
std::string channel_delivery_script(std::uint64_t channel, std::string_view json);

}  // namespace solmarek
