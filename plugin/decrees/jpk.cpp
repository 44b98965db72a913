// The JPK_V7 line and FK trailer of a document, with its procedure markings and GTU codes.
#include "decrees/jpk.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "exporter.h"
#include "format/fields.h"

namespace plugin {
namespace {

constexpr int kProcedureMarks = 14;
constexpr int kMarkNameSize = 21;
// Bit i of the procedure mask names entry i. Only bits 0 to 13 have names.
constexpr char kProcedureMarkNames[kProcedureMarks][kMarkNameSize] = {
    "SW",   "EE",   "TP",    "TT_WNT",        "TT_D",           "MR_T",    "MR_UZ",
    "I_42", "I_63", "B_SPV", "B_SPV_DOSTAWA", "B_MPV_PROWIZJA", "WSTO_EE", "IED"};

// GTU_01 ... GTU_32, one per bit, made at compile time: every register line names them.
constexpr int kGtuNameSize = 8;
struct GtuTexts {
  char text[32][kGtuNameSize];
};
// Builds "GTU_01" to "GTU_32" from the bit number plus one, as two digits. For example i = 31
// gives 32, so '3' and '2'. The trailing zeros terminate each name.
constexpr GtuTexts MakeGtuTexts() {
  GtuTexts g{};
  for (int i = 0; i < 32; ++i) {
    const char name[kGtuNameSize] = {'G',
                                     'T',
                                     'U',
                                     '_',
                                     static_cast<char>('0' + (i + 1) / 10),
                                     static_cast<char>('0' + (i + 1) % 10),
                                     0,
                                     0};
    for (int k = 0; k < kGtuNameSize; ++k) g.text[i][k] = name[k];
  }
  return g;
}
constexpr GtuTexts kGtuTexts = MakeGtuTexts();
// Pointers into kGtuTexts, in the const char* table form that JoinFlagNames takes.
constexpr std::array<const char*, 32> MakeGtuNames() {
  std::array<const char*, 32> names{};
  for (int i = 0; i < 32; ++i) names[i] = kGtuTexts.text[i];
  return names;
}
constexpr std::array<const char*, 32> kGtuNames = MakeGtuNames();
// Checks the first and last names at compile time.
static_assert(kGtuTexts.text[0][5] == '1' && kGtuTexts.text[31][4] == '3' &&
              kGtuTexts.text[31][5] == '2');

constexpr std::uint32_t kInternalDocument = 0x400;    // stateFlags: WEW
// A kind counts as issued for receipts when either of these bits is set.
constexpr std::uint16_t kReceiptsBits = 0x0C00;       // kindFlags: issued for receipts...
constexpr std::uint16_t kNotForReceiptsBit = 0x0100;  // ...unless this one is set

}  // namespace

// Each name is added with its separator and the text is terminated again, so out is always a
// complete string. With limit 256 and 250 characters already written, ",GTU_05" would make 257, so
// the join stops, returns 1 and keeps the first 250. Once more than count names are found it stops
// and returns 0, keeping the first count.
int JoinFlagNames(char* out, int limit, std::uint32_t mask, int count,
                  const char* const names[32]) {
  out[0] = 0;
  // An empty mask gives an empty text.
  if (mask == 0) return 0;
  int total = 0;
  int counted = 0;
  for (int i = 0; i < 32; ++i) {
    if ((mask & (std::uint32_t{1} << i)) == 0 || names[i] == nullptr || names[i][0] == 0) continue;
    ++counted;
    if (count != 0 && counted == count + 1) return 0;
    const int nameLength = static_cast<int>(std::strlen(names[i]));
    const int length = nameLength + (total > 0 ? 1 : 0);
    if (total + length >= limit) return 1;
    char* at = out + total;
    if (total > 0) *at++ = ',';
    std::memcpy(at, names[i], static_cast<std::size_t>(nameLength));
    total += length;
    out[total] = 0;
  }
  return 0;
}

// Entries 14 to 31 stay null and are skipped. The 1 for a cut text is not passed on; out simply
// ends at the last name that fitted.
char* FormatProcedureMarks(char* out, std::int32_t mask) {
  const char* names[32] = {};
  for (int i = 0; i < kProcedureMarks; ++i) names[i] = kProcedureMarkNames[i];
  JoinFlagNames(out, kProcedureListSize, static_cast<std::uint32_t>(mask), kProcedureMarks, names);
  return out;
}

char* FormatGtuList(char* out, std::int32_t mask) {
  // No count limit: every set bit of the 32 has a name.
  JoinFlagNames(out, kGtuListSize, static_cast<std::uint32_t>(mask), 0, kGtuNames.data());
  return out;
}

void CZantoriaKHTowary::WriteJpkTrailer(HostFile* file, std::uint32_t stateFlags,
                                        std::int32_t procMarks, std::uint16_t kindFlags,
                                        int docType, const char* correctedNumber,
                                        const HostDate* correctedDate, double grossAmount) {
  char correction[1024] = {};
  // Only correction documents get the NazwaKor and DataKor lines. A null corrected number prints
  // as empty.
  if (IsCorrectionPositionsKind(kindHandle)) {
    char date[kTextSize];
    FormatHostDate(date, sizeof date, correctedDate);
    std::snprintf(correction, sizeof correction, "\t\tNazwaKor =%s\n\t\tDataKor =%s\n",
                  correctedNumber ? correctedNumber : "", date);
  }
  const DocumentArea& d = documentArea;
  HostFilePrintf(file, "\t\tJPK_V7 =");
  if (stateFlags & kInternalDocument) HostFilePrintf(file, "WEW,");
  // For example, kindFlags 0x0400 counts as for receipts, while 0x0500 does not.
  const bool forReceipts =
      (kindFlags & kNotForReceiptsBit) == 0 && (kindFlags & kReceiptsBits) != 0;
  // Types 0, 2 and 5 qualify for FP, and type 1 only when the document has a number.
  const bool fpType =
      docType == 0 || docType == 2 || docType == 5 || (docType == 1 && d.docNumber[0] != 0);
  // Each fixed mark ends with a comma before the procedure list. WEW, FP and mask 5 (bits 0 and 2)
  // give "WEW,FP,SW,TP"; with no procedure marks the line ends in a comma.
  if (fpType && forReceipts) HostFilePrintf(file, "FP,");
  char list[kProcedureListSize];
  FormatProcedureMarks(list, procMarks);
  HostFilePrintf(file, "%s\n", list);
  // The correction lines, if any, go between "obsluguj jak" and "FK nazwa".
  HostFilePrintf(file,
                 "\t\tkwota =%0.2f\n\t\tsymbol FK =%s\n\t\tobsluguj jak =%s\n%s\t\tFK nazwa "
                 "=%s/%s\n\t\topis FK =\n",
                 grossAmount / 10000.0, d.docRegister, d.docRegister, correction, d.docRegister,
                 d.docNumber);
}

}  // namespace plugin
