// Windows: a balloon of the program's tray icon (Shell_NotifyIcon). The icon
// belongs to a hidden window on a thread of its own, which answers the
// shell's messages for as long as the process runs.
#include "platform/notify.hpp"

#include <windows.h>
#include <shellapi.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/windows/wide.hpp"

namespace corvana::platform {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kIconMessage = WM_APP + 1;

struct Tray {
  std::mutex mu;
  std::condition_variable ready;
  bool started = false;
  HWND window = nullptr;
  bool icon_added = false;
  std::string error;
};

Tray& tray() {
  static Tray* t = new Tray;  // lives to the end of the process
  return *t;
}

void remove_icon() {
  Tray& t = tray();
  std::lock_guard<std::mutex> lock(t.mu);
  if (!t.icon_added) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = t.window;
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  t.icon_added = false;
}

void window_thread() {
  Tray& t = tray();
  WNDCLASSW cls{};
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"CorvanaTray";
  RegisterClassW(&cls);
  HWND w = CreateWindowExW(0, cls.lpszClassName, L"Corvana", 0, 0, 0, 0, 0, nullptr, nullptr, cls.hInstance, nullptr);
  {
    std::lock_guard<std::mutex> lock(t.mu);
    t.window = w;
    if (!w) t.error = "the tray window cannot be made: " + win::error_text(GetLastError());
    t.started = true;
  }
  t.ready.notify_all();
  if (!w) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Copies a text into a fixed field of the icon's data, cut to fit.
template <size_t N>
void put(wchar_t (&field)[N], const std::string& text) {
  const std::wstring w = win::widen(text);
  const size_t n = w.size() < N - 1 ? w.size() : N - 1;
  w.copy(field, n);
  field[n] = L'\0';
}

}  // namespace

std::optional<uint32_t> show_notification(const std::string& title, const std::string& body, std::string* error) {
  Tray& t = tray();
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread(window_thread).detach();
    std::atexit(remove_icon);
  });
  std::unique_lock<std::mutex> lock(t.mu);
  t.ready.wait(lock, [&] { return t.started; });
  if (!t.window) {
    *error = t.error;
    return std::nullopt;
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = t.window;
  data.uID = kIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_INFO;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION));
  data.dwInfoFlags = NIIF_INFO;
  put(data.szTip, "Corvana");
  put(data.szInfoTitle, title);
  put(data.szInfo, body);
  if (!Shell_NotifyIconW(t.icon_added ? NIM_MODIFY : NIM_ADD, &data)) {
    *error = "the tray icon cannot be shown";
    return std::nullopt;
  }
  t.icon_added = true;
  return 1u;
}

}  // namespace corvana::platform
