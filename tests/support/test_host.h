// A host of its own for one test or benchmark: a temporary folder with the database, the
// settings folder and the export folder, a fixed today, and the host made current for the
// TestHost's lifetime. Nothing is shared between two of them. The folder is removed when the
// TestHost goes; when it cannot be made, the constructor throws (see temp_dir.h).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "core/host.h"
#include "platform/files.h"
#include "store/store.h"
#include "temp_dir.h"

namespace testing_support {

class TestHost {
  TempDir folder_;  // made first and removed last, after the host that works in it

 public:
  explicit TestHost(std::string today = "20240315", bool unattended = true)
      : folder_("vostra-test"), dir(folder_.path()) {
    host::HostOptions options;
    options.dbPath = dir + "/vostra.db";
    options.configDir = dir + "/config";
    options.exportDir = dir + "/export";
    options.today = std::move(today);
    options.unattended = unattended;
    std::filesystem::create_directories(options.configDir);
    std::filesystem::create_directories(options.exportDir);
    host_ = std::make_unique<host::Host>(options);
    scope_ = std::make_unique<host::CurrentHostScope>(host_.get());
  }
  ~TestHost() {
    scope_.reset();
    host_.reset();
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  host::Host& host() { return *host_; }

  // Loads a host-data document (UTF-8 JSON) into the database; false with the reason.
  bool Import(std::string_view json, std::string* error = nullptr) {
    host::Status imported = host_->store->ImportText(json);
    if (error) *error = imported.message();
    return imported.ok();
  }

  // The bytes of a file (path in UTF-8); empty when it cannot be read.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  const std::string dir;

 private:
  std::unique_ptr<host::Host> host_;
  std::unique_ptr<host::CurrentHostScope> scope_;
};

}  // namespace testing_support
