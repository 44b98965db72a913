// Puts a function of the test's own into one entry of the module's import table, and the entry
// it held back when the patch goes, however the test leaves its scope (an exception included).
// Patches of one entry nest: each puts back what it found.
#pragma once

#include "frame/host_imports.h"

namespace testing_support {

class ImportPatch {
 public:
  // position: the 1-based binding position, as kPos_HostFilePrintf.
  template <class Fn>
  ImportPatch(int position, Fn* replacement)
      : entry_(plugin::HostImportTable[position - 1]), original_(entry_) {
    entry_ = reinterpret_cast<plugin::HostEntry>(replacement);
  }
  ~ImportPatch() { entry_ = original_; }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // The function the entry held before, to pass a call on to.
  template <class Fn>
  Fn* original() const {
    return reinterpret_cast<Fn*>(original_);
  }

 private:
  plugin::HostEntry& entry_;
  plugin::HostEntry original_;
};

}  // namespace testing_support
