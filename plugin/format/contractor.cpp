// The contractor and goods blocks that precede each document block.
#include <cstring>

#include "abi/codepage.h"
#include "exporter.h"
#include "format/address.h"
#include "format/fields.h"

namespace plugin {
namespace {

// Value of the contractor's kind that WriteKontrahent writes as osfiz=1; every other kind gives
// osfiz=0.
constexpr int kNaturalPerson = 3;

// The payment form "gotówka" carries a Polish letter: it goes in as an argument in Mazovia, so
// the template itself is plain ASCII and the compiler checks the call's arguments against it.
constexpr const char* kKontrahentTemplate =
    "Kontrahent{\n"
    "\t\tNotatka_Dl{\n"
    "\t\t\t\topis =\n"
    "\t\t}\n"
    "\t\tid =%ld\n"
    "\t\tflag =0\n"
    "\t\tsubtyp =0\n"
    "\t\tznacznik =0\n"
    "\t\tinfo =N\n"
    "\t\tosoba =\n"
    "\t\tkod =%s\n"
    "\t\tnazwa =%s\n"
    "\t\tmiejscowosc =%s\n"
    "\t\tulica =%s\n"
    "\t\tdom =%s\n"
    "\t\tlokal =%s\n"
    "\t\tkodpocz =%s\n"
    "\t\trejon=\n"
    "\t\tnip=%s\n"
    "\t\tstatusUE=0\n"
    "\t\tregon=\n"
    "\t\tpesel=\n"
    "\t\ttel1=\n"
    "\t\ttel2=\n"
    "\t\tfax=\n"
    "\t\temail=%s\n"
    "\t\twww=\n"
    "\t\tnaglowek=\n"
    "\t\tnazwisko=%s\n"
    "\t\timie=%s\n"
    "\t\tbnazwa=\n"
    "\t\tbadres=\n"
    "\t\tbkonto=\n"
    "\t\tosfiz=%d\n"
    "\t\tnegoc=N\n"
    "\t\tgrupacen=3\n"
    "\t\tupust=0.00\n"
    "\t\tlimit=0\n"
    "\t\tlimitkwota=0.00\n"
    "\t\tlimitwaluta=\n"
    "\t\tforma_platnosci=%s\n"
    "\t\tstanpl=0.00\n"
    "\t\tstannl=0.00\n"
    "\t\tkhfk=id\n"
    "\t\tzapas=\n"
    "\t\tkrajKod=PL\n"
    "\t\tkrajNazwa=Polska\n"
    "\t\taktywny=1\n"
    "}\n";

// The id line takes row + kRowIdBase, and cbazowa and cenaa both take the same price with four
// decimals.
constexpr const char* kTowarTemplate =
    "Towar{\n"
    "\t\tNotatka_Dl{\n"
    "\t\t\t\topis =\n"
    "\t\t}\n"
    "\t\tid =%ld\n"
    "\t\tflag =0\n"
    "\t\tsubtyp =0\n"
    "\t\tinfo =N\n"
    "\t\tosoba =\n"
    "\t\tkod =%s\n"
    "\t\tnazwa =%s\n"
    "\t\tkodpaskowy =\n"
    "\t\tnegoc =T\n"
    "\t\tnegocjacjacen =1\n"
    "\t\tpcn =\n"
    "\t\tprzelkg =0.0000\n"
    "\t\tprzeluz =0.0000\n"
    "\t\tprzelit =0\n"
    "\t\tjmuzup =\n"
    "\t\tstawkaVAT =%s\n"
    "\t\tsww =%s\n"
    "\t\tcbazowa =%0.4f\n"
    "\t\tzaokrag =0\n"
    "\t\tcenaa =%0.4f\n"
    "\t\tjm =%s\n"
    "\t\tstanmin =0.0000\n"
    "\t\tstanmax =0.0000\n"
    "\t\taktywny =1\n"
    "}\n";

}  // namespace

void CZantoriaKHTowary::WriteKontrahent(HostFile* file, std::int32_t contractorId) {
  *HostContractorKey() = contractorId;
  // The lookup is keyed by the id just put into the host's key slot. When it answers 0, no
  // Kontrahent block is written at all.
  if (HostFindContractor(-1) == 0) return;
  // The found contractor is read through recK4 and never written.
  const K4Record* k = recK4;

  char name[kTextSize];
  CopyField(name, k->name);
  HostNormalizeText(name);

  char address[kTextSize];
  CopyField(address, k->address);
  AddressParts parts;
  // A worked split: "00-950 Warszawa ul. Dluga 5/7" gives postal code 00-950 and city Warszawa.
  // The street part starts at "ul.", which SplitAddress drops. Cutting from the end at '/' and ' '
  // then gives flat 7, house 5 and street Dluga.
  SplitAddress(address, &parts);

  // First name before the first blank, the surname after it; one word serves as both.
  char person[kTextSize], firstName[kTextSize], surname[kTextSize];
  CopyField(person, k->personName);
  // Only the first blank splits the name: "Jan Maria Kowalski" gives first name Jan and surname
  // "Maria Kowalski".
  if (char* blank = std::strchr(person, ' ')) {
    *blank = 0;
    CopyText(firstName, person);
    CopyText(surname, blank + 1);
  } else {
    CopyText(firstName, person);
    CopyText(surname, person);
  }

  char code[kTextSize], nip[kTextSize], email[kTextSize];
  CopyField(code, k->code);
  CopyField(nip, k->nip);
  CopyField(email, k->email);

  // The arguments follow the template's placeholders one for one. The id is widened to long for
  // %ld. osfiz depends only on the kind, and the payment form is always the fixed Mazovia text.
  HostFilePrintf(file, kKontrahentTemplate, static_cast<long>(k->id.get()), code, name, parts.city,
                 parts.street, parts.house, parts.flat, parts.postalCode, nip, email, surname,
                 firstName, k->kind.get() == kNaturalPerson ? 1 : 0, "gotówka"_mz);
}

void CZantoriaKHTowary::WriteTowar(HostFile* file, const char* name, const char* code, int vatCode,
                                   double price, const char* unit, const char* classification,
                                   int row) {
  char stawka[kTextSize];
  FormatStawka(vatCode, stawka);
  // Prices are kept in ten-thousandths. A stored 123450 is printed as 12.3450 in both price lines.
  const double shown = price / 10000.0;
  // kod falls back to the name when the code is empty, and jm falls back to "szt" when the unit is
  // empty. For row 3 the id is 65503.
  HostFilePrintf(file, kTowarTemplate, static_cast<long>(row + kRowIdBase), code[0] ? code : name,
                 name, stawka, classification, shown, shown, unit[0] ? unit : "szt");
}

}  // namespace plugin
