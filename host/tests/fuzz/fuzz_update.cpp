// Hostile update input: manifests of every shape, minisign files and downloads that claim to be installers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/update/installer.h"
#include "core/update/manifest.h"
#include "core/update/minisign.h"

// Each input is tried as a manifest, a minisign key, a minisign signature, signed data and an
// installer for both systems. Every result is discarded, so only crashes and sanitizer reports
// count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Platform selection runs only on a manifest that parsed.
  if (auto m = solmarek::parse_update_manifest(text)) {
    (void)solmarek::select_platform(m.value(), {"linux-x86_64", "windows-x86_64"});
  }
  (void)solmarek::parse_minisign_public_key(text);
  (void)solmarek::parse_minisign_signature(text);
  (void)solmarek::verify_update_signature(text, text, {data, size});
  for (auto system : {solmarek::TargetSystem::Windows, solmarek::TargetSystem::Linux}) {
    (void)solmarek::recognise_installer({data, size}, system);
  }
  return 0;
}
