// Where a program looks for the data files it ships (its help file): the current directory,
// beside the executable, an installation moved as a whole (<exe>/../share/varnoket), then the
// data directory it was installed to.
#pragma once

#include <string>
#include <vector>

namespace platform::posix {

std::vector<std::string> data_search_dirs(const std::string& installed_dir);

}  // namespace platform::posix
