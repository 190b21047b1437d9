// Replays fuzz corpora as an ordinary test: every file under the directories (or the files)
// named on the command line goes through LLVMFuzzerTestOneInput once; a name that does not
// exist is passed over (a target may have no crash cases kept). Built with the normal compiler
// in the normal build, so a regression in a seed or a kept crash fails the test run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int inputs = 0;
  auto replay = [&](const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++inputs;
  };
  // All the names first: a target may change the working directory.
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path root = std::filesystem::absolute(argv[i]);
    if (!std::filesystem::exists(root)) continue;
    if (std::filesystem::is_directory(root)) {
      std::vector<std::filesystem::path> found;
      for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) found.push_back(e.path());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(root);
    }
  }
  for (const auto& f : files) replay(f);
  std::printf("replayed %d inputs\n", inputs);
  return inputs > 0 ? 0 : 1;
}
