#include "core/random.h"

#include <sodium.h>

namespace solmarek {

std::uint64_t system_random_u64() {
  // sodium_init is idempotent and thread-safe; randombytes_buf reads the kernel's generator.
  if (sodium_init() < 0) __builtin_trap();
  std::uint64_t v;
  randombytes_buf(&v, sizeof v);
  return v;
}

}  // namespace solmarek
