/*
 * Tests the command-line parser through one helper that fixes the environment lookup and the
 * working folder. Each test walks a table of cases under SCOPED_TRACE, so a failure names the
 * arguments or the case. The cases cover where options may stand, how default folders follow HOME
 * and the XDG variables, which bad options fail with a usage status and a Polish message, and when
 * --help and --version take effect.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using host::app::CommandLine;
using host::app::ParseCommandLine;

// The environment defaults to HOME=/home/ala only, and "/praca" is the folder the export directory
// falls back to when --export-dir is absent.
host::Result<CommandLine> Parse(const std::vector<std::string>& args,
                                std::map<std::string, std::string> env = {{"HOME", "/home/ala"}}) {
  return ParseCommandLine(
      args,
      [env](const char* name) -> const char* {
        // The map is captured by copy, so the returned c_str points into the lambda's own map; a
        // name not in the map gives nullptr, standing for an unset variable.
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
      },
      "/praca");
}

TEST(CommandLine, OptionsStandBeforeOrAfterTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> command;
    std::string db, config, exportDir, plugins, today, keys, dump;
    bool unattended;
  };
  // With HOME=/home/ala, the database defaults to /home/ala/.local/share/vostra/vostra.db. In the
  // second case, "--today 2024-02-29" is stored as "20240229", and "--export-dir=/e" shows that
  // the name=value form is taken too.
  const Case cases[] = {
      {{"--unattended", "run", "Eksport Zantoria 3.0 (towary)"},
       {"run", "Eksport Zantoria 3.0 (towary)"},
       "/home/ala/.local/share/vostra/vostra.db",
       "/home/ala/.config/vostra",
       "/praca",
       "",
       "",
       "",
       "",
       true},
      {{"run", "X", "--db", "/d/v.db", "--today", "2024-02-29", "--export-dir=/e"},
       {"run", "X"},
       "/d/v.db",
       "/home/ala/.config/vostra",
       "/e",
       "",
       "20240229",
       "",
       "",
       false},
      {{"--config-dir", "c", "--plugins", "p", "--keys", "k.txt", "--screen-dump", "s.txt"},
       {},
       "/home/ala/.local/share/vostra/vostra.db",
       "c",
       "/praca",
       "p",
       "",
       "k.txt",
       "s.txt",
       false},
      // A command's own options stay with it; "--" ends the options.
      {{"db", "sample", "--invoices", "500", "--seed", "7", "--db", "x.db"},
       {"db", "sample", "--invoices", "500", "--seed", "7"},
       "x.db",
       "/home/ala/.config/vostra",
       "/praca",
       "",
       "",
       "",
       "",
       false},
      {{"run", "--", "--unattended"},
       {"run", "--unattended"},
       "/home/ala/.local/share/vostra/vostra.db",
       "/home/ala/.config/vostra",
       "/praca",
       "",
       "",
       "",
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // In the fourth case, "--invoices" and "--seed" stay in the command after "db sample", while
    // "--db x.db" is still taken as a global option.
    host::Result<CommandLine> parsed = Parse(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.failure().message();
    const CommandLine& line = *parsed;
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.options.dbPath, c.db);
    EXPECT_EQ(line.options.configDir, c.config);
    EXPECT_EQ(line.options.exportDir, c.exportDir);
    EXPECT_EQ(line.options.pluginsDir, c.plugins);
    EXPECT_EQ(line.options.today, c.today);
    EXPECT_EQ(line.options.keys, c.keys);
    EXPECT_EQ(line.options.screenDump, c.dump);
    EXPECT_EQ(line.options.unattended, c.unattended);
  }
}

TEST(CommandLine, DefaultFoldersFollowTheXdgVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string db, config, error;
  };
  // An absolute XDG value wins over HOME, and without HOME an absolute XDG value alone is enough.
  const Case cases[] = {
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/xd"}, {"XDG_CONFIG_HOME", "/xc"}},
       "/xd/vostra/vostra.db",
       "/xc/vostra",
       ""},
      // Empty or relative values do not count.
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "rel"}},
       "/h/.local/share/vostra/vostra.db",
       "/h/.config/vostra",
       ""},
      {{{"XDG_DATA_HOME", "/xd"}, {"XDG_CONFIG_HOME", "/xc"}},
       "/xd/vostra/vostra.db",
       "/xc/vostra",
       ""},
      {{}, "", "", "podaj --db"},
      {{{"XDG_DATA_HOME", "/xd"}}, "", "", "podaj --config-dir"},
  };
  // With nothing set, the parse fails asking for --db. With only XDG_DATA_HOME set, it fails
  // asking for --config-dir, so each folder needs its own source.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db + "|" + c.error);
    host::Result<CommandLine> line = Parse({"plugins"}, c.env);
    if (!c.error.empty()) {
      ASSERT_FALSE(line.ok());
      EXPECT_NE(line.failure().message().find(c.error), std::string::npos)
          << line.failure().message();
      continue;
    }
    ASSERT_TRUE(line.ok()) << line.failure().message();
    EXPECT_EQ(line->options.dbPath, c.db);
    EXPECT_EQ(line->options.configDir, c.config);
  }
}

TEST(CommandLine, BadOptionsAreExplainedInPolish) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The same "--invoices" refused after "run X" was kept after "db sample", so whether an option
  // is known depends on the command. 2024-02-30 and 2023-02-29 show that the day is checked
  // against the month's length and the leap year, and "2024-3-15" shows that two-digit fields are
  // required.
  const Case cases[] = {
      {{"--bogus", "plugins"}, "Nieznana opcja: --bogus"},
      {{"run", "X", "--invoices", "5"}, "Nieznana opcja: --invoices"},
      {{"plugins", "--db"}, "Opcja --db wymaga wartości"},
      {{"--db=", "plugins"}, "Opcja --db wymaga niepustej wartości"},
      {{"--unattended=1"}, "Opcja --unattended nie przyjmuje wartości"},
      {{"--today", "2024-02-30"}, "Niepoprawna data w opcji --today"},
      {{"--today", "2023-02-29"}, "Niepoprawna data"},
      {{"--today", "15.03.2024"}, "Niepoprawna data"},
      {{"--today", "2024-13-01"}, "Niepoprawna data"},
      {{"--today", "2024-3-15"}, "Niepoprawna data"},
      {{"--screen-dump", "s.txt"}, "tylko razem z --keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    host::Result<CommandLine> line = Parse(c.args);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.failure().code(), host::StatusCode::kUsage);
    EXPECT_NE(line.failure().message().find(c.error), std::string::npos)
        << line.failure().message();
  }
}

// --help and --version win only when they come before a bad option. Placed after "--bogus", the
// unknown-option error is met first and the parse fails.
TEST(CommandLine, HelpAndVersionAreNoticedAnywhereAndWinOverWhatFollowsThem) {
  EXPECT_TRUE(Parse({"--help"})->help);
  EXPECT_TRUE(Parse({"run", "-h"})->help);
  EXPECT_FALSE(Parse({"run", "X"})->help);
  EXPECT_TRUE(Parse({"--help", "--bogus"})->help);
  EXPECT_FALSE(Parse({"--bogus", "--help"}).ok());
  EXPECT_TRUE(Parse({"--version"})->version);
  EXPECT_TRUE(Parse({"db", "sample", "--version"})->version);
  EXPECT_FALSE(Parse({"run", "X"})->version);
  EXPECT_TRUE(Parse({"--version", "--bogus"})->version);
  EXPECT_FALSE(Parse({"--bogus", "--version"}).ok());
}

}  // namespace
