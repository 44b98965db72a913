// FA(3) documents through the XML library's C interface: parse from memory without network and
// without a DTD, validate against the schema, then walk the tree by element names.
#include "store/ksef_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/files.h"

namespace host::store::ksef {

namespace {

// The namespace of FA(3) documents.
constexpr const char* kFa3Namespace = "http://crd.gov.pl/wzor/2025/06/25/13775/";

// Keeps the library's first error (warnings are not kept) while it is installed as the hook.
struct ErrorCollector {
  bool any = false;
  int code = 0;
  int line = 0;
  std::string element;
  std::string message;

  static void Collect(void* self, xmlErrorPtr error) {
    auto* c = static_cast<ErrorCollector*>(self);
    if (!error || c->any || error->level < XML_ERR_ERROR) return;
    c->any = true;
    c->code = error->code;
    c->line = error->line;
    if (error->node) {
      auto* node = static_cast<xmlNodePtr>(error->node);
      if (node->type == XML_ELEMENT_NODE && node->name)
        c->element = reinterpret_cast<const char*>(node->name);
      if (c->line <= 0) c->line = static_cast<int>(xmlGetLineNo(node));
    }
    c->message = error->message ? error->message : "";
  }
};

// Installs the collector as the library's error hook for one scope, so that nothing is printed.
class ErrorHook {
 public:
  explicit ErrorHook(ErrorCollector& c) { xmlSetStructuredErrorFunc(&c, ErrorCollector::Collect); }
  ~ErrorHook() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  ErrorHook(const ErrorHook&) = delete;
  ErrorHook& operator=(const ErrorHook&) = delete;
};

// The library's message without namespaces in braces ("{http://...}P_12") and without the
// final line break; a set of values in braces ("{'23', '22'}") stays.
std::string Detail(std::string message) {
  for (std::size_t from = 0, open; (open = message.find('{', from)) != std::string::npos;) {
    std::size_t close = message.find('}', open);
    if (close == std::string::npos) break;
    if (message.find('\'', open) < close) {
      from = close + 1;
      continue;
    }
    message.erase(open, close - open + 1);
    from = open;
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

// What a schema violation means, in Polish, by the library's error code.
std::string SchemaReason(int code) {
  switch (code) {
    case XML_SCHEMAV_CVC_ELT_1:
      return "to nie jest faktura w schemacie FA(3)";
    case XML_SCHEMAV_ELEMENT_CONTENT:
      return "element w tym miejscu niedozwolony albo brak wymaganego elementu";
    case XML_SCHEMAV_CVC_ENUMERATION_VALID:
      return "wartość spoza listy dozwolonych";
    case XML_SCHEMAV_CVC_PATTERN_VALID:
      return "wartość nie ma wymaganej postaci";
    case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1:
      return "wartość niezgodna z typem danych";
    case XML_SCHEMAV_CVC_LENGTH_VALID:
    case XML_SCHEMAV_CVC_MINLENGTH_VALID:
    case XML_SCHEMAV_CVC_MAXLENGTH_VALID:
      return "niedozwolona długość tekstu";
    case XML_SCHEMAV_CVC_MININCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID:
      return "wartość poza dozwolonym zakresem";
    case XML_SCHEMAV_CVC_TOTALDIGITS_VALID:
    case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID:
      return "za dużo cyfr";
    default:
      return "niezgodność ze schematem";
  }
}

// The name first: it tells most elements apart at its first letters.
bool IsFa(xmlNodePtr node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name) &&
         node->ns && node->ns->href && xmlStrEqual(node->ns->href, BAD_CAST kFa3Namespace);
}

xmlNodePtr Child(xmlNodePtr parent, const char* name) {
  if (!parent) return nullptr;
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (IsFa(c, name)) return c;
  return nullptr;
}

std::vector<xmlNodePtr> Children(xmlNodePtr parent, const char* name) {
  std::vector<xmlNodePtr> out;
  if (!parent) return out;
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (IsFa(c, name)) out.push_back(c);
  return out;
}

int LineOf(xmlNodePtr node) {
  long line = xmlGetLineNo(node);
  return line > 0 ? static_cast<int>(line) : 1;
}

// Appends the text of `node`'s descendants (text and CDATA, in document order) with XML blanks
// collapsed: what the element's content is without a copy of it. `blank` carries a run of
// blanks from one text node to the next.
void AppendCollapsed(xmlNodePtr node, std::string& text, bool& blank) {
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      AppendCollapsed(c, text, blank);
      continue;
    }
    if ((c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) || !c->content) continue;
    for (const xmlChar* p = c->content; *p; ++p) {
      bool space = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
      if (space) {
        blank = !text.empty();
        continue;
      }
      if (blank) text.push_back(' ');
      blank = false;
      text.push_back(static_cast<char>(*p));
    }
  }
}

// The element's text with XML blanks collapsed and trimmed, as the schema's token types read it.
Field FieldOf(xmlNodePtr node) {
  Field f;
  if (!node) return f;
  f.line = LineOf(node);
  f.element = reinterpret_cast<const char*>(node->name);
  bool blank = false;
  AppendCollapsed(node, f.text, blank);
  return f;
}

Field Get(xmlNodePtr parent, const char* name) { return FieldOf(Child(parent, name)); }

Party PartyOf(xmlNodePtr node) {
  Party p;
  if (!node) return p;
  p.line = LineOf(node);
  xmlNodePtr id = Child(node, "DaneIdentyfikacyjne");
  p.nip = Get(id, "NIP");
  p.euCode = Get(id, "KodUE");
  p.euVat = Get(id, "NrVatUE");
  p.idCountry = Get(id, "KodKraju");
  p.otherId = Get(id, "NrID");
  p.noId = Get(id, "BrakID");
  p.name = Get(id, "Nazwa");
  xmlNodePtr address = Child(node, "Adres");
  p.country = Get(address, "KodKraju");
  p.address1 = Get(address, "AdresL1");
  p.address2 = Get(address, "AdresL2");
  for (xmlNodePtr contact : Children(node, "DaneKontaktowe")) {
    p.email = Get(contact, "Email");
    if (p.email.present()) break;
  }
  return p;
}

Row RowOf(xmlNodePtr node) {
  Row r;
  r.line = LineOf(node);
  r.number = Get(node, "NrWierszaFa");
  r.saleDate = Get(node, "P_6A");
  r.name = Get(node, "P_7");
  r.index = Get(node, "Indeks");
  r.pkwiu = Get(node, "PKWiU");
  r.cn = Get(node, "CN");
  r.pkob = Get(node, "PKOB");
  r.unit = Get(node, "P_8A");
  r.quantity = Get(node, "P_8B");
  r.netPrice = Get(node, "P_9A");
  r.grossPrice = Get(node, "P_9B");
  r.net = Get(node, "P_11");
  r.gross = Get(node, "P_11A");
  r.vat = Get(node, "P_11Vat");
  r.rate = Get(node, "P_12");
  r.ossRate = Get(node, "P_12_XII");
  r.gtu = Get(node, "GTU");
  r.procedure = Get(node, "Procedura");
  r.exchangeRate = Get(node, "KursWaluty");
  r.before = Get(node, "StanPrzed");
  return r;
}

void Extract(xmlNodePtr root, Invoice& out) {
  out = Invoice{};
  out.seller = PartyOf(Child(root, "Podmiot1"));
  out.buyer = PartyOf(Child(root, "Podmiot2"));
  xmlNodePtr fa = Child(root, "Fa");
  out.faLine = fa ? LineOf(fa) : 1;
  out.currency = Get(fa, "KodWaluty");
  out.issueDate = Get(fa, "P_1");
  out.number = Get(fa, "P_2");
  out.saleDate = Get(fa, "P_6");
  xmlNodePtr period = Child(fa, "OkresFa");
  out.periodFrom = Get(period, "P_6_Od");
  out.periodTo = Get(period, "P_6_Do");
  if (fa) {
    for (xmlNodePtr c = fa->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      std::string name = reinterpret_cast<const char*>(c->name);
      if (name.rfind("P_13_", 0) == 0 || name.rfind("P_14_", 0) == 0) out.sums[name] = FieldOf(c);
    }
  }
  out.total = Get(fa, "P_15");
  out.advanceRate = Get(fa, "KursWalutyZ");
  out.kind = Get(fa, "RodzajFaktury");
  out.reason = Get(fa, "PrzyczynaKorekty");
  for (xmlNodePtr c : Children(fa, "DaneFaKorygowanej"))
    out.corrected.push_back({Get(c, "DataWystFaKorygowanej"), Get(c, "NrFaKorygowanej"),
                             Get(c, "NrKSeFFaKorygowanej")});
  xmlNodePtr notes = Child(fa, "Adnotacje");
  out.splitPayment = Get(notes, "P_18A");
  out.triangular = Get(notes, "P_23");
  xmlNodePtr margin = Child(notes, "PMarzy");
  out.margin = Get(margin, "P_PMarzy");
  out.forReceipts = Get(fa, "FP");
  out.related = Get(fa, "TP");
  for (xmlNodePtr row : Children(fa, "FaWiersz")) out.rows.push_back(RowOf(row));
  xmlNodePtr settlement = Child(fa, "Rozliczenie");
  out.toPay = Get(settlement, "DoZaplaty");
  out.toRefund = Get(settlement, "DoRozliczenia");
  xmlNodePtr pay = Child(fa, "Platnosc");
  Payment& p = out.payment;
  p.paid = Get(pay, "Zaplacono");
  p.partial = Get(pay, "ZnacznikZaplatyCzesciowej");
  for (xmlNodePtr part : Children(pay, "ZaplataCzesciowa"))
    p.partialAmounts.push_back(Get(part, "KwotaZaplatyCzesciowej"));
  for (xmlNodePtr term : Children(pay, "TerminPlatnosci")) {
    Field due = Get(term, "Termin");
    if (due.present()) p.dueDates.push_back(due);
    xmlNodePtr described = Child(term, "TerminOpis");
    if (described && !p.termCount.present()) {
      p.termCount = Get(described, "Ilosc");
      p.termUnit = Get(described, "Jednostka");
    }
  }
  p.form = Get(pay, "FormaPlatnosci");
  p.otherForm = Get(pay, "PlatnoscInna");
  p.otherText = Get(pay, "OpisPlatnosci");
}

}  // namespace

// What reading keeps from one file to the next: the schema, one validation context and one
// parser context over it (their dictionary of names is not built again for every file), and
// the buffer of the file's bytes.
struct Reader::Impl {
  xmlSchemaPtr schema = nullptr;
  xmlSchemaValidCtxtPtr valid = nullptr;
  xmlParserCtxtPtr parser = nullptr;
  int parsed = 0;  // documents read with `parser`
  std::string bytes;
  xmlExternalEntityLoader previousLoader = nullptr;

  ~Impl() {
    if (parser) xmlFreeParserCtxt(parser);
    if (valid) xmlSchemaFreeValidCtxt(valid);
    if (schema) xmlSchemaFree(schema);
    if (previousLoader) xmlSetExternalEntityLoader(previousLoader);
  }
};

Reader::Reader() : impl_(std::make_unique<Impl>()) {
  // Nothing the reader loads may come from the network: only local files (the schema's own).
  impl_->previousLoader = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
}

Reader::~Reader() = default;

Status Reader::LoadSchema(const std::string& dir) {
  const std::filesystem::path file = platform::Utf8Path(dir) / "schemat.xsd";
  std::string path = platform::PathUtf8(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return Status::NotFound("Brak schematu FA(3): " + path);
  if (impl_->valid) xmlSchemaFreeValidCtxt(impl_->valid);
  if (impl_->schema) xmlSchemaFree(impl_->schema);
  impl_->valid = nullptr;
  impl_->schema = nullptr;
  ErrorCollector collector;
  ErrorHook hook(collector);
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
  if (!parser) return Status::Invalid("Nie można wczytać schematu FA(3): " + path);
  xmlSchemaSetParserStructuredErrors(parser, ErrorCollector::Collect, &collector);
  impl_->schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (!impl_->schema)
    return Status::Invalid("Nie można wczytać schematu FA(3): " + path +
                           (collector.any ? ", wiersz " + std::to_string(collector.line) + ": " +
                                                Detail(collector.message)
                                          : std::string()));
  return Status();
}

namespace {

// The whole file, at most kMaxDocumentBytes, into `bytes` (whose buffer is reused): a regular
// file in one read of its size and one more byte, which finds its end (or that it grew).
Status ReadWhole(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return Refusal({0, "", "nie można otworzyć pliku"});
  struct Closer {
    std::FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  std::setvbuf(file, nullptr, _IONBF, 0);  // reads go straight into the buffer
  auto tooLarge = [] {
    return Refusal(
        {0, "", "plik za duży (najwyżej " + std::to_string(kMaxDocumentBytes >> 20) + " MiB)"});
  };
  std::size_t want = 1 << 16;
  if (platform::SeekFile(file, 0, SEEK_END) == 0) {
    const std::int64_t size = platform::TellFile(file);
    if (size > static_cast<std::int64_t>(kMaxDocumentBytes)) return tooLarge();
    if (size >= 0) want = static_cast<std::size_t>(size) + 1;
    if (platform::SeekFile(file, 0, SEEK_SET) != 0) return Refusal({0, "", "błąd odczytu pliku"});
  }
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(std::min(had + want, kMaxDocumentBytes + 1));
    const std::size_t got = std::fread(bytes.data() + had, 1, bytes.size() - had, file);
    bytes.resize(had + got);
    if (bytes.size() > kMaxDocumentBytes) return tooLarge();
    if (got < want) break;
    want = 1 << 16;
  }
  if (std::ferror(file)) return Refusal({0, "", "błąd odczytu pliku"});
  return Status();
}

// Documents read with one parser context before it is made anew, so that what its dictionary
// gathers stays bounded however many files an import reads.
constexpr int kDocumentsPerParser = 1000;

}  // namespace

Status Reader::Read(const std::string& path, Invoice& out) {
  if (!impl_->schema) return Refusal({0, "", "schemat FA(3) nie został wczytany"});
  std::string& bytes = impl_->bytes;
  if (Status s = ReadWhole(path, bytes); !s.ok()) return s;
  Problem problem;

  if (impl_->parser && impl_->parsed >= kDocumentsPerParser) {
    xmlFreeParserCtxt(impl_->parser);
    impl_->parser = nullptr;
  }
  if (!impl_->parser) {
    impl_->parser = xmlNewParserCtxt();
    impl_->parsed = 0;
    if (!impl_->parser) return Refusal({0, "", "brak pamięci na odczyt dokumentu"});
  }
  ++impl_->parsed;
  ErrorCollector collector;
  ErrorHook hook(collector);
  // No entity substitution and no DTD loading; line numbers past 65535 kept.
  xmlDocPtr doc = xmlCtxtReadMemory(impl_->parser, bytes.data(), static_cast<int>(bytes.size()),
                                    path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
  if (!doc) {
    problem.line = collector.line;
    problem.reason = "to nie jest poprawny dokument XML" +
                     (collector.any ? ": " + Detail(collector.message) : std::string());
    return Refusal(problem);
  }
  struct DocGuard {
    xmlDocPtr doc;
    ~DocGuard() { xmlFreeDoc(doc); }
  } guard{doc};
  if (doc->intSubset || doc->extSubset) {
    // Invoices have no document type declaration; one could only bring entities in.
    std::size_t at = bytes.find("<!DOCTYPE");
    problem.line =
        1 + static_cast<int>(std::count(
                bytes.begin(),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), '\n'));
    problem.element = "DOCTYPE";
    problem.reason = "dokument zawiera deklarację DTD, której faktura FA(3) nie ma";
    return Refusal(problem);
  }

  if (!impl_->valid) impl_->valid = xmlSchemaNewValidCtxt(impl_->schema);
  if (!impl_->valid) return Refusal({0, "", "brak pamięci na sprawdzenie schematu"});
  xmlSchemaSetValidStructuredErrors(impl_->valid, ErrorCollector::Collect, &collector);
  int rc = xmlSchemaValidateDoc(impl_->valid, doc);
  xmlSchemaSetValidStructuredErrors(impl_->valid, nullptr, nullptr);
  if (rc != 0) {
    problem.line = collector.line > 0 ? collector.line : 1;
    problem.element = collector.element;
    problem.reason = "niezgodność ze schematem FA(3): " + SchemaReason(collector.code) +
                     (collector.any ? " (" + Detail(collector.message) + ")" : std::string());
    return Refusal(problem);
  }
  Extract(xmlDocGetRootElement(doc), out);
  return Status();
}

}  // namespace host::store::ksef
