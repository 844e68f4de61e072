// The system's random source, through a seam so that tests can count or fix what the policy draws.
#pragma once

#include <cstdint>
#include <functional>

namespace solmarek {

using RandomU64 = std::function<std::uint64_t()>;

// 64 bits from the operating system's cryptographic random source.
std::uint64_t system_random_u64();

}  // namespace solmarek
