/*
 * Builds a task dialog reporting a missing WebView2 runtime, with the download page as a
 * hyperlink; the callback passes a clicked link's address to the shell so it opens in the default
 * browser.
 */
#include "windows/runtime_dialog.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

namespace solmarek::windows_host {

namespace {

constexpr const wchar_t* kDownloadPage = L"https://developer.microsoft.com/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

std::wstring runtime_missing_text() {
  return std::wstring(
             L"Could not find the WebView2 Runtime. Make sure it is installed, or download it from ") +
         L"<a href=\"" + kDownloadPage + L"\">" + kDownloadPage + L"</a>" +
         L"\n\nYou may have it installed on another user account, but it is not available for this one.";
}

void show_runtime_missing_dialog() {
  const std::wstring text = runtime_missing_text();
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  // Links in the content are only active with TDF_ENABLE_HYPERLINKS, and cancellation lets Escape
  // or the close button dismiss it.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  config.pfCallback = on_dialog_event;
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace solmarek::windows_host
