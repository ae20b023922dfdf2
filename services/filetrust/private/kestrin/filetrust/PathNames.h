#pragma once

// The parts of a path that a file is looked up by: the folder that holds it,
// its own name, and the folders of a path still to be made.

#include <string>
#include <vector>

namespace Kestrin::FileTrust {

// The folder that holds `path` ("." for a bare name).
std::string parentOf(const std::string& path);

// The last name of `path`, the file's own.
std::string nameOf(const std::string& path);

// The folders of `folder`'s path that do not exist yet, outermost first.
// Throws StoreError, naming `location`, when one that exists is not a folder.
std::vector<std::string> missingFolders(const std::string& location, std::string folder);

}  // namespace Kestrin::FileTrust
