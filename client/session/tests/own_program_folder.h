// A program folder of the running test's own, for tests that make a main
// window (its per-user folder and receive folder) or a store without the
// start-up fixture: set as the program folder for the object's life, with
// the transport and cipher libraries beside it as installed, then removed
// with what the test left in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/settings.h"

namespace test_folders {

class OwnProgramFolder {
 public:
  OwnProgramFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "tarnex-program-" + std::to_string(::getpid()) + "-" +
                       (info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name() : "");
    std::replace(name.begin(), name.end(), '/', '_');
    folder_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* library : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so"}) {
      if (std::filesystem::exists(bin / library)) std::filesystem::create_symlink(bin / library, folder_ / library);
    }
    platform::settings::SetValue("program_folder", folder_.string());
  }
  ~OwnProgramFolder() {
    platform::settings::SetValue("program_folder", "");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  OwnProgramFolder(const OwnProgramFolder&) = delete;
  OwnProgramFolder& operator=(const OwnProgramFolder&) = delete;

  const std::filesystem::path& Path() const { return folder_; }

  // Whether a native path lies in this folder.
  ::testing::AssertionResult Holds(const std::string& path) const {
    const std::filesystem::path own = std::filesystem::weakly_canonical(folder_);
    const std::filesystem::path given = std::filesystem::weakly_canonical(path);
    const auto ends = std::mismatch(own.begin(), own.end(), given.begin(), given.end());
    if (ends.first == own.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " lies outside the test's folder " << folder_;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace test_folders
