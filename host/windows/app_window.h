// The one top-level window: a Win32 window whose client area is sized in logical pixels for the monitor's
// DPI, with a minimum size, the background colour until the page paints, and a frame that follows the
// system's light or dark setting.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace solmarek::windows_host {

struct WindowSpec {
  std::wstring title;
  int width = 0, height = 0;          // initial client area, logical pixels
  int min_width = 0, min_height = 0;  // minimum client area, logical pixels
  COLORREF background = 0;
};

// Client size in physical pixels of `logical` at `dpi`.
int scale_for_dpi(int logical, UINT dpi);

class AppWindow {
 public:
  static Result<std::unique_ptr<AppWindow>> create(const WindowSpec& spec, HINSTANCE instance);

  struct Key {};  // only create() makes one
  AppWindow(Key, const WindowSpec& spec);
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;
  ~AppWindow();

  HWND handle() const { return hwnd_; }
  RECT client_rect() const;
  // Called with the new client rectangle whenever the window is resized.
  void on_resize(std::function<void(const RECT&)> fn) { on_resize_ = std::move(fn); }
  // Runs `fn` on the window's thread (the UI thread), from any thread.
  void post(std::function<void()> fn);

  // Runs the message loop until the window is closed; returns the exit status (0).
  int run();

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void follow_system_theme() const;

  WindowSpec spec_;
  HWND hwnd_ = nullptr;
  HBRUSH background_ = nullptr;
  std::function<void(const RECT&)> on_resize_;
};

}  // namespace solmarek::windows_host
