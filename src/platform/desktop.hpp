// The Windows desktop: where `corvana.exe` without arguments shows its pages
// (the served pages in an application window of Microsoft Edge, else in the
// default browser) and the system's own file dialogs. Built only for
// Windows; the Linux program has a window of its own (app/gui).
//
// The dialogs may be called from any thread: each runs modally on a thread of
// its own (one at a time) and the caller waits for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvana::platform {

// Opens the address in an application window of Microsoft Edge (`msedge
// --app=URL`, from Program Files, Program Files (x86) or the user's own
// programs folder), else hands it to the default browser. The address must
// pass url_for_default_handler (portable.hpp). False with *error set when
// neither could be started.
[[nodiscard]] bool open_app_window(const std::string& url, std::string* error);

// Gives the console up when this process is the only one attached to it (a
// start from the Start menu or Explorer opened it), so that no empty console
// window stays open beside the page. Standard output and error write
// nowhere from then on.
void leave_own_console();

// A message box with the text (for a failure the user must see once the
// console is gone).
void show_message(const std::string& title, const std::string& text);

// The system's save dialog proposing the file name, with filters written as
// "Description (*.ext)"; the chosen path, or nothing when the user cancelled.
// False from *ok (with *error) when the dialog could not be shown.
std::optional<std::string> save_file_dialog(const std::string& proposed_name, const std::vector<std::string>& filters,
                                            bool* ok, std::string* error);
// The system's open dialog with the filters; as save_file_dialog.
std::optional<std::string> open_file_dialog(const std::vector<std::string>& filters, bool* ok, std::string* error);

}  // namespace corvana::platform
