// Whether a folder or a file may be trusted with what the program writes and
// starts: no user but its owner, who is this user or an administrator, can
// change it. Any thread.
#pragma once

#include <string>

namespace corvana::platform {

// True when the process runs as root (Windows: with an elevated token).
bool is_superuser();

// True when the folder (a link to one is followed) may hold the program's
// files: owned by this user or by root, and writable by no other user (no
// group or other write permission). On Windows: owned by this user, the
// Administrators or SYSTEM (the access list is not inspected). False with
// *why, when given, set to a sentence that names the folder and the reason.
bool trusted_folder(const std::string& path, std::string* why);

// True when `path` itself (a link is not followed) is a regular file owned by
// this user or by root (Windows: this user, the Administrators, SYSTEM or
// TrustedInstaller) that no other user may write. *identity, when given, is
// set to a text that changes when the file is replaced or rewritten (device,
// file number, size and modification time). False with *why set otherwise.
bool trusted_file(const std::string& path, std::string* identity, std::string* why);

}  // namespace corvana::platform
