// Reading FA(3) documents: parse with the XML library, validate against the schema, and take
// out the elements the import maps (ksef_model.h). The only code that knows the XML library,
// through its plain C interface, so that another platform's build needs nothing else.
//
// A Reader loads the schema once and reads any number of files. Reading never touches the
// network (no DTD, no external entities, the schema's own files only). Not thread-safe: the
// library's error hook is set for the duration of a call.
#pragma once

#include <memory>
#include <string>

#include "store/ksef_model.h"

namespace host::store::ksef {

// Largest document read (KSeF itself takes a few megabytes at most).
inline constexpr std::size_t kMaxDocumentBytes = 32u << 20;

class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Loads schemat.xsd (and the files it imports) from `dir`.
  Status LoadSchema(const std::string& dir);
  // Reads, validates and takes out one document; a refusal names the line and element
  // (Refusal).
  Status Read(const std::string& path, Invoice& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::store::ksef
