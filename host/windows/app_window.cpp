/*
 * Creates and runs the single top-level window: create registers the class, sizes the window for
 * its monitor's DPI, sets the light or dark frame and shows it, and run pumps messages until the
 * window is destroyed. The static procedure finds the AppWindow through the window's user data and
 * forwards to handle_message, which calls the resize, focus and move callbacks. WindowPoster,
 * shared with worker threads, queues work under a mutex and wakes the window with one private
 * message. Once WM_DESTROY or the destructor closes it, posts are dropped.
 */
#include "windows/app_window.h"

#include <dwmapi.h>

#include "core/app/window.h"
#include "windows/windows_error.h"

namespace solmarek::windows_host {

namespace {

constexpr const wchar_t* kClassName = L"SolmarekQuillonWindow";
// A message in the application range, so it cannot collide with system messages; the poster sends
// it to wake the window's thread.
constexpr UINT kRunPosted = WM_APP + 1;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD kDarkModeAttribute = 20;

// The outer size of a window whose client area is `width` × `height` logical pixels at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
  // Scales the client size to physical pixels, then grows it by the frame and caption of an
  // overlapped window at that DPI; for example 1100 × 720 at 144 dpi gives a client of 1650 × 1080
  // before the frame is added.
  RECT r{0, 0, scale_for_dpi(width, dpi), scale_for_dpi(height, dpi)};
  AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

bool system_uses_dark_apps() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS rc =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // A missing value or a failed read counts as light; only an explicit 0 means dark.
  return rc == ERROR_SUCCESS && light == 0;
}

}  // namespace

WindowSpec main_window_spec() {
  const WindowDescription& d = kMainWindow;
  return {utf8_to_wide(std::string(d.title)),
          d.width,
          d.height,
          d.min_width,
          d.min_height,
          RGB(d.background.r, d.background.g, d.background.b)};
}

int scale_for_dpi(int logical, UINT dpi) {
  // MulDiv multiplies before dividing and rounds: 800 at 120 dpi gives 800 × 120 / 96 = 1000.
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

AppWindow::AppWindow(Key, const WindowSpec& spec)
    : spec_(spec), background_(CreateSolidBrush(spec.background)) {}

void WindowPoster::post(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (!hwnd_) {
    lock.unlock();
    return;  // the window is gone: `work` is dropped here, outside the lock
  }
  queue_.push_back(std::move(work));
  // Only one wake-up message is outstanding at a time; if PostMessageW fails the flag stays false,
  // so the next post tries again.
  if (!signalled_) signalled_ = PostMessageW(hwnd_, kRunPosted, 0, 0) != FALSE;
}

void WindowPoster::open(HWND hwnd) {
  std::lock_guard lock(mutex_);
  hwnd_ = hwnd;
}

// Runs each item outside the lock, so the work may post more without deadlocking. The flag is
// cleared under the lock only when the queue is found empty, so a racing post either lands before
// that check and runs in this loop, or sees the flag cleared and posts a new message.
void WindowPoster::run_posted() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        signalled_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

// Swapping the queue out lets the dropped functions, and whatever they capture, be destroyed after
// the lock is released, when `dropped` leaves scope.
void WindowPoster::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    hwnd_ = nullptr;
    dropped.swap(queue_);
  }
}

// Closing the poster first makes later posts from worker threads be dropped; hwnd_ is already null
// when WM_DESTROY has run, so the window is destroyed only once.
AppWindow::~AppWindow() {
  poster_->close();
  if (hwnd_) DestroyWindow(hwnd_);
  if (background_) DeleteObject(background_);
}

Result<std::unique_ptr<AppWindow>> AppWindow::create(const WindowSpec& spec, HINSTANCE instance) {
  auto window = std::make_unique<AppWindow>(Key{}, spec);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &AppWindow::procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The icon resource 1 of the executable, in the sizes the shell asks for.
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0));
  wc.hbrBackground = window->background_;
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"cannot register the window class: " + windows_error_details(GetLastError())};

  const SIZE size = outer_size(spec.width, spec.height, GetDpiForSystem());
  // The AppWindow pointer travels as the creation parameter and is picked up in WM_NCCREATE.
  HWND hwnd = CreateWindowExW(0, kClassName, spec.title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, window.get());
  if (!hwnd) return Error{"cannot create the window: " + windows_error_details(GetLastError())};
  // The monitor the system placed the window on may have another scale than the primary one.
  const UINT dpi = GetDpiForWindow(hwnd);
  if (dpi != GetDpiForSystem()) {
    const SIZE scaled = outer_size(spec.width, spec.height, dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, scaled.cx, scaled.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  window->follow_system_theme();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  return window;
}

RECT AppWindow::client_rect() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return r;
}

int AppWindow::run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

void AppWindow::follow_system_theme() const {
  const BOOL dark = system_uses_dark_apps() ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd_, kDarkModeAttribute, &dark, sizeof(dark));
}

LRESULT CALLBACK AppWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<AppWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    self->poster_->open(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Before WM_NCCREATE stores the pointer, and after WM_NCDESTROY clears it, the user data is null
  // and messages get the default handling.
  auto* self = reinterpret_cast<AppWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle_message(hwnd, message, wparam, lparam);
}

LRESULT AppWindow::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const SIZE min = outer_size(spec_.min_width, spec_.min_height, GetDpiForWindow(hwnd_));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {min.cx, min.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (on_resize_) on_resize_(client_rect());
      return 0;
    case WM_SETTINGCHANGE:
      if (lparam && lstrcmpW(reinterpret_cast<LPCWSTR>(lparam), L"ImmersiveColorSet") == 0)
        follow_system_theme();
      break;
    case WM_ACTIVATE: {
      // The default handling gives the frame the focus; the page is then given it, also after Alt+Tab
      // or a taskbar click.
      const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      // The low word is the activation state and a nonzero high word means the window is
      // minimized; only activation of a window that is not minimized moves the focus.
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && on_focus_) on_focus_();
      return result;
    }
    case WM_SETFOCUS:
      if (on_focus_) on_focus_();
      return 0;
    case WM_MOVE:
      if (on_move_) on_move_();
      return 0;
    case kRunPosted:
      poster_->run_posted();
      return 0;
    case WM_DESTROY:
      // From here on posts are dropped, the destructor will not destroy the window again, and the
      // quit message ends run.
      poster_->close();
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace solmarek::windows_host
