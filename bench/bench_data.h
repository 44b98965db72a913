// Benchmark data: a host database filled by the sample generator.
//
// Usage from a benchmark: build a host over a temporary folder (BenchHost), then call
// GenerateBenchData(host, invoices). Kind 811 gets `invoices` invoices of five positions each;
// the other six kinds get their share (see Store::Sample), all dated in February and March
// 2024 (the host's today is 15 March 2024). The folder is removed when the BenchHost goes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/host.h"
#include "store/store.h"
#include "test_host.h"

namespace bench {

inline bool GenerateBenchData(host::Host& host, int invoices, std::uint64_t seed = 1) {
  if (host::Status s = host.store->Sample(invoices, seed); !s.ok()) {
    std::fprintf(stderr, "sample: %s\n", s.message().c_str());
    return false;
  }
  return true;
}

// A host of its own over a temporary folder, current while it lives: the tests' own.
using BenchHost = testing_support::TestHost;

}  // namespace bench
