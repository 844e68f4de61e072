// The Win32 window and the executable's resources under Wine (the window needs no web engine).
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "windows/app_window.h"
#include "windows/windows_error.h"

using namespace solmarek;
using namespace solmarek::windows_host;

namespace {

// The folder of the running test executable: the module path cut at its last backslash or slash.
std::wstring own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/"));
}

TEST(AppWindow, OpensWithTheDescribedTitleSizeMinimumAndBackground) {
  auto created = AppWindow::create(main_window_spec(), GetModuleHandleW(nullptr));
  ASSERT_TRUE(created.ok()) << created.error();
  AppWindow& window = *created.value();
  const UINT dpi = GetDpiForWindow(window.handle());
  const RECT client = window.client_rect();
  // The test expects main_window_spec to describe a client area of 1100 × 720 logical pixels; at
  // the window's DPI, for example 120, that is 1375 × 900.
  EXPECT_EQ(client.right - client.left, scale_for_dpi(1100, dpi));
  EXPECT_EQ(client.bottom - client.top, scale_for_dpi(720, dpi));

  wchar_t title[64];
  GetWindowTextW(window.handle(), title, 64);
  EXPECT_STREQ(title, L"Solmarek");

  MINMAXINFO info{};
  // Sent directly, so the window's handler fills the minimum tracking size, which is compared with
  // an 800 × 560 client plus frame.
  SendMessageW(window.handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT min{0, 0, scale_for_dpi(800, dpi), scale_for_dpi(560, dpi)};
  AdjustWindowRectExForDpi(&min, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  EXPECT_EQ(info.ptMinTrackSize.x, min.right - min.left);
  EXPECT_EQ(info.ptMinTrackSize.y, min.bottom - min.top);

  // Resizing below the minimum is held at it.
  SetWindowPos(window.handle(), nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER);
  RECT outer{};
  GetWindowRect(window.handle(), &outer);
  EXPECT_GE(outer.right - outer.left, min.right - min.left);

  LOGBRUSH brush{};
  // Reads the brush stored in the window class, which create took from the AppWindow.
  GetObjectW(reinterpret_cast<HBRUSH>(GetClassLongPtrW(window.handle(), GCLP_HBRBACKGROUND)), sizeof(brush),
             &brush);
  EXPECT_EQ(brush.lbColor, RGB(49, 51, 56));

  // Work posted from another thread runs on the window's thread.
  bool ran = false;
  // The thread is joined before run starts, so the work waits in the queue until the loop delivers
  // the wake-up message; it then closes the window, which ends run.
  std::thread([&] {
    window.post([&] {
      ran = true;
      PostMessageW(window.handle(), WM_CLOSE, 0, 0);
    });
  }).join();
  EXPECT_EQ(window.run(), 0);  // ends when the window closes
  EXPECT_TRUE(ran);
}

TEST(AppWindow, WorkPostedAfterTheWindowIsGoneIsDroppedAndReleased) {
  auto created = AppWindow::create(main_window_spec(), GetModuleHandleW(nullptr));
  ASSERT_TRUE(created.ok()) << created.error();
  std::shared_ptr<UiThread> ui = created.value()->ui_thread();
  PostMessageW(created.value()->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(created.value()->run(), 0);
  // Destroying the AppWindow leaves `ui` as the only owner of the poster, which WM_DESTROY has
  // already closed.
  created.value().reset();

  // A worker finishing after the window is gone: its work is neither run nor kept.
  auto late = std::make_shared<int>(0);
  std::thread([ui, late] { ui->post([late] { ++*late; }); }).join();
  EXPECT_EQ(*late, 0);
  // A use count of one shows the posted function, and its copy of `late`, was destroyed rather
  // than queued.
  EXPECT_EQ(late.use_count(), 1) << "the late work was kept";
}

TEST(Executable, CarriesItsVersionResourceIconsAndManifest) {
  const std::wstring exe = own_folder() + L"\\solmarek-quillon.exe";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, data.data()));
  auto value = [&](const wchar_t* name) {
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length))
      return std::wstring();
    return std::wstring(text);
  };
  EXPECT_EQ(value(L"ProductName"), L"Solmarek Quillon Beta");
  EXPECT_EQ(value(L"FileDescription"), L"Solmarek Quillon Beta");
  EXPECT_EQ(value(L"CompanyName"), L"Solmarek");
  EXPECT_FALSE(value(L"FileVersion").empty());
  EXPECT_EQ(value(L"FileVersion"), value(L"ProductVersion"));

  // Loaded as a data file only, so its resources can be read without running its code.
  HMODULE module =
      LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Loads icon resource 1 at each size and checks the colour bitmap has that width; the bitmaps
  // from GetIconInfo are the caller's to delete.
  for (int px : {16, 24, 32, 48, 64, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, px, px, 0));
    ASSERT_NE(icon, nullptr) << px;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, px) << "no " << px << " px image in the icon";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  // The resource of type 24 with id 1 is read as text and must name common controls version 6 and
  // per-monitor DPI awareness.
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  const std::string body(text, SizeofResource(module, manifest));
  EXPECT_NE(body.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(body.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(body.find("PerMonitorV2"), std::string::npos);
  FreeLibrary(module);
}

}  // namespace
