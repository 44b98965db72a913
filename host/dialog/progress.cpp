// The processing window of a running command: shown on the first cursor step, moved at most
// every 100 ms, and closed by the next window. Esc in it asks the run to break.
#include <chrono>

#include "dialog/dialogs.h"
#include "dialog/window_frame.h"

namespace host::dialog {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The processing window when no plug-in table has one: the same frame and line.
DialogTemplate Dialogs::BuiltInProgress() {
  DialogTemplate t;
  t.id = 20140;
  t.flags = 0x4008;
  t.width = 48;
  t.height = 5;
  t.caption = Mz("Przetwarzanie");
  TemplateItem frame;
  frame.type = kFrame;
  frame.column = 3, frame.row = 1, frame.width = 42, frame.height = 3, frame.extra = 3;
  TemplateItem line;
  line.type = kDisplayLine;
  line.id = 0x4003;
  line.column = 4, line.row = 2, line.width = 40, line.height = 1;
  t.items = {frame, line};
  BindTemplate(t);
  return t;
}

void Dialogs::ProgressStep() {
  if (!screen_ || (!mainWindow_ && !scripted_)) return;
  ++progressSteps_;
  if (!progressShown_) {
    progress_ = std::make_unique<Dialog>(progressTemplate_, nullptr, nullptr);
    progress_->Open();
    progressShown_ = true;
    progressDrawnAt_ = 0;
  }
  Key key;
  while (screen_->PollKey(key))
    if (key.code == KeyCode::kEsc) host_.breakRequested.store(1);
  const std::int64_t now = NowMs();
  if (now - progressDrawnAt_ < 100 && progressSteps_ > 1) return;
  progressDrawnAt_ = now;
  progress_->SetTitle(0x4003, Mz("Przetworzono kroków: " + std::to_string(progressSteps_) +
                                  "   (Esc - przerwij)"));
  Present();
}

void Dialogs::EndProgress() {
  progressShown_ = false;
  progressSteps_ = 0;
  progress_.reset();
}

}  // namespace host::dialog
