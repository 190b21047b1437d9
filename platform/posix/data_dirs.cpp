/*
 * Builds the list by path arithmetic on the running executable's link, without checking that any
 * directory exists.
 */
#include "platform/posix/data_dirs.h"

#include <filesystem>
#include <system_error>

namespace platform::posix {

std::vector<std::string> data_search_dirs(const std::string& installed_dir) {
  std::vector<std::string> dirs{"."};
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, only the first and last entries remain.
  if (!ec) {
    dirs.push_back(exe.parent_path().string());
    // For /opt/v/bin/prog this gives /opt/v/share/varnoket.
    dirs.push_back((exe.parent_path().parent_path() / "share" / "varnoket").string());
  }
  dirs.push_back(installed_dir);
  return dirs;
}

}  // namespace platform::posix
