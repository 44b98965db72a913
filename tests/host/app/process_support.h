// Runs a program of the build in a child process and parses what plugin_probe prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "test_host.h"

namespace app_test {

using testing_support::ProcessResult;

// A temporary folder that goes with its owner.
class TempDir : public testing_support::TempDir {
 public:
  TempDir() : testing_support::TempDir("vostra-app") {}
};

inline std::string ReadAll(const std::string& path) {
  return testing_support::TestHost::ReadFile(path);
}

// Runs argv with extra environment variables ("NAME=value"); standard output and error are
// collected through files in `scratch`.
inline ProcessResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& scratch, const std::string& input = "") {
  return testing_support::RunProcess(argv, env, scratch, input);
}

const std::string kBin = VOSTRA_BINARY_DIR;
const std::string kPlugins = VOSTRA_PLUGIN_DIR;
const std::string kModule = std::string("ExportZantoriaV3Towary") + platform::kModuleSuffix;

// A program of the build ("vostra", "plugin_probe") that loads the test build of TOVRAN named
// `variant` ("" for the real one; testhosts/<variant>), with what its environment needs. On
// Linux the loader finds that TOVRAN.so first through LD_LIBRARY_PATH. A Windows program
// takes the DLLs beside it: a copy of each program lies beside each variant's TOVRAN.dll.
struct Program {
  std::string path;
  std::vector<std::string> env;
};
inline Program BuiltProgram(const std::string& name, const std::string& variant = "") {
  const std::string file = testing_support::ProgramFile(name);
#ifdef _WIN32
  if (!variant.empty()) return {kBin + "/testhosts/" + variant + "/" + file, {}};
  return {kBin + "/bin/" + file, {}};
#else
  Program program{kBin + (name == "vostra" ? "/bin/" : "/tests/") + file, {}};
  if (!variant.empty()) program.env.push_back("LD_LIBRARY_PATH=" + kBin + "/testhosts/" + variant);
  return program;
#endif
}

// vostra as a user runs it over the folder `work` of a test: the database in data/, the
// settings in config/, the export folder `exportDir` (UTF-8, made when missing), then `args`
// (later options win, so a test may name another database).
inline ProcessResult RunVostra(const std::string& work, const std::string& exportDir,
                               const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BuiltProgram("vostra").path,
                                   "--db",
                                   work + "/data/vostra.db",
                                   "--config-dir",
                                   work + "/config",
                                   "--export-dir",
                                   exportDir};
  argv.insert(argv.end(), args.begin(), args.end());
  std::filesystem::create_directories(platform::Utf8Path(exportDir));
  return Run(argv, {}, work);
}

struct ProbedMessage {
  std::string title;
  std::string text;
};

struct ProbedPlugin {
  std::string file;
  std::string state;
  bool announced = false;
  std::string name;
  std::vector<std::pair<int, std::string>> commands;
  std::vector<ProbedMessage> messages;
  std::string shutdown;  // "<result> <commands left> <buffer untouched>"
};

// Parses the probe's output; an unexpected line ends the parse with `error` set.
inline std::vector<ProbedPlugin> ParseProbe(const std::string& out, std::string* error) {
  std::vector<ProbedPlugin> plugins;
  std::size_t at = 0;
  auto line = [&]() {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string l = out.substr(at, end - at);
    at = end + 1;
    return l;
  };
  auto rest = [](const std::string& l, const char* key) {
    return l.substr(std::string(key).size());
  };
  while (at < out.size()) {
    std::string l = line();
    if (l.rfind("plugin ", 0) == 0) {
      plugins.push_back({});
      plugins.back().file = rest(l, "plugin ");
    } else if (plugins.empty()) {
      *error = "line before any plugin: " + l;
      return plugins;
    } else if (l.rfind("state ", 0) == 0) {
      plugins.back().state = rest(l, "state ");
    } else if (l.rfind("announced ", 0) == 0) {
      plugins.back().announced = rest(l, "announced ") == "1";
    } else if (l.rfind("name ", 0) == 0) {
      plugins.back().name = rest(l, "name ");
    } else if (l.rfind("command ", 0) == 0) {
      std::istringstream in(rest(l, "command "));
      int id = 0;
      in >> id;
      std::string name;
      std::getline(in, name);
      plugins.back().commands.push_back({id, name.empty() ? name : name.substr(1)});
    } else if (l.rfind("message ", 0) == 0) {
      std::istringstream in(rest(l, "message "));
      std::size_t titleSize = 0, textSize = 0;
      in >> titleSize >> textSize;
      ProbedMessage m{out.substr(at, titleSize), out.substr(at + titleSize, textSize)};
      at += titleSize + textSize + 1;
      plugins.back().messages.push_back(m);
    } else if (l.rfind("shutdown ", 0) == 0) {
      plugins.back().shutdown = rest(l, "shutdown ");
    } else {
      *error = "unexpected line: " + l;
      return plugins;
    }
  }
  return plugins;
}

}  // namespace app_test
