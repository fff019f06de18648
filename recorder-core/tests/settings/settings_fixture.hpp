#pragma once

// A memory system whose roaming settings folder is a fresh temporary
// folder, and an empty preference store, for every test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/system/system.hpp"
#include "recorder/settings/store.hpp"
#include "testkit/testkit.hpp"

namespace recorder::settings::testing_support {

inline constexpr std::string_view kId = "io.quellmark.vorsel";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<platform::system::MemorySystem>();
    system_ = owned.get();
    system_->roaming_home = folder_.str();
    platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
    reset_preference_store_for_tests();
  }
  void TearDown() override {
    reset_preference_store_for_tests();
    platform::system::uninstall_for_tests();
  }

  std::filesystem::path file() const { return folder_.path() / kId / "preferences.json"; }
  void put(const std::string& text) const {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testkit::TempFolder folder_;
  platform::system::MemorySystem* system_ = nullptr;
};

}  // namespace recorder::settings::testing_support
