// Windows: the page's application window (Microsoft Edge), the console, a
// message box, and the system's file dialogs (IFileSaveDialog,
// IFileOpenDialog), each dialog on a single-threaded COM apartment of its own.
#include "platform/desktop.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.hpp"
#include "platform/portable.hpp"
#include "platform/windows/wide.hpp"

namespace corvana::platform {

using win::narrow;
using win::widen;

namespace {

// Where Edge installs itself: for all users, or for this user alone.
std::vector<std::string> edge_candidates() {
  std::vector<std::string> out;
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"})
    if (auto dir = env(var); dir && !dir->empty()) out.push_back(*dir + "\\Microsoft\\Edge\\Application\\msedge.exe");
  return out;
}

}  // namespace

bool open_app_window(const std::string& url, std::string* error) {
  if (!url_for_default_handler(url, error)) return false;
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    if (error) *error = "only a web address opens in a window";
    return false;
  }
  for (const std::string& edge : edge_candidates()) {
    if (!is_executable_file(edge)) continue;
    std::string why;
    // One argument, "--app=URL": the address never becomes an option of its own.
    if (spawn_detached({edge, "--app=" + url}, "", &why)) return true;
  }
  return open_with_default_handler(url, error);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

void leave_own_console() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

void show_message(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

namespace {

std::mutex g_dialog;  // one dialog at a time

struct DialogResult {
  bool ok = false;
  std::string error;
  std::optional<std::string> path;
};

std::string hresult_text(const char* step, HRESULT hr) {
  return std::string(step) + ": " + win::error_text(static_cast<unsigned long>(hr));
}

// The page's window, to own the dialog: the page asks for a dialog when the
// user clicks in it, so its window (Edge's, of Chromium's window class) is in
// front then. Nothing when another window is: a dialog asked for by a script
// then has no owner.
HWND page_window() {
  HWND front = GetForegroundWindow();
  if (!front) return nullptr;
  wchar_t name[64] = {};
  if (GetClassNameW(front, name, static_cast<int>(std::size(name))) == 0) return nullptr;
  return std::wstring(name) == L"Chrome_WidgetWin_1" ? front : nullptr;
}

// Shows a save or an open dialog on the calling thread, which has COM set
// up as a single-threaded apartment, owned by `owner` (may be null): it
// opens in front of that window and keeps it disabled while it is open.
DialogResult show_dialog(bool save, const std::string& proposed_name, const std::vector<std::string>& filters,
                         HWND owner) {
  DialogResult r;
  IFileDialog* dialog = nullptr;
  HRESULT hr = save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                       reinterpret_cast<void**>(&dialog))
                    : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                       reinterpret_cast<void**>(&dialog));
  if (FAILED(hr) || !dialog) {
    r.error = hresult_text("the file dialog cannot be made", hr);
    return r;
  }
  // The texts must outlive Show.
  std::vector<std::wstring> names, patterns;
  for (const std::string& f : filters) {
    const FileFilter split = split_file_filter(f);
    names.push_back(widen(split.name));
    patterns.push_back(widen(split.patterns));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options)))
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | (save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST));
  if (save) {
    dialog->SetFileName(widen(proposed_name).c_str());
    // The extension of the first filter goes on a name typed without one.
    if (!patterns.empty() && patterns[0].rfind(L"*.", 0) == 0 && patterns[0].find(L';') == std::wstring::npos)
      dialog->SetDefaultExtension(patterns[0].c_str() + 2);
  }
  hr = dialog->Show(owner);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    r.ok = true;
  } else if (FAILED(hr)) {
    r.error = hresult_text("the file dialog cannot be shown", hr);
  } else {
    IShellItem* item = nullptr;
    PWSTR path = nullptr;
    hr = dialog->GetResult(&item);
    if (SUCCEEDED(hr) && item && SUCCEEDED(hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
      r.ok = true;
      r.path = narrow(path);
      CoTaskMemFree(path);
    } else {
      r.error = hresult_text("the chosen file cannot be read", hr);
    }
    if (item) item->Release();
  }
  dialog->Release();
  return r;
}

std::optional<std::string> run_dialog(bool save, const std::string& proposed_name,
                                      const std::vector<std::string>& filters, bool* ok, std::string* error) {
  std::lock_guard<std::mutex> one(g_dialog);
  DialogResult r;
  const HWND owner = page_window();
  // The caller's thread may be in another apartment (or none): the dialog
  // gets a thread whose apartment is its own.
  std::thread t([&] {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr)) {
      r.error = hresult_text("COM cannot start", hr);
      return;
    }
    r = show_dialog(save, proposed_name, filters, owner);
    CoUninitialize();
  });
  t.join();
  if (ok) *ok = r.ok;
  if (!r.ok && error) *error = r.error;
  return r.path;
}

}  // namespace

std::optional<std::string> save_file_dialog(const std::string& proposed_name, const std::vector<std::string>& filters,
                                            bool* ok, std::string* error) {
  return run_dialog(true, proposed_name, filters, ok, error);
}

std::optional<std::string> open_file_dialog(const std::vector<std::string>& filters, bool* ok, std::string* error) {
  return run_dialog(false, "", filters, ok, error);
}

}  // namespace corvana::platform
