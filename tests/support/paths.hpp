// Where the tests find the program under test, their own helper files and the
// build tree. The paths are compiled into one file of their own (paths.cpp),
// so that every other test file compiles the same in any clone of the tree
// and a compiler cache can share its objects between clones.
#pragma once

#include <string>

namespace corvana::testing_support {

// The `corvana` program of this build.
const std::string& binary_path();
// The tests folder of the source tree (helper scripts, page tests).
const std::string& test_dir();
// The source tree's root (the pages under web/).
const std::string& source_dir();
// The build tree; test outputs (screenshots, logs) go under build_dir()/test-output.
const std::string& build_dir();
// The cmake program that configured this build (for `cmake --install`).
const std::string& cmake_path();

}  // namespace corvana::testing_support
