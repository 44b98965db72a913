// Import of the host-data exchange document (JSON): the text within its limits, parsed, a
// name given twice in one object refused; the records then go to exchange_records.cpp.
//
// An import is checked as a whole before anything is written, then written in one transaction
// that replaces the database's contents. Every refusal names the record (array, index, id),
// the field and the reason.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/encoding.h"
#include "platform/files.h"
#include "store/exchange.h"
#include "store/store.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

using Json = nlohmann::json;

// Limits of an exchange document.
constexpr std::size_t kMaxDocumentBytes = 256u << 20;
constexpr int kMaxDepth = 8;

Status TooLarge() {
  return Status::Invalid("dokument: za duży (najwyżej " + std::to_string(kMaxDocumentBytes >> 20) +
                         " MiB)");
}

// Nesting depth of a JSON text outside its strings, so that a hostile document cannot run
// the parser deep; the parser checks everything else.
bool DepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Finds a name given twice in one object, where the parser would let the later value win
// without a word; keeps the path of where it stands ("invoices[2].positions[0]").
class DuplicateNames {
 public:
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        frames_.push_back({event == E::array_start, 0, Label(), {}});
        break;
      case E::key: {
        std::string name = parsed.is_string() ? parsed.get<std::string>() : std::string();
        if (!frames_.empty() && !frames_.back().names.insert(name).second && found.empty()) {
          std::string path;
          for (const Frame& f : frames_) path += f.label;
          found = (path.empty() ? std::string("dokument") : path) + ", pole \"" +
                  name.substr(0, 40) + "\": pole podane dwa razy";
        }
        lastKey_ = std::move(name);
        break;
      }
      case E::object_end:
      case E::array_end:
        if (!frames_.empty()) frames_.pop_back();
        Advance();
        break;
      case E::value:
        Advance();
        break;
    }
    return true;
  }
  std::string found;

 private:
  struct Frame {
    bool array;
    std::size_t index;
    std::string label;
    std::set<std::string> names;
  };
  std::string Label() const {
    if (frames_.empty()) return {};
    if (frames_.back().array) return "[" + std::to_string(frames_.back().index) + "]";
    return (frames_.size() > 1 ? "." : "") + lastKey_;
  }
  void Advance() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  std::vector<Frame> frames_;
  std::string lastKey_;
};

// Where a syntax error of the parser stands, for the message; the parser's own account.
class SyntaxError : public nlohmann::json_sax<Json> {
 public:
  std::string why = "błąd składni JSON";
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // A number the parser cannot hold is reported as out of range, not as a syntax error.
    if (e.id == 406) {
      why = "liczba poza zakresem";
    } else {
      why += " w bajcie " + std::to_string(position);
    }
    return false;
  }
};

}  // namespace

Status Store::ImportText(std::string_view utf8Json) {
  if (utf8Json.size() > kMaxDocumentBytes) return TooLarge();
  if (!DepthWithin(utf8Json, kMaxDepth))
    return Status::Invalid("dokument: zagnieżdżenie głębsze niż " + std::to_string(kMaxDepth) +
                           " poziomów");
  DuplicateNames duplicates;
  Json doc = Json::parse(
      utf8Json.begin(), utf8Json.end(),
      [&duplicates](int depth, Json::parse_event_t event, Json& parsed) {
        return duplicates(depth, event, parsed);
      },
      false);
  if (doc.is_discarded()) {
    // Parsed again for the position of the fault; cheap next to what was just refused.
    SyntaxError error;
    Json::sax_parse(utf8Json.begin(), utf8Json.end(), &error);
    return Status::Invalid("dokument: " + error.why);
  }
  if (!duplicates.found.empty()) return Status::Invalid(duplicates.found);
  return ImportDocument(doc, *impl_);
}

Status Store::ImportFile(const std::string& path) {
  std::string text;
  auto readAll = [&](std::istream& in) {
    std::ostringstream buffer;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      buffer.write(chunk, in.gcount());
      if (static_cast<std::size_t>(buffer.tellp()) > kMaxDocumentBytes) return false;
    }
    text = buffer.str();
    return true;
  };
  bool ok;
  if (path == "-") {
    ok = readAll(std::cin);
  } else {
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    if (!in) return Status::NotFound("Nie można otworzyć pliku " + ShownName(path));
    ok = readAll(in);
  }
  if (!ok) return TooLarge();
  return ImportText(text);
}

}  // namespace host::store
