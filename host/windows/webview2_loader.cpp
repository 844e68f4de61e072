/*
 * Loads WebView2Loader.dll from the executable's folder and exposes its two entry points: one
 * reports the installed runtime's version, the other starts an environment. load() resolves both
 * by name and refuses a module that lacks either, so both pointers are non-null in every loader it
 * returns. The module is freed when the loader is destroyed.
 */
#include "windows/webview2_loader.h"

#include "windows/windows_error.h"

namespace solmarek::windows_host {

namespace {

// A result equal to the buffer size means the path was cut, so the buffer doubles (MAX_PATH, then
// twice that, and so on) until the path fits. A failure gives an empty folder.
std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

}  // namespace

WebView2Loader::WebView2Loader(Key, HMODULE module) : module_(module) {
  // GetProcAddress returns a generic function pointer; each name has the SDK's documented signature.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
  create_ = reinterpret_cast<CreateEnvironment>(
      GetProcAddress(module_, "CreateCoreWebView2EnvironmentWithOptions"));
  version_ = reinterpret_cast<AvailableVersion>(
      GetProcAddress(module_, "GetAvailableCoreWebView2BrowserVersionString"));
#pragma GCC diagnostic pop
}

WebView2Loader::~WebView2Loader() { FreeLibrary(module_); }

Result<std::unique_ptr<WebView2Loader>> WebView2Loader::load() {
  const std::wstring path = executable_folder() + L"\\WebView2Loader.dll";
  // With an absolute path, this flag makes the DLL's own dependencies be searched from the DLL's
  // folder.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return Error{"cannot load WebView2Loader.dll: " + windows_error_details(GetLastError())};
  auto loader = std::make_unique<WebView2Loader>(Key{}, module);
  if (!loader->create_ || !loader->version_) return Error{"WebView2Loader.dll lacks its entry points"};
  return loader;
}

HRESULT WebView2Loader::available_version(std::wstring& version) const {
  LPWSTR raw = nullptr;
  // version is only written when the runtime returns a string, and that string is released with
  // CoTaskMemFree.
  const HRESULT hr = version_(nullptr, &raw);
  if (raw) {
    version = raw;
    CoTaskMemFree(raw);
  }
  // Without a runtime the call may succeed and give no version.
  if (SUCCEEDED(hr) && version.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return hr;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  return create_(nullptr, user_data_folder.c_str(), nullptr, done);
}

bool runtime_missing(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

}  // namespace solmarek::windows_host
