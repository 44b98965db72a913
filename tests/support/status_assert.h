// A host status as a test assertion: ASSERT_TRUE(IsOk(store.Dump(out))) passes for a fine
// status and prints the failure's code and message otherwise.
#pragma once

#include <gtest/gtest.h>

#include "core/status.h"

namespace testing_support {

inline testing::AssertionResult IsOk(const host::Status& status) {
  if (status.ok()) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "status " << static_cast<int>(status.code()) << ": " << status.message();
}

template <class T>
testing::AssertionResult IsOk(const host::Result<T>& result) {
  return IsOk(result.status());
}

}  // namespace testing_support
