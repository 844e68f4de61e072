// Bridge messages as a page could send them: parsed and dispatched to the real command set.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/host_commands.h"

namespace {

// Seals by appending the label, so decrypt paths past Base64 are reached without a platform service.
class InMemoryProtector : public solmarek::Protector {
 public:
  // The output is the data followed by the label's bytes: data "ab" with label "k" gives "abk".
  solmarek::Result<solmarek::Bytes> protect(std::span<const std::uint8_t> data,
                                            std::string_view entropy) override {
    solmarek::Bytes out(data.begin(), data.end());
    out.insert(out.end(), entropy.begin(), entropy.end());
    return out;
  }
  solmarek::Result<solmarek::Bytes> unprotect(std::span<const std::uint8_t> blob,
                                              std::string_view entropy) override {
    // Only the length is compared. The last entropy.size() bytes are dropped without checking that
    // they match the label, and a blob shorter than the label fails.
    if (blob.size() < entropy.size()) return solmarek::Error{"short"};
    return solmarek::Bytes(blob.begin(), blob.end() - static_cast<std::ptrdiff_t>(entropy.size()));
  }
};

class NoOpener : public solmarek::ExternalOpener {
 public:
  // Reports every open as a success without doing anything.
  bool open(std::string_view) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InMemoryProtector protector;
  static NoOpener opener;
  // Built once per process by an immediately run lambda, so every input is dispatched against the
  // same registry, with process, application and main-window permissions in place. The process
  // facility's hooks do nothing.
  static solmarek::CommandRegistry registry = [] {
    solmarek::CommandRegistry r;
    solmarek::register_process_facility(r, {[] { return true; }, [](int) {}}, "1.8.0");
    solmarek::register_application_commands(r, protector, opener);
    solmarek::grant_main_window_permissions(r);
    return r;
  }();
  int replies = 0;
  registry.dispatch(std::string_view(reinterpret_cast<const char*>(data), size), {},
                    [&](solmarek::CommandOutcome o) {
                      // The reply value is serialised with replacement, so invalid UTF-8 from the
                      // input cannot throw.
                      ++replies;
                      (void)o.value.dump(-1, ' ', false, solmarek::Json::error_handler_t::replace);
                    });
  // Every dispatch must reply exactly once before it returns. Zero replies or two abort the run,
  // so the fuzzer records the input.
  if (replies != 1) __builtin_trap();
  return 0;
}
