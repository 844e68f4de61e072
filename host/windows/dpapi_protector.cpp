/*
 * Wraps CryptProtectData and CryptUnprotectData for the current user: both pass the entropy string
 * as extra bytes that must match between the two calls, fail rather than prompt, and copy the
 * system-allocated output into Bytes before freeing it.
 */
#include "windows/dpapi_protector.h"

#include <windows.h>

#include <wincrypt.h>

#include <memory>

#include "windows/windows_error.h"

namespace solmarek::windows_host {
namespace {

struct LocalFreeDeleter {
  void operator()(BYTE* p) const {
    if (p) LocalFree(p);
  }
};
using LocalBuffer = std::unique_ptr<BYTE, LocalFreeDeleter>;

DATA_BLOB blob_of(std::span<const std::uint8_t> bytes) {
  // DATA_BLOB takes a non-const pointer; the input blobs are only read by the calls.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

// Copies the system's output and releases its buffer in every case.
Bytes take(DATA_BLOB& out) {
  // Owning the buffer before copying frees it even if building Bytes throws.
  LocalBuffer owned(out.pbData);
  return Bytes(out.pbData, out.pbData + out.cbData);
}

}  // namespace

Result<Bytes> DpapiProtector::protect(std::span<const std::uint8_t> data, std::string_view entropy) {
  DATA_BLOB in = blob_of(data);
  DATA_BLOB extra = blob_of({reinterpret_cast<const std::uint8_t*>(entropy.data()), entropy.size()});
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Error{windows_error_details(GetLastError())};
  }
  return take(out);
}

Result<Bytes> DpapiProtector::unprotect(std::span<const std::uint8_t> blob, std::string_view entropy) {
  DATA_BLOB in = blob_of(blob);
  DATA_BLOB extra = blob_of({reinterpret_cast<const std::uint8_t*>(entropy.data()), entropy.size()});
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Error{windows_error_details(GetLastError())};
  }
  return take(out);
}

}  // namespace solmarek::windows_host
