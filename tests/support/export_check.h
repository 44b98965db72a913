// Every export file that a test writes is read back by the host's checker of export files
// (services/export_check.h), as "vostra check" reads it: no error may be found in it (warnings,
// such as a decree that a test's own schema leaves unbalanced, are allowed).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"
#include "services/export_check.h"

namespace testing_support {

// An export file as the repository keeps it (UTF-8, LF line ends), turned into the bytes a
// finished file holds: Windows-1250 with CR LF.
inline std::string ExportBytes(const std::string& utf8) {
  std::string cp1250;
  EXPECT_TRUE(host::ConvertCodePage(utf8, 5, 3, cp1250));
  std::string crlf;
  crlf.reserve(cp1250.size() + cp1250.size() / 16);
  for (char c : cp1250) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

namespace check_detail {
inline host::services::ExportChecker::FindingSink Collect(std::string* errors) {
  return [errors](const host::services::CheckFinding& f) {
    if (f.severity == host::services::CheckFinding::Severity::kError && errors->size() < 4000)
      *errors += host::services::FormatFinding("eksport", f) + "\n";
  };
}
}  // namespace check_detail

// The bytes of an export file.
inline ::testing::AssertionResult PassesCheck(const std::string& bytes) {
  std::string errors;
  const host::services::CheckSummary s =
      host::services::CheckExportText(bytes, check_detail::Collect(&errors));
  if (s.errors == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the checker found " << s.errors << " errors:\n"
                                       << errors;
}

// An export file on disk, read as the command reads it.
inline ::testing::AssertionResult FilePassesCheck(const std::string& path) {
  std::string errors;
  host::Result<host::services::CheckSummary> checked =
      host::services::CheckExportFile(path, check_detail::Collect(&errors));
  if (!checked.ok())
    return ::testing::AssertionFailure()
           << path << " cannot be read: " << checked.failure().message();
  const host::services::CheckSummary& s = *checked;
  if (s.errors == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << ": the checker found " << s.errors << " errors:\n"
                                       << errors;
}

}  // namespace testing_support
