// Replays inputs through a fuzz harness: every file named, and every file in a
// folder named, is fed once to LLVMFuzzerTestOneInput. Under libFuzzer the
// fuzzer's own main is used instead (the harness is linked without this file).

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      std::filesystem::path path(argv[i]);
      if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
          if (entry.is_regular_file()) count += Replay(entry.path());
      } else if (std::filesystem::is_regular_file(path)) {
        count += Replay(path);
      }
    }
  } catch (const std::exception& error) {  // a folder that cannot be read, say
    std::fprintf(stderr, "replay: %s after %d inputs\n", error.what(), count);
    return 1;
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
