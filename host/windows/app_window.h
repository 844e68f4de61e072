// The one top-level window: a Win32 window whose client area is sized in logical pixels for the monitor's
// DPI, with a minimum size, the background colour until the page paints, and a frame that follows the
// system's light or dark setting.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/app/platform.h"
#include "core/result.h"

namespace solmarek::windows_host {

struct WindowSpec {
  std::wstring title;
  int width = 0, height = 0;          // initial client area, logical pixels
  int min_width = 0, min_height = 0;  // minimum client area, logical pixels
  COLORREF background = 0;
};

// The description of the window "main" (title, sizes, background) as a Win32 window takes it.
WindowSpec main_window_spec();

// Client size in physical pixels of `logical` at `dpi`.
int scale_for_dpi(int logical, UINT dpi);

// Runs work on the window's thread while the window exists and drops it once the window is gone. Worker
// threads hold it, so it outlives the window; the handle it posts to is only read under its lock.
class WindowPoster final : public UiThread {
 public:
  void post(std::function<void()> work) override;

 private:
  friend class AppWindow;
  void open(HWND hwnd);
  void run_posted();  // on the window's thread
  void close();       // on the window's thread, when the window goes

  std::mutex mutex_;
  HWND hwnd_ = nullptr;
  bool signalled_ = false;
  std::deque<std::function<void()>> queue_;
};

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
  // Called when the window becomes active or gets the keyboard focus.
  void on_focus(std::function<void()> fn) { on_focus_ = std::move(fn); }
  // Called when the window has moved on the screen.
  void on_move(std::function<void()> fn) { on_move_ = std::move(fn); }
  // Runs `fn` on the window's thread (the UI thread), from any thread; dropped once the window is gone.
  void post(std::function<void()> fn) { poster_->post(std::move(fn)); }
  std::shared_ptr<UiThread> ui_thread() const { return poster_; }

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
  std::function<void()> on_focus_;
  std::function<void()> on_move_;
  std::shared_ptr<WindowPoster> poster_ = std::make_shared<WindowPoster>();
};

}  // namespace solmarek::windows_host
