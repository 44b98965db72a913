/*
 * Holds the live state of one dialog built from a DialogTemplate. It keeps a Control per template
 * item whose values mirror a data block: Open reads the block, and Close writes it back unless
 * cancelling. Keys enter through HandleKey and pass through the dialog-wide keys, the focused
 * control, then hot letters. Changes go to the handler through Send, and Act reads its results as
 * a redraw or an item to focus. A focused date field is edited as display text (dateText_), and
 * edits are committed by LeaveFocused, which reports a changed value before focus, page or closing
 * moves on. Render paints the template into a Grid and records where the cursor goes.
 */
#include "dialog/dialog.h"

#include <algorithm>
#include <cstring>

#include "abi/codepage.h"
#include "core/calendar.h"
#include "core/encoding.h"

namespace host::dialog {
namespace {

// Only ASCII letters are raised; other Mazovia bytes stay as they are.
unsigned char UpperMazovia(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  return c;
}

}  // namespace

// Stored YYYYMMDD becomes DD.MM.YYYY: "12345678" → "78.56.1234". Any other length, the empty
// string included, is returned unchanged.
std::string DisplayDate(const std::string& stored) {
  if (stored.size() != 8) return stored;
  return stored.substr(6, 2) + "." + stored.substr(4, 2) + "." + stored.substr(0, 4);
}

// Keeps digits and allows '.', ' ' and '-' between them; any other character fails. No digits
// means an empty date, which is accepted. Exactly eight digits are read as DDMMYYYY, reordered to
// YYYYMMDD and checked by the calendar. A date written with single-digit day or month has too few
// digits and fails.
bool ParseDisplayDate(const std::string& text, std::string& stored) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      digits += c;
    else if (c != '.' && c != ' ' && c != '-')
      return false;
  }
  if (digits.empty()) {
    stored.clear();
    return true;
  }
  if (digits.size() != 8) return false;
  const std::string candidate = digits.substr(4, 4) + digits.substr(2, 2) + digits.substr(0, 2);
  calendar::Date date;
  if (!calendar::ParseStored(candidate, &date)) return false;
  stored = candidate;
  return true;
}

// Returns the cells drawn, at most `limit`; marker bytes take no cells. Bytes 2–5 become the
// attribute themselves, and 1 returns to `base`. '~' toggles the hot part, drawn as kAttrHot only
// when `hot` is set.
int DrawTemplateText(Grid& grid, int x, int y, const std::string& mazovia, int limit,
                     std::uint8_t base, bool hot) {
  std::uint8_t attr = base;
  bool inHot = false;
  int drawn = 0;
  for (std::size_t i = 0; i < mazovia.size(); ++i) {
    const auto byte = static_cast<unsigned char>(mazovia[i]);
    // [01]"c"[01] asks for the text to be centred, which buttons are anyway: not drawn.
    if (byte == 1 && i + 2 < mazovia.size() && mazovia[i + 1] == 'c' && mazovia[i + 2] == 1) {
      i += 2;
      continue;
    }
    if (byte >= 1 && byte <= 5) {
      attr = byte == 1 ? base : byte;
      continue;
    }
    if (byte == '~') {
      inHot = !inHot;
      continue;
    }
    if (drawn >= limit) break;
    char32_t ch = static_cast<char32_t>(codepage::MazoviaToUnicode(byte));
    // Control bytes left in the text show as spaces.
    if (byte < 0x20) ch = U' ';
    grid.Put(x + drawn, y, ch, inHot && hot ? static_cast<std::uint8_t>(kAttrHot) : attr);
    ++drawn;
  }
  return drawn;
}

// Edit buffers get maxLength + 1 bytes so the last one is always a terminator. Texts are copied so
// SetTitle can change them per dialog.
Dialog::Dialog(const DialogTemplate& t, unsigned char* data, EventHandler handler)
    : t_(t),
      data_(data),
      handler_(std::move(handler)),
      controls_(t.items.size()),
      caption_(t.caption) {
  for (std::size_t i = 0; i < t_.items.size(); ++i) {
    const TemplateItem& item = t_.items[i];
    if (item.type == kEditField) controls_[i].buffer.assign(item.maxLength + 1u, 0);
    controls_[i].text = item.text;
  }
}

// Each control reads a 16-bit word at its dataOffset. For a choice list or tab page it is a signed
// value; for a check box it is one bit of the word. An edit field copies dataSize bytes of text.
// Refresh then resyncs the focused edit.
void Dialog::BlockToControls(const unsigned char* block) {
  if (block == nullptr) return;
  for (std::size_t i = 0; i < t_.items.size(); ++i) {
    const TemplateItem& item = t_.items[i];
    Control& c = controls_[i];
    switch (item.type) {
      case kTabPage:
      case kChoiceList: {
        std::int16_t v;
        std::memcpy(&v, block + item.dataOffset, 2);
        c.value = v;
        break;
      }
      case kCheckBox: {
        std::uint16_t word;
        std::memcpy(&word, block + item.dataOffset, 2);
        c.checked = (word >> item.bit) & 1u;
        break;
      }
      case kEditField:
        std::memcpy(c.buffer.data(), block + item.dataOffset, item.dataSize);
        c.buffer.back() = 0;  // a block text that fills its field is cut, never read past
        break;
      default:
        break;
    }
  }
  Refresh();
}

void Dialog::ControlsToBlock(unsigned char* block) {
  if (block == nullptr) return;
  // A date still being typed is parsed first, so closing by F12 keeps it. Text that does not parse
  // leaves the stored date as it was.
  if (focus_ >= 0 && t_.items[focus_].type == kEditField &&
      t_.items[focus_].editKind == kEditKindDate) {
    std::string stored;
    if (ParseDisplayDate(dateText_, stored)) {
      std::vector<char>& buffer = controls_[focus_].buffer;
      std::fill(buffer.begin(), buffer.end(), 0);
      std::memcpy(buffer.data(), stored.data(), std::min(stored.size(), buffer.size() - 1));
    }
  }
  for (std::size_t i = 0; i < t_.items.size(); ++i) {
    const TemplateItem& item = t_.items[i];
    const Control& c = controls_[i];
    switch (item.type) {
      case kTabPage: {
        // The shown page writes 0 and the others -1, which Open reads to pick the page next time.
        const std::int16_t v = static_cast<int>(i) == page_ ? 0 : -1;
        std::memcpy(block + item.dataOffset, &v, 2);
        break;
      }
      case kChoiceList: {
        const auto v = static_cast<std::int16_t>(c.value);
        std::memcpy(block + item.dataOffset, &v, 2);
        break;
      }
      case kCheckBox: {
        // Read-modify-write, so the other bits of a word shared by several check boxes survive.
        std::uint16_t word;
        std::memcpy(&word, block + item.dataOffset, 2);
        const auto mask = static_cast<std::uint16_t>(1u << item.bit);
        word = static_cast<std::uint16_t>(c.checked ? (word | mask) : (word & ~mask));
        std::memcpy(block + item.dataOffset, &word, 2);
        break;
      }
      case kEditField: {
        // Everything after the text is zero, so a block compares and saves cleanly.
        const std::size_t length = strnlen(c.buffer.data(), c.buffer.size());
        std::memset(block + item.dataOffset, 0, item.dataSize);
        std::memcpy(block + item.dataOffset, c.buffer.data(), length);
        break;
      }
      default:
        break;
    }
  }
}

// Returns the first edit field with this id, or null. The pointer lives as long as the dialog;
// changes written through it are shown after Refresh.
char* Dialog::ItemBuffer(int id) {
  for (std::size_t i = 0; i < t_.items.size(); ++i)
    if (t_.items[i].id == id && t_.items[i].type == kEditField) return controls_[i].buffer.data();
  return nullptr;
}

// Item 0, or an id with no text line or button, sets the caption instead.
void Dialog::SetTitle(int item, const std::string& mazovia) {
  if (item != 0) {
    for (std::size_t i = 0; i < t_.items.size(); ++i) {
      const std::uint16_t type = t_.items[i].type;
      if (t_.items[i].id == item &&
          (type == kStaticText || type == kDisplayLine || type == kButton)) {
        controls_[i].text = mazovia;
        return;
      }
    }
  }
  caption_ = mazovia;
}

// entryValue_ is what LeaveFocused compares against. Refreshing after the handler writes a field
// therefore makes the written value count as unchanged, so no change event is sent for it.
void Dialog::Refresh() {
  if (focus_ >= 0 && t_.items[focus_].type == kEditField) {
    const std::string value(controls_[focus_].buffer.data());
    dateText_ = DisplayDate(value);
    entryValue_ = value;
  }
}

// An item lies inside the template area and is on the shown page or on none; tab pages are always
// shown.
bool Dialog::Visible(int index) const {
  const TemplateItem& item = t_.items[index];
  if (item.column < 0 || item.row < 0 || item.column >= t_.width || item.row >= t_.height)
    return false;
  return item.page < 0 || item.page == page_ || item.type == kTabPage;
}

bool Dialog::Focusable(int index) const {
  const TemplateItem& item = t_.items[index];
  if (!Visible(index) || (item.flags & kItemFlagReadOnly)) return false;
  return item.type == kButton || item.type == kCheckBox || item.type == kEditField ||
         item.type == kChoiceList;
}

int Dialog::FocusedId() const { return focus_ >= 0 ? t_.items[focus_].id : -1; }
int Dialog::PageId() const { return page_ >= 0 ? t_.items[page_].id : -1; }

// The page choice keeps the first tab page and replaces it only while it holds a negative word and
// a later page does not: words -1, 0, 0 pick the second page.
void Dialog::Open() {
  if (data_ != nullptr) BlockToControls(data_);
  // The first tab page whose word is not negative is shown; -1 marks a page shown later.
  page_ = -1;
  for (std::size_t i = 0; i < t_.items.size(); ++i)
    if (t_.items[i].type == kTabPage &&
        (page_ < 0 || (controls_[page_].value < 0 && controls_[i].value >= 0)))
      page_ = static_cast<int>(i);
  focus_ = -1;
  for (std::size_t i = 0; i < t_.items.size() && focus_ < 0; ++i)
    if (page_ >= 0 && t_.items[i].page == page_ && Focusable(static_cast<int>(i)))
      focus_ = static_cast<int>(i);
  // No focusable control on the page: take the first one anywhere.
  if (focus_ < 0) MoveFocus(+1);
  fresh_ = true;
  Refresh();
  // The handler sees kEventOpen only after the block, page and focus are set.
  const int r = Send(0, kEventOpen);
  if (r != kResultDefault) Act(r);
}

// Leaving the old edit may send its change event, and the handler may close the dialog in reply.
void Dialog::SetFocus(int index) {
  if (index == focus_) return;
  LeaveFocused();
  if (closed_) return;
  focus_ = index;
  fresh_ = true;
  Refresh();
}

// Steps wrap around the items. With no focus the search starts at n-1 for +1 or at 0 for -1, so
// the first step tests item 0 or n-1. With 5 items and focus 4, +1 tests 0 first. A first focus is
// set directly, with no leave event.
void Dialog::MoveFocus(int step) {
  const int n = static_cast<int>(t_.items.size());
  if (n == 0) return;
  int start = focus_ < 0 ? (step > 0 ? n - 1 : 0) : focus_;
  for (int k = 1; k <= n; ++k) {
    const int i = ((start + step * k) % n + n) % n;
    if (Focusable(i)) {
      if (focus_ < 0) {
        focus_ = i;
        fresh_ = true;
        Refresh();
      } else {
        SetFocus(i);
      }
      return;
    }
  }
}

void Dialog::ShowPage(int tabIndex) {
  if (tabIndex == page_) return;
  LeaveFocused();
  if (closed_) return;
  page_ = tabIndex;
  // Focus the first control of the page itself; else the first one anywhere.
  for (std::size_t i = 0; i < t_.items.size(); ++i)
    if (t_.items[i].page == tabIndex && Focusable(static_cast<int>(i))) {
      focus_ = static_cast<int>(i);
      fresh_ = true;
      Refresh();
      return;
    }
  focus_ = -1;
  MoveFocus(+1);
}

// Commits a date being typed, then reports any change since entry by sending kEventPressed with
// the field's id. Nothing is sent when the value equals entryValue_.
void Dialog::LeaveFocused() {
  if (focus_ < 0 || t_.items[focus_].type != kEditField) return;
  const TemplateItem& item = t_.items[focus_];
  std::vector<char>& buffer = controls_[focus_].buffer;
  if (item.editKind == kEditKindDate) {
    std::string stored;
    if (ParseDisplayDate(dateText_, stored)) {
      std::fill(buffer.begin(), buffer.end(), 0);
      std::memcpy(buffer.data(), stored.data(), std::min(stored.size(), buffer.size() - 1));
    }
    // Text that did not parse is replaced by the stored date shown again.
    dateText_ = DisplayDate(std::string(buffer.data()));  // an invalid date falls back
  }
  const std::string value(buffer.data());
  if (value != entryValue_) {
    entryValue_ = value;
    const int r = Send(item.id, kEventPressed);
    if (r != kResultDefault) Act(r);
  }
}

int Dialog::Send(int item, int event) {
  if (!handler_) return kResultDefault;
  return handler_(item, event);
}

// A negative result or kResultRedraw only refreshes. Any other value names an item: its page is
// shown and it takes the focus if it can. An id that matches no item is ignored.
void Dialog::Act(int result) {
  if (result < 0 || result == kResultRedraw) {
    Refresh();
    return;
  }
  for (std::size_t i = 0; i < t_.items.size(); ++i)
    if (t_.items[i].id == result) {
      Refresh();
      if (t_.items[i].page >= 0 && t_.items[i].page != page_) page_ = t_.items[i].page;
      if (Focusable(static_cast<int>(i))) {
        // The handler changed this item: take its new value as the value on entry.
        focus_ = static_cast<int>(i);
        fresh_ = true;
        Refresh();
      }
      return;
    }
}

// mayClose may veto. Cancel never writes the block, so the caller's data stays as it was.
void Dialog::Close(int result) {
  if (mayClose && !mayClose(result)) return;
  if (result != kIdCancel && data_ != nullptr) ControlsToBlock(data_);
  closed_ = true;
  result_ = result;
}

void Dialog::Press(int index) {
  const TemplateItem& item = t_.items[index];
  // The handler sees what the focused edit holds, except when the dialog is being cancelled.
  if (item.id != kIdCancel) {
    LeaveFocused();
    if (closed_) return;
  }
  const int r = Send(item.id, kEventPressed);
  if (closed_) return;
  if (r != kResultDefault) {
    Act(r);
    return;
  }
  // With the handler's default answer, only OK and Cancel close; other buttons do nothing more.
  if (item.id == kIdOk || item.id == kIdCancel) Close(item.id);
}

void Dialog::Toggle(int index) {
  if (t_.items[index].flags & kItemFlagReadOnly) return;
  controls_[index].checked = !controls_[index].checked;
  const int r = Send(t_.items[index].id, kEventBoxToggled);
  if (r != kResultDefault) Act(r);
}

int Dialog::ChoiceCount(int index) const {
  return static_cast<int>(SplitLines(t_.items[index].text).size());
}

// No wrap-around: +1 at the last choice changes nothing and sends no event.
void Dialog::ChangeChoice(int index, int step) {
  const int count = ChoiceCount(index);
  if (count <= 0) return;
  // A stored value out of range is first brought into range.
  int value = std::clamp(controls_[index].value, 0, count - 1) + step;
  value = std::clamp(value, 0, count - 1);
  if (value == controls_[index].value) return;
  controls_[index].value = value;
  const int r = Send(t_.items[index].id, kEventChoiceChanged);
  if (r != kResultDefault) Act(r);
}

// Returns whether the key was used. fresh_ means the field was just entered, so the first
// character or Backspace replaces the whole text. Date fields take only digits and '.', up to 10
// characters ("dd.mm.yyyy"). Characters with no printable Mazovia code are refused.
bool Dialog::TypeInto(int index, const Key& key) {
  const TemplateItem& item = t_.items[index];
  std::vector<char>& buffer = controls_[index].buffer;
  const bool date = item.editKind == kEditKindDate;
  std::string text = date ? dateText_ : std::string(buffer.data());
  if (key.code == KeyCode::kBackspace) {
    if (fresh_ || text.empty())
      text.clear();
    else
      text.pop_back();
  } else if (key.code == KeyCode::kDelete) {
    text.clear();
  } else if (key.code == KeyCode::kChar && !key.alt) {
    const int byte = codepage::UnicodeToMazovia(static_cast<std::int32_t>(key.ch));
    if (byte < 0x20) return false;
    if (date && !((byte >= '0' && byte <= '9') || byte == '.')) return false;
    if (fresh_) text.clear();
    const std::size_t limit = date ? 10 : item.maxLength;
    if (text.size() >= limit) return true;  // full: the key is taken and dropped
    text += static_cast<char>(byte);
  } else {
    return false;
  }
  fresh_ = false;
  if (date) {
    dateText_ = text;
  } else {
    std::fill(buffer.begin(), buffer.end(), 0);
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
  }
  return true;
}

// ScanCode's value is compared with each visible item's hotKey. A tab page with no hotKey answers
// to its own id.
bool Dialog::FunctionKey(const Key& key) {
  const std::uint16_t scan = ScanCode(key);
  if (scan == 0) return false;
  for (std::size_t i = 0; i < t_.items.size(); ++i) {
    const TemplateItem& item = t_.items[i];
    const bool visibleOrHidden = item.page < 0 || item.page == page_ || item.type == kTabPage;
    if (!visibleOrHidden) continue;
    if (item.type == kTabPage && (item.hotKey == scan || (item.hotKey == 0 && item.id == scan))) {
      ShowPage(static_cast<int>(i));
      return true;
    }
    if (item.type == kButton && item.hotKey == scan) {
      Press(static_cast<int>(i));
      return true;
    }
  }
  if (key.code == KeyCode::kF12) {  // F12 is OK even where no button carries it
    // With no OK button, the focused edit is committed and the dialog closes as OK without the
    // handler.
    const int ok = t_.IndexOfId(kIdOk);
    if (ok >= 0 && t_.items[ok].type == kButton)
      Press(ok);
    else {
      LeaveFocused();
      if (!closed_) Close(kIdOk);
    }
    return true;
  }
  return false;
}

// The search starts after the focused item and wraps. The first visible, writable, non-tab item
// whose hot letter matches wins.
bool Dialog::HotLetterKey(const Key& key) {
  if (key.code != KeyCode::kChar) return false;
  const int byte = codepage::UnicodeToMazovia(static_cast<std::int32_t>(key.ch));
  // Space and control characters are never hot letters.
  if (byte <= 0x20) return false;
  const unsigned char letter = UpperMazovia(static_cast<unsigned char>(byte));
  const int n = static_cast<int>(t_.items.size());
  const int start = focus_ < 0 ? n - 1 : focus_;
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k) % n;
    const TemplateItem& item = t_.items[i];
    if (!Visible(i) || HotLetter(item) != letter || item.type == kTabPage) continue;
    if (item.flags & kItemFlagReadOnly) continue;
    switch (item.type) {
      case kButton:
        SetFocus(i);
        if (!closed_) Press(i);
        return true;
      case kCheckBox:
        SetFocus(i);
        if (!closed_) Toggle(i);
        return true;
      case kEditField:
      case kChoiceList:
        SetFocus(i);
        return true;
      default:
        // A label hands the focus to the next control after it.
        for (int j = i + 1; j < n; ++j)
          if (Focusable(j)) {
            SetFocus(j);
            return true;
          }
        return true;
    }
  }
  return false;
}

// Keys pass through the dialog in phases: the dialog-wide keys, the focused control, then the
// hot letters of the other controls; a phase that uses a key consumes it.
void Dialog::HandleKey(const Key& key) {
  if (closed_) return;
  // Whether a plain letter is text or a hot letter is decided by the focus the key met.
  const bool inEdit = focus_ >= 0 && t_.items[focus_].type == kEditField;
  // Left and Right move the focus only when the focused control did not use them, as a choice list
  // does.
  if (DialogWideKey(key) || FocusedControlKey(key)) return;
  if (key.code == KeyCode::kLeft) {
    MoveFocus(-1);
    return;
  }
  if (key.code == KeyCode::kRight) {
    MoveFocus(+1);
    return;
  }
  // Hot letters: with Alt always, plain letters only outside edit fields.
  if (key.code == KeyCode::kChar && (key.alt || !inEdit)) HotLetterKey(key);
}

// Esc, the moves between controls, function keys, and "+"/"-" outside a text.
bool Dialog::DialogWideKey(const Key& key) {
  switch (key.code) {
    case KeyCode::kNone:
    case KeyCode::kEsc: {
      // The Cancel button is pressed first so the handler hears of it.
      const int cancel = t_.IndexOfId(kIdCancel);
      if (cancel >= 0 && t_.items[cancel].type == kButton) Press(cancel);
      if (!closed_) Close(kIdCancel);  // Esc always leaves, whatever the handler said
      if (!closed_) {                  // the object refused to close: force it
        closed_ = true;
        result_ = kIdCancel;
      }
      return true;
    }
    case KeyCode::kTab:
    case KeyCode::kDown:
      MoveFocus(+1);
      return true;
    case KeyCode::kBackTab:
    case KeyCode::kUp:
      MoveFocus(-1);
      return true;
    default:
      break;
  }
  if (FunctionKey(key)) return true;
  const bool inTextEdit = focus_ >= 0 && t_.items[focus_].type == kEditField &&
                          t_.items[focus_].editKind != kEditKindDate;
  // Date fields are not text edits here, so '+' and '-' step there too. The event goes to the
  // focused item's id, or 0 with no focus, after its value is committed.
  if (key.code == KeyCode::kChar && !key.alt && !inTextEdit && (key.ch == U'+' || key.ch == U'-')) {
    LeaveFocused();
    if (closed_) return true;
    const int r = Send(FocusedId() < 0 ? 0 : FocusedId(),
                       key.ch == U'+' ? kEventStepForward : kEventStepBack);
    if (r != kResultDefault) {
      Act(r);
      return true;
    }
  }
  return false;
}

// What the focused control does with a key: an edit takes text, a check box toggles, a choice
// list turns, a button is pressed; Enter moves on from the first three.
bool Dialog::FocusedControlKey(const Key& key) {
  if (focus_ < 0) return false;
  const bool space = key.code == KeyCode::kChar && key.ch == U' ' && !key.alt;
  switch (t_.items[focus_].type) {
    case kEditField:
      if (key.code == KeyCode::kEnter) {
        LeaveFocused();
        if (!closed_) MoveFocus(+1);
        return true;
      }
      // Alt keys are never typed, so they reach the hot letters.
      return !key.alt && TypeInto(focus_, key);
    case kCheckBox:
      if (space) Toggle(focus_);
      // Enter only moves on; it does not toggle.
      if (key.code == KeyCode::kEnter) MoveFocus(+1);
      return space || key.code == KeyCode::kEnter;
    case kChoiceList:
      if (key.code == KeyCode::kRight || space) ChangeChoice(focus_, +1);
      if (key.code == KeyCode::kLeft) ChangeChoice(focus_, -1);
      if (key.code == KeyCode::kEnter) MoveFocus(+1);
      return key.code == KeyCode::kRight || space || key.code == KeyCode::kLeft ||
             key.code == KeyCode::kEnter;
    case kButton:
      if (key.code == KeyCode::kEnter || space) {
        Press(focus_);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// A date shows its text being typed while focused, otherwise the stored value as DD.MM.YYYY.
std::string Dialog::EditText(int index) const {
  const TemplateItem& item = t_.items[index];
  if (item.editKind == kEditKindDate)
    return index == focus_ ? dateText_ : DisplayDate(std::string(controls_[index].buffer.data()));
  return std::string(controls_[index].buffer.data());
}

void Dialog::Render(Grid& grid) const {
  grid.Resize(t_.width, t_.height);
  grid.Fill(Cell{U' ', kAttrNormal});
  grid.Box(0, 0, t_.width, t_.height, true, kAttrBorder);
  // The cursor stays hidden (-1) unless a focused control places it.
  cursorX_ = cursorY_ = -1;
  // Caption centred in the top border.
  {
    Grid caption(t_.width, 1);
    const int length = DrawTemplateText(caption, 0, 0, caption_, t_.width - 4, kAttrTitle, false);
    // The caption sits between two spaces: width 40 and length 10 give x 14, with the text in
    // columns 15–24.
    const int x = std::max(1, (t_.width - length - 2) / 2);
    grid.Put(x, 0, U' ', kAttrTitle);
    for (int i = 0; i < length; ++i) grid.Put(x + 1 + i, 0, caption.At(i, 0).ch, kAttrTitle);
    grid.Put(x + 1 + length, 0, U' ', kAttrTitle);
  }
  for (std::size_t k = 0; k < t_.items.size(); ++k)
    if (Visible(static_cast<int>(k))) RenderItem(grid, static_cast<int>(k));
}

Dialog::Place Dialog::PlaceOf(int i) const {
  const TemplateItem& item = t_.items[static_cast<std::size_t>(i)];
  // Width is at least 1, so drawing never gets a zero or negative width.
  return {item, i == focus_, item.column, item.row, std::max<int>(item.width, 1)};
}

// One visible control where its template puts it; the focused one places the cursor.
void Dialog::RenderItem(Grid& grid, int i) const {
  const Control& c = controls_[static_cast<std::size_t>(i)];
  const auto [item, focused, x, y, w] = PlaceOf(i);
  switch (item.type) {
    case kFrame:
      // A frame whose extra is 3 passes true to Box, as the outer border does.
      grid.Box(x, y, item.width, item.height, item.extra == 3, kAttrBorder);
      break;
    case kStaticText:
    case kDisplayLine:
      DrawTemplateText(grid, x, y, c.text, w, kAttrNormal, true);
      break;
    case kTabPage: {
      const bool shown = i == page_;
      Grid text(w, 1);
      const int length =
          DrawTemplateText(text, 0, 0, c.text, w - 2, shown ? kAttrSelected : kAttrNormal, false);
      grid.Put(x, y, shown ? U'[' : U' ', kAttrSelected);
      for (int j = 0; j < length; ++j) grid.Put(x + 1 + j, y, text.At(j, 0).ch, text.At(j, 0).attr);
      grid.Put(x + 1 + length, y, shown ? U']' : U' ', kAttrSelected);
      break;
    }
    case kButton:
      RenderButton(grid, i);
      break;
    case kCheckBox: {
      const std::uint8_t frame = focused ? kAttrFocus : kAttrNormal;
      grid.Put(x, y, U'[', frame);
      grid.Put(x + 1, y, c.checked ? U'x' : U' ', frame);
      grid.Put(x + 2, y, U']', frame);
      DrawTemplateText(grid, x + 4, y, c.text, w - 4, kAttrNormal, true);
      if (focused) cursorX_ = x + 1, cursorY_ = y;
      break;
    }
    case kEditField:
      RenderEdit(grid, i);
      break;
    case kChoiceList: {
      const std::vector<std::string_view> lines = SplitLines(item.text);
      const std::uint8_t attr = focused ? kAttrFocus : kAttrField;
      for (int j = 0; j < w; ++j) grid.Put(x + j, y, U' ', attr);
      if (!lines.empty()) {
        // The value is held in range for drawing only.
        const int chosen = std::clamp(c.value, 0, static_cast<int>(lines.size()) - 1);
        DrawTemplateText(grid, x, y, std::string(lines[chosen]), w - 1, attr, false);
      }
      // The last cell holds the arrow, so the text gets w - 1 cells.
      grid.Put(x + w - 1, y, U'▼', attr);
      if (focused) cursorX_ = x, cursorY_ = y;
      break;
    }
    default:
      break;
  }
}

// Brackets are drawn only when the label fits with two cells to spare. Width 10 and length 4
// centre the label at x + 3; a longer label is drawn bare.
void Dialog::RenderButton(Grid& grid, int i) const {
  const auto [item, focused, x, y, w] = PlaceOf(i);
  Grid text(w, 1);
  const int length = DrawTemplateText(text, 0, 0, controls_[static_cast<std::size_t>(i)].text, w,
                                      kAttrNormal, true);
  const std::uint8_t frame = focused ? kAttrFocus : kAttrNormal;
  if (length + 2 <= w) {
    grid.Put(x, y, U'[', frame);
    grid.Put(x + w - 1, y, U']', frame);
    for (int j = 1; j < w - 1; ++j) grid.Put(x + j, y, U' ', frame);
    const int left = x + 1 + (w - 2 - length) / 2;
    for (int j = 0; j < length; ++j)
      grid.Put(left + j, y, text.At(j, 0).ch,
               focused ? static_cast<std::uint8_t>(kAttrFocus) : text.At(j, 0).attr);
  } else {
    for (int j = 0; j < length; ++j)
      grid.Put(x + j, y, text.At(j, 0).ch,
               focused ? static_cast<std::uint8_t>(kAttrFocus) : text.At(j, 0).attr);
  }
  if (focused) cursorX_ = x + 1, cursorY_ = y;
}

void Dialog::RenderEdit(Grid& grid, int i) const {
  const auto [item, focused, x, y, w] = PlaceOf(i);
  const std::string text = EditText(i);
  const std::uint8_t attr = focused ? kAttrFocus : kAttrField;
  const int inner = std::max(w - 2, 1);
  // Long texts scroll so that their end stays in view.
  const std::size_t first = text.size() > static_cast<std::size_t>(inner - 1) && focused
                                ? text.size() - static_cast<std::size_t>(inner - 1)
                                : 0;
  grid.Put(x, y, U'[', kAttrField);
  for (int j = 0; j < inner; ++j) {
    const std::size_t at = first + static_cast<std::size_t>(j);
    char32_t ch = at < text.size() ? static_cast<char32_t>(codepage::MazoviaToUnicode(
                                         static_cast<unsigned char>(text[at])))
                                   : U' ';
    // Secret fields show '*' per character but keep their real text.
    if (at < text.size() && (item.flags & kItemFlagSecret)) ch = U'*';
    grid.Put(x + 1 + j, y, ch < 0x20 ? U' ' : ch, attr);
  }
  grid.Put(x + 1 + inner, y, U']', kAttrField);
  if (focused) {
    cursorX_ = x + 1 +
               static_cast<int>(std::min(text.size() - first, static_cast<std::size_t>(inner - 1)));
    cursorY_ = y;
  }
}

}  // namespace host::dialog
