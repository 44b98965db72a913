// A test host prepared for export runs: settings written as text, messages recorded, the export
// file and the expected files read as bytes. One per test; nothing is shared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "abi/codepage.h"
#include "app/command_scope.h"
#include "core/encoding.h"
#include "core/host.h"
#include "export_check.h"
#include "exporter.h"
#include "platform/files.h"
#include "recording_sink.h"
#include "test_host.h"

namespace run_test {

// Records every message the run shows, Mazovia as the host receives it.
using RecordingSink = testing_support::RecordingSink;

// The summary that ends every complete run.
inline std::string Summary(int sales, int corrections) {
  char text[256];
  std::snprintf(text, sizeof text, "\x01tp40Ilość dok. sprzedaży:\t%d\nIlość korekt sprzed:\t%d\n",
                sales, corrections);
  std::string mazovia;
  host::Utf8ToMazovia(text, mazovia);
  return mazovia;
}

inline std::string Mazovia(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(host::Utf8ToMazovia(utf8, out)) << utf8;
  return out;
}

inline std::string ReadBytes(const std::string& path) {
  return testing_support::TestHost::ReadFile(path);
}

inline bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(platform::Utf8Path(path), ignored);
}

// An expected export file kept in the repository as UTF-8 with LF line ends, turned into what
// the finished file holds: Windows-1250 with CR LF.
inline std::string ExpectedExport(const std::string& name) {
  std::string utf8 = ReadBytes(VOSTRA_TEST_DATA "/fixtures/" + name);
  EXPECT_FALSE(utf8.empty()) << name;
  return testing_support::ExportBytes(utf8);
}

// Prints the first line where two files differ, with its number, instead of two blobs.
inline ::testing::AssertionResult SameFile(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t line = 1, start = 0, i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
    if (expected[i] == '\n') {
      ++line;
      start = i + 1;
    }
    ++i;
  }
  auto lineAt = [&](const std::string& s) {
    std::size_t end = s.find('\n', start);
    std::string text;
    if (start <= s.size())
      text = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string utf8;
    host::ConvertCodePage(text, 3, 5, utf8);
    return utf8;
  };
  return ::testing::AssertionFailure()
         << "files differ at line " << line << "\n  expected: [" << lineAt(expected)
         << "]\n  actual:   [" << lineAt(actual) << "]\n  sizes " << expected.size() << " and "
         << actual.size();
}

class RunHost {
 public:
  explicit RunHost(std::string today = "20240315", bool unattended = true)
      : test(std::move(today), unattended), messages(test.host(), &sink) {}

  host::Host& host() { return test.host(); }

  void Import(const std::string& json) {
    std::string why;
    ASSERT_TRUE(test.Import(json, &why)) << why;
  }
  void ImportFixture(const std::string& name) {
    Import(ReadBytes(VOSTRA_TEST_DATA "/fixtures/" + name));
  }

  std::string SettingsPath() { return host().options.configDir + "/WtyczkiG.ini"; }
  // Writes the settings file from UTF-8 text (stored in the host's code page).
  void WriteSettings(const std::string& utf8) {
    std::ofstream out(platform::Utf8Path(SettingsPath()), std::ios::binary | std::ios::trunc);
    out << Mazovia(utf8);
  }
  std::string Settings() { return ReadBytes(SettingsPath()); }

  std::string ExportDir() { return host().options.exportDir; }
  std::string ExportPath() { return ExportDir() + "/VOSTRA.TXT"; }
  std::string Exported() { return ReadBytes(ExportPath()); }

  // Names of the files in the export folder (UTF-8), sorted.
  std::vector<std::string> ExportFolder() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::Utf8Path(ExportDir())))
      names.push_back(platform::PathUtf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the export as the host runs a command: in a command scope (database lock, snapshot,
  // outputs finished or dropped at its end). `outcome` (may be null) gets what it published.
  // Every export file the run finished must pass the host's check of export files.
  int Run(host::services::CommandOutcome* outcome = nullptr) {
    host::services::CommandOutcome published;
    int result = -1;
    {
      host::app::CommandScope scope(test.host(), "Eksport Zantoria 3.0 (towary)");
      if (!scope.ok()) return -1;
      struct End {
        host::app::CommandScope& scope;
        host::services::CommandOutcome* outcome;
        ~End() { *outcome = scope.End(); }
      } end{scope, &published};
      result = plugin::OnMenuExport();
    }
    for (const std::string& path : published.published) {
      const bool archive = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".zip") == 0 ||
                                                path.compare(path.size() - 4, 4, ".ZIP") == 0);
      if (!archive && Exists(path)) {
        EXPECT_TRUE(testing_support::FilePassesCheck(path));
      }
    }
    if (outcome) *outcome = std::move(published);
    return result;
  }

  testing_support::TestHost test;
  RecordingSink sink;

 private:
  host::MessageSinkScope messages;
};

// Registers of the first schema used by the expected files.
inline constexpr const char* kRegisters =
    "[DekrSchema_1]\nRejestr1=SPRZ\nRejestr2=EXP\nRejestr3=KOR\nRejestr4=KEXP\n";

// Document numbers of the documents in an export file, in file order: the head's "FK nazwa",
// the line after its "mppFlags".
inline std::vector<std::string> ExportedNumbers(const std::string& file) {
  std::vector<std::string> numbers;
  const std::string key = "\r\n\t\tmppFlags =";
  const std::string name = "\r\n\t\tFK nazwa =";
  for (std::size_t at = file.find(key); at != std::string::npos; at = file.find(key, at + 1)) {
    std::size_t begin = file.find(name, at + 1);
    if (begin == std::string::npos) break;
    begin += name.size();
    numbers.push_back(file.substr(begin, file.find('\r', begin) - begin));
  }
  return numbers;
}

}  // namespace run_test
