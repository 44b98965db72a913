// Every export file that a test writes is read back by the host's checker of export files
// (services/export_check.h), as "vostra check" reads it: no error may be found in it (warnings,
// such as a decree that a test's own schema leaves unbalanced, are allowed).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "services/export_check.h"

namespace testing_support {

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
