// The mail settings window (HostConfigureMail): the way of sending, the outbox folder, the SMTP
// server and the sender's account, stored by the mail service on OK.
#include <cstring>

#include "dialog/dialogs.h"
#include "dialog/window_frame.h"
#include "services/mail.h"

namespace host::dialog {

// Loads the settings, shows them in a template the host builds, and writes back only the fields
// the user changed. Returns 1 only when OK was chosen and the save worked. Returns 0 on cancel or
// when the save fails.
int Dialogs::ConfigureMail() {
  services::MailSettings settings = services::LoadMailSettings(host_);
  struct Field {
    const char* label;
    std::string* value;
    std::uint16_t length;
    bool secret;
  };
  // The order of this array sets the edit ids, 0x101 to 0x106, and the rows, 3 to 8. length is
  // both the edit's maxLength and the cap on the shown text.
  Field fields[] = {
      {"Folder wysyłki:", &settings.outboxDir, 120, false},
      {"Serwer SMTP:", &settings.smtpUrl, 120, false},
      {"Nadawca:", &settings.sender, 80, false},
      {"Odbiorca:", &settings.recipient, 120, false},
      {"Login:", &settings.login, 60, false},
      {"Hasło:", &settings.password, 60, true},
  };
  DialogTemplate t;
  t.id = 0x4400;
  t.caption = Mz("Konfiguracja poczty e-mail");
  t.width = 72;
  t.height = 14;
  // Returns the item's index in t.items, so that its dataOffset can be found once the template is
  // bound.
  auto add = [&t](std::uint16_t type, int id, int col, int row, int width, std::string text) {
    TemplateItem item;
    item.type = type;
    item.id = static_cast<std::uint16_t>(id);
    item.column = static_cast<std::int16_t>(col), item.row = static_cast<std::int16_t>(row);
    item.width = static_cast<std::int16_t>(width), item.height = 1;
    item.text = std::move(text);
    t.items.push_back(item);
    return t.items.size() - 1;
  };
  add(kStaticText, kNoId, 3, 2, 16, Mz("Sposób wysyłki:"));
  const std::size_t transport =
      add(kChoiceList, 0x100, 20, 2, 30, Mz(" folder (pliki .eml)\n SMTP\n"));
  std::vector<std::size_t> edits;
  for (int i = 0; i < 6; ++i) {
    add(kStaticText, kNoId, 3, 3 + i, 16, Mz(fields[i].label));
    const std::size_t e = add(kEditField, 0x101 + i, 20, 3 + i, 48, "");
    t.items[e].maxLength = fields[i].length;
    t.items[e].editKind = kEditKindText;
    if (fields[i].secret) t.items[e].flags = kItemFlagSecret;
    edits.push_back(e);
  }
  // The literal is split so that the hex escape \x05 stops before "F12"; the control bytes 5 and 1
  // mark the key name and then return to normal.
  add(kButton, kIdOk, 20, 11, 10,
      "\x05"
      "F12"
      "\x01"
      " OK");
  add(kButton, kIdCancel, 36, 11, 10, Mz("~A~nuluj"));
  t.items.back().hotKey = 'A';
  // dataSize and each item's dataOffset are read only after this call.
  BindTemplate(t);
  std::vector<unsigned char> data(t.dataSize, 0);
  // Any transport other than "smtp" is shown as the folder, and after OK it is saved as "outbox".
  const std::int16_t smtp = settings.transport == "smtp" ? 1 : 0;
  std::memcpy(&data[t.items[transport].dataOffset], &smtp, 2);
  std::vector<std::string> shown;
  for (int i = 0; i < 6; ++i) {
    std::string text = Mz(*fields[i].value);
    // The cut counts Mazovia bytes; a 130-byte folder path keeps its first 120.
    if (text.size() > fields[i].length) text.resize(fields[i].length);
    shown.push_back(text);
    // No terminator is copied; the bytes after the text are still 0 from the zeroed block.
    std::memcpy(&data[t.items[edits[i]].dataOffset], text.data(), text.size());
  }
  const int result = RunOwnTemplate(t, data.data(), nullptr);
  if (result != kIdOk) return 0;
  std::int16_t chosen;
  std::memcpy(&chosen, &data[t.items[transport].dataOffset], 2);
  settings.transport = chosen == 1 ? "smtp" : "outbox";
  for (int i = 0; i < 6; ++i) {
    const char* value = reinterpret_cast<const char*>(&data[t.items[edits[i]].dataOffset]);
    const std::string edited(value, strnlen(value, fields[i].length + 1u));
    // A value that was not touched keeps its exact original (it may hold characters beyond
    // the dialog's code page).
    if (edited != shown[static_cast<std::size_t>(i)]) *fields[i].value = MazoviaToUtf8(edited);
  }
  if (Status saved = services::SaveMailSettings(host_, settings); !saved.ok()) {
    // On a failed save, the service's message is shown in a box and the settings entered are not
    // kept.
    ShowBox(Mz("Uwaga"), Mz(saved.message()), 1);
    return 0;
  }
  return 1;
}

}  // namespace host::dialog
