#pragma once
// A fresh folder under the system's temporary folder for the length of a test,
// removed with everything in it when the value goes.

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
      if (std::filesystem::create_directory(path_)) return;  // false: the name was taken
    }
  }
  ~ScopedTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
