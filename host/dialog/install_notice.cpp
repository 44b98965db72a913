// The host's dialog 1668 (HostRunDialogById): a text with the box "Nie pokazuj więcej", the
// install notice of a plug-in. On the command line the text is printed and counts as seen.
#include <algorithm>

#include "dialog/dialogs.h"
#include "dialog/window_frame.h"

namespace host::dialog {

int Dialogs::RunDialogById(int dialogId, std::int32_t* answer, const char* textMazovia) {
  const std::string text = textMazovia ? textMazovia : "";
  if (dialogId != 1668) {
    if (host_.messages)
      host_.messages->ShowError(Mz("Program nie zna okna nr " + std::to_string(dialogId) + "."));
    return kIdCancel;
  }
  if (!mainWindow_ || screen() == nullptr) {
    // On the command line the notice is printed once and counts as seen.
    if (host_.messages) host_.messages->Show(Mz("Informacja"), text, 0);
    if (answer) *answer = 1;
    return kIdOk;
  }
  // A box with the text, the box "Nie pokazuj więcej" and OK.
  DialogTemplate t;
  t.id = 1668;
  t.caption = Mz("Informacja");
  const std::vector<std::string_view> lines = SplitLines(text);
  int widest = 30;
  for (std::string_view line : lines) widest = std::max(widest, static_cast<int>(line.size()));
  t.width = static_cast<std::uint16_t>(std::min(widest + 6, 96));
  t.height = static_cast<std::uint16_t>(lines.size() + 6);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    TemplateItem line;
    line.type = kStaticText;
    line.column = 3, line.row = static_cast<std::int16_t>(1 + i);
    line.width = static_cast<std::int16_t>(t.width - 6), line.height = 1;
    line.text = std::string(lines[i]);
    t.items.push_back(line);
  }
  TemplateItem box;
  box.type = kCheckBox;
  box.id = 1;
  box.column = 3, box.row = static_cast<std::int16_t>(lines.size() + 2);
  box.width = 30, box.height = 1;
  box.text = Mz("~N~ie pokazuj więcej");
  t.items.push_back(box);
  TemplateItem ok;
  ok.type = kButton;
  ok.id = kIdOk;
  ok.hotKey = 0x8600;
  ok.column = static_cast<std::int16_t>(t.width / 2 - 4),
  ok.row = static_cast<std::int16_t>(lines.size() + 4);
  ok.width = 8, ok.height = 1;
  ok.text = "OK";
  t.items.push_back(ok);
  BindTemplate(t);
  std::vector<unsigned char> data(t.dataSize, 0);
  const int result = RunOwnTemplate(t, data.data(), nullptr);
  if (answer) *answer = (data[box.dataOffset] & 1) ? 1 : 0;
  return result;
}

}  // namespace host::dialog
