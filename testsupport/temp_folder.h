#pragma once
// A fresh folder under the system's temporary folder for the length of a test,
// removed with everything in it when the value goes (the write bits of the
// folder and of every folder in it are given back first, so that a test may
// make them read-only). The one such helper of the tests, the end-to-end
// tests' included (e2e/harness.h).

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

class ScopedTempFolder {
 public:
  ScopedTempFolder() {
    std::random_device random;
    for (;;) {
      const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
      path_ = std::filesystem::temp_directory_path() /
              ("calbone_test_" + std::to_string(ticks) + "_" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) {
        // For the owner alone, as mkdtemp makes it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        return;
      }  // false: the name was taken
    }
  }
  ~ScopedTempFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The path of a name in the folder, as a string; the name's bytes are kept
  // as they are (a path made of them would convert them on Windows).
  std::string operator/(std::string_view name) const {
    return path_.string() + static_cast<char>(std::filesystem::path::preferred_separator) + std::string(name);
  }

 private:
  std::filesystem::path path_;
};
