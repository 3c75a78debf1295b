// The resource folder: where the program's read-only resources (the UI pages
// under "web") are read from.
//
// A program with the pages beside it (FOLDER\corvana.exe and FOLDER\web, as
// the Windows installer and the portable zip lay them out, and a build tree,
// whose "web" is a link to the source tree's) reads its own folder; an
// installed program (PREFIX/bin/corvana) reads PREFIX/share/corvana. No other
// place is ever read: a path fixed at build time could be made by anyone on
// the computer where the program runs, and the pages drive the bridge.
#pragma once

#include <string>

namespace corvana::app {

// The resource folder for a program in `program_dir`: the first of the two
// places above whose "web" holds "index.html". The pages must be the
// program's own: "web", its sub-folders and its files must be owned by this
// user or root (Windows: this user or an administrator) and writable by no
// other user (platform::trusted_folder / trusted_file), links inside it
// refused. "" with *why set to a sentence naming the folder and the reason
// when the pages are missing or refused.
std::string find_resource_dir(const std::string& program_dir, std::string* why);

// The resource folder of the running program, chosen once per process
// (thread-safe). Throws std::runtime_error with find_resource_dir's reason
// when there is none.
const std::string& resource_dir();

// Reads, checks and installs the data files of "web/data" (the classifier's
// rules, the vendor aliases, the port labels; classify/data_tables.hpp). Call
// once at start, before any other thread; throws std::runtime_error naming
// the file (and line) that is missing or broken, or resource_dir's reason.
void load_data_files();

// `rel` joined to the resource folder, e.g. resource_path("web/index.html");
// throws as resource_dir().
std::string resource_path(const std::string& rel);

}  // namespace corvana::app
