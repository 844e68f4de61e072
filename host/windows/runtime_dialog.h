// The dialog shown when no WebView2 runtime is installed for this user.
#pragma once

#include <string>

namespace solmarek::windows_host {

// The dialog's text, with the download page as a link the dialog opens in the system browser.
std::wstring runtime_missing_text();

// A task dialog titled "Error" with the error icon and an OK button; returns when it is dismissed.
void show_runtime_missing_dialog();

}  // namespace solmarek::windows_host
