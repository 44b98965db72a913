// The stack of windows: the screen, the layers drawn over each other, and the modal run of a
// template, a plug-in's or the host's own. The windows themselves have a file each.
#include "dialog/dialogs.h"

#include <algorithm>
#include <cstring>

#include "dialog/window_frame.h"

namespace host::dialog {

// Erases only the first occurrence of the layer; a layer that is not in the stack is ignored.
void Dialogs::RemoveLayer(Layer* layer) {
  auto it = std::find(layers_.begin(), layers_.end(), layer);
  if (it != layers_.end()) layers_.erase(it);
}

Dialogs::Dialogs(Host& host) : host_(host) {
  progressTemplate_ = BuiltInProgress();
  // The host's UI polling hook draws progress steps; it captures `this`, which is why the
  // destructor clears it.
  host_.pollUi = [this] { ProgressStep(); };
}

Dialogs::~Dialogs() { host_.pollUi = nullptr; }

Screen* Dialogs::screen() {
  // The screen is opened at most once: a failed attempt (bad key script or no terminal) is not
  // retried, so later calls keep returning null.
  if (screenTried_) return screen_.get();
  screenTried_ = true;
  // A key script takes precedence over the terminal and is replayed by a ScriptScreen, optionally
  // dumping screens.
  if (!host_.options.keys.empty()) {
    std::deque<Key> keys;
    std::string error;
    if (!ParseKeyScript(host_.options.keys, keys, &error)) {
      if (host_.messages) host_.messages->ShowError(Mz(error));
      return nullptr;
    }
    screen_ = std::make_unique<ScriptScreen>(std::move(keys), host_.options.screenDump);
    scripted_ = true;
  } else {
    screen_ = OpenTerminalScreen();
  }
  return screen_.get();
}

bool Dialogs::ExplainNoScreen(const std::string& whatMazovia) {
  // Returns true after reporting that the window cannot be shown; callers then return kIdCancel as
  // if the user cancelled.
  if (screen() != nullptr) return false;
  if (host_.messages)
    host_.messages->ShowError(
        Mz("Nie można pokazać okna \"") + whatMazovia +
        Mz("\": program nie działa w terminalu, a nie podano skryptu klawiszy (--keys). "
           "Okno zostaje zamknięte jak po \"Anuluj\"."));
  return true;
}

void Dialogs::Leave() {
  // The terminal is given back only when no layer is drawn and no main window remains, so nested
  // runs keep the screen.
  if (layers_.empty() && !mainWindow_ && screen_) screen_->Suspend();
}

Dialog* Dialogs::Top() { return dialogs_.empty() ? nullptr : dialogs_.back(); }

void Dialogs::Present() {
  Screen* s = screen_.get();
  if (s == nullptr) return;
  // Each present builds a fresh grid at the screen size and draws layers bottom to top; a later
  // layer's cursor position overrides an earlier one.
  Grid grid(s->width(), s->height());
  int cx = -1, cy = -1;
  for (Layer* layer : layers_) (*layer)(grid, cx, cy);
  if (notice_) (*notice_)(grid, cx, cy);
  if (progressShown_ && progress_) {
    Grid window;
    progress_->Render(window);
    int px, py;
    // The progress window is drawn last, over everything, and passes -1 for its cursor so it never
    // moves the terminal cursor.
    DrawCentered(grid, window, px, py, -1, -1);
  }
  s->Present(grid, cx, cy);
}

int Dialogs::RunModal(Dialog& dialog) {
  EndProgress();
  CloseNotice();
  Grid window;
  // The layer re-renders the dialog into its own grid on every present and centres it, translating
  // the dialog's cursor into screen coordinates.
  Layer layer = [&dialog, &window](Grid& grid, int& cx, int& cy) {
    dialog.Render(window);
    DrawCentered(grid, window, cx, cy, dialog.cursorX(), dialog.cursorY());
  };
  // LayerScope removes the layer again when RunModal returns.
  LayerScope scope(*this, &layer);
  dialogs_.push_back(&dialog);
  dialog.Open();
  while (!dialog.closed()) {
    Present();
    // Relies on callers having checked the screen first (ExplainNoScreen); each key is handled
    // only after the current state is presented.
    dialog.HandleKey(screen_->ReadKey());
  }
  dialogs_.pop_back();
  return dialog.result();
}

int Dialogs::RunTemplate(WDialogBase* object, const void* table, int templateId, void* data,
                         HostHandler handler, int flags) {
  (void)flags;
  TemplateLimits limits;
  const auto* bytes = static_cast<const unsigned char*>(table);
  std::string error;
  if (bytes == nullptr) {
    if (host_.messages) host_.messages->ShowError(Mz("Brak tablicy szablonów okien."));
    return kIdCancel;
  }
  std::uint32_t length;
  // The table starts with a 4-byte length in host byte order that excludes itself: a length of 100
  // means 104 bytes are parsed.
  std::memcpy(&length, bytes, 4);
  if (length > limits.maxTableBytes) {
    if (host_.messages) host_.messages->ShowError(Mz("Tablica szablonów okien jest za długa."));
    return kIdCancel;
  }
  TemplateTable parsed;
  if (!parsed.Parse(bytes, 4 + static_cast<std::size_t>(length), limits, &error)) {
    if (host_.messages) host_.messages->ShowError(Mz(error));
    return kIdCancel;
  }
  const DialogTemplate* t = parsed.Find(templateId);
  if (t == nullptr) {
    if (host_.messages)
      host_.messages->ShowError(Mz("Brak szablonu okna nr " + std::to_string(templateId) + "."));
    return kIdCancel;
  }
  if (object != nullptr && object->hostWord != kDialogObjectAlive) {
    if (host_.messages)
      host_.messages->ShowError(Mz("Obiekt okna nie został utworzony przez program."));
    return kIdCancel;
  }
  // A template with id 20140 in the table replaces the progress window's template for later
  // progress display.
  if (const DialogTemplate* progress = parsed.Find(20140)) {
    EndProgress();
    progressTemplate_ = *progress;
  }
  if (ExplainNoScreen(t->caption)) return kIdCancel;

  EventHandler events;
  if (handler != nullptr) {
    // The handler is a block of three words: the liveness marker, the target object and the entry
    // function called with (target, item, event).
    auto** bound = static_cast<void**>(handler);
    if (bound[0] != reinterpret_cast<void*>(kDialogObjectAlive)) {
      if (host_.messages) host_.messages->ShowError(Mz("Nieprawidłowa obsługa zdarzeń okna."));
      return kIdCancel;
    }
    auto* target = static_cast<WDialogBase*>(bound[1]);
    auto* entry = reinterpret_cast<HostEventEntryFn*>(bound[2]);
    events = [target, entry](int item, int event) { return entry(target, item, event); };
  }
  auto slot = [object](int s, std::intptr_t a) -> std::intptr_t {
    // Slot s is called through the object's vtable as fn(object, a, 0): slot 3 decides whether the
    // dialog may close, slot 4 runs before it shows, slot 5 after it closes.
    auto* fn = reinterpret_cast<WDialogSlotFn*>(object->vtable[s]);
    return fn(object, a, 0);
  };
  Dialog dialog(*t, static_cast<unsigned char*>(data), events);
  if (object != nullptr) {
    dialog.mayClose = [slot](int result) { return slot(3, result) != 0; };
    slot(4, templateId);  // before the dialog shows
  }
  const int result = RunModal(dialog);
  if (object != nullptr) slot(5, result);  // after it closed
  Leave();
  return result;
}

int Dialogs::RunOwnTemplate(const DialogTemplate& t, unsigned char* data, EventHandler handler) {
  if (ExplainNoScreen(t.caption)) return kIdCancel;
  Dialog dialog(t, data, std::move(handler));
  const int result = RunModal(dialog);
  Leave();
  return result;
}

}  // namespace host::dialog
