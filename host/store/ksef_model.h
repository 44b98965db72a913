// What the import takes from an FA(3) document, as texts with the line and the element they
// came from, so that every later refusal can name both. Filled by the XML reader
// (ksef_xml.cpp, the only code that knows the XML library) and read by the mapping
// (ksef_import.cpp). Texts are UTF-8 with blanks collapsed as the schema's token types do.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/status.h"

namespace host::store::ksef {

// One element's text; line 0 means the element is not in the document.
struct Field {
  std::string text;
  int line = 0;
  std::string element;
  bool present() const { return line > 0; }
};

// A refusal: where and why.
struct Problem {
  int line = 0;
  std::string element;
  std::string reason;  // Polish
};

// A refusal as the import reports it: "wiersz 12, element P_12: reason" (the parts it has).
inline Status Refusal(const Problem& p) {
  std::string message;
  if (p.line > 0) message += "wiersz " + std::to_string(p.line) + ", ";
  if (!p.element.empty()) message += "element " + p.element + ": ";
  message += p.reason;
  return Status::Invalid(std::move(message));
}

// Podmiot1 / Podmiot2: identification and address.
struct Party {
  int line = 0;
  Field nip;        // Polish NIP
  Field euCode;     // KodUE
  Field euVat;      // NrVatUE
  Field idCountry;  // KodKraju of another identifier
  Field otherId;    // NrID
  Field noId;       // BrakID
  Field name;
  Field country;  // Adres/KodKraju
  Field address1;
  Field address2;
  Field email;  // first DaneKontaktowe/Email
};

// FaWiersz.
struct Row {
  int line = 0;
  Field number;    // NrWierszaFa
  Field saleDate;  // P_6A
  Field name;      // P_7
  Field index;     // Indeks
  Field pkwiu, cn, pkob;
  Field unit;          // P_8A
  Field quantity;      // P_8B
  Field netPrice;      // P_9A
  Field grossPrice;    // P_9B
  Field net;           // P_11
  Field gross;         // P_11A
  Field vat;           // P_11Vat
  Field rate;          // P_12
  Field ossRate;       // P_12_XII
  Field gtu;           // GTU
  Field procedure;     // Procedura
  Field exchangeRate;  // KursWaluty
  Field before;        // StanPrzed
};

// DaneFaKorygowanej.
struct Corrected {
  Field date;
  Field number;
  Field ksefNumber;
};

struct Payment {
  Field paid;                         // Zaplacono
  Field partial;                      // ZnacznikZaplatyCzesciowej
  std::vector<Field> partialAmounts;  // ZaplataCzesciowa/KwotaZaplatyCzesciowej
  std::vector<Field> dueDates;        // TerminPlatnosci/Termin
  Field termCount;                    // first TerminPlatnosci/TerminOpis/Ilosc
  Field termUnit;                     // ... /Jednostka
  Field form;                         // FormaPlatnosci
  Field otherForm;                    // PlatnoscInna
  Field otherText;                    // OpisPlatnosci
};

struct Invoice {
  int faLine = 0;
  Party seller;  // Podmiot1
  Party buyer;   // Podmiot2
  Field currency;
  Field issueDate;   // P_1
  Field number;      // P_2
  Field saleDate;    // P_6
  Field periodFrom;  // OkresFa/P_6_Od
  Field periodTo;    // OkresFa/P_6_Do
  // P_13_x and P_14_x (also P_14_xW) that the document has, by element name.
  std::map<std::string, Field> sums;
  Field total;        // P_15
  Field advanceRate;  // KursWalutyZ
  Field kind;         // RodzajFaktury
  Field reason;       // PrzyczynaKorekty
  std::vector<Corrected> corrected;
  Field splitPayment;  // Adnotacje/P_18A
  Field triangular;    // Adnotacje/P_23
  Field margin;        // Adnotacje/PMarzy/P_PMarzy (the procedure applies)
  Field forReceipts;   // FP
  Field related;       // TP
  std::vector<Row> rows;
  Field toPay;     // Rozliczenie/DoZaplaty
  Field toRefund;  // Rozliczenie/DoRozliczenia
  Payment payment;
};

}  // namespace host::store::ksef
