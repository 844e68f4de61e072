// WebView2Loader.dll, shipped beside the executable and loaded explicitly (mingw cannot link the SDK's
// static MSVC loader library).
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <string>

#include "core/result.h"

namespace solmarek::windows_host {

class WebView2Loader {
 public:
  // Loads the DLL from the executable's folder.
  static Result<std::unique_ptr<WebView2Loader>> load();

  struct Key {};  // only load() makes one
  WebView2Loader(Key, HMODULE module);
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;
  ~WebView2Loader();

  // The installed runtime's version, or the HRESULT that says there is none.
  HRESULT available_version(std::wstring& version) const;
  // Starts the environment with the profile in `user_data_folder`; the runtime installed on the machine
  // is used (no folder of our own) and no options are passed.
  HRESULT create_environment(const std::wstring& user_data_folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  HMODULE module_;
  CreateEnvironment create_ = nullptr;
  AvailableVersion version_ = nullptr;
};

// The runtime is missing when the loader cannot find one (the system's "file not found").
bool runtime_missing(HRESULT hr);

}  // namespace solmarek::windows_host
