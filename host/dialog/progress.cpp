// How far a running command is: the processing window while the dialogs have a screen (shown on
// the first cursor step, moved at most every 100 ms, closed by the next window; Esc in it asks
// the run to break), else one line on standard error when that is a terminal. Both show the
// documents the walk has stepped to of those it can walk (host.walk, counted by the store).
#include <chrono>

#include "dialog/dialogs.h"
#include "dialog/window_frame.h"
#include "services/services.h"

namespace host::dialog {
namespace {

constexpr std::int64_t kRedrawMs = 100;
// The rate and the time left are shown once the run has gone this long: sooner they jump.
constexpr std::int64_t kSteadyMs = 1000;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "N z M" when the total is known (and not passed), else "N"; the percentage or "".
void CountTexts(std::int64_t done, std::int64_t total, std::string* count, std::string* percent) {
  const bool known = total >= 0 && done <= total;
  *count = std::to_string(done);
  percent->clear();
  if (!known) return;
  *count += " z " + std::to_string(total);
  if (total > 0) *percent = " (" + std::to_string(done * 100 / total) + "%)";
}

std::string Duration(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600)
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

// The first of the texts that fits `width` characters, else the last one.
std::string FirstThatFits(int width, std::initializer_list<std::string> candidates) {
  std::string last;
  for (const std::string& c : candidates) {
    if (Utf8Width(c) <= width) return c;
    last = c;
  }
  return last;
}

}  // namespace

std::string ProgressWindowLine(int width, std::int64_t done, std::int64_t total) {
  std::string count, percent;
  CountTexts(done, total, &count, &percent);
  const std::string hint = "Esc - przerwij";
  std::string line = FirstThatFits(
      width, {"Dokumenty: " + count + percent + "   " + hint, "Dokumenty: " + count + "  " + hint,
              "Dok. " + count + percent + "  " + hint, "Dok. " + count + "  " + hint,
              count + "  " + hint, count + " Esc", count});
  return line;
}

std::string ProgressConsoleLine(int width, std::int64_t done, std::int64_t total,
                                std::int64_t elapsedMs) {
  std::string count, percent;
  CountTexts(done, total, &count, &percent);
  std::string rate, left;
  if (elapsedMs >= kSteadyMs && done > 0) {
    const std::int64_t perSecond = done * 1000 / elapsedMs;
    rate = ", " + std::to_string(perSecond) + " dok./s";
    if (total >= done && perSecond > 0)
      left = ", pozostało ok. " + Duration((total - done + perSecond - 1) / perSecond);
  }
  const std::string head = "Dokumenty: " + count + percent;
  return FirstThatFits(width, {head + rate + left, head + rate, head, count + percent, count});
}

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
  line.id = kProgressLineId;
  line.column = 4, line.row = 2, line.width = 40, line.height = 1;
  t.items = {frame, line};
  BindTemplate(t);
  return t;
}

// The width the template gives its progress line; a template without one shows the text in the
// window's own width.
int Dialogs::ProgressLineWidth() const {
  for (const TemplateItem& item : progressTemplate_.items)
    if (item.id == kProgressLineId && item.type == kDisplayLine) return item.width;
  return progressTemplate_.width > 2 ? progressTemplate_.width - 2 : 1;
}

void Dialogs::ProgressStep() {
  const Host::WalkProgress walk = host_.walk;
  const std::int64_t now = NowMs();
  if (screen_ && (mainWindow_ || scripted_)) {
    if (!progressShown_) {
      progress_ = std::make_unique<Dialog>(progressTemplate_, nullptr, nullptr);
      progress_->Open();
      progressShown_ = true;
      progressDrawnAt_ = -1;
    }
    Key key;
    while (screen_->PollKey(key))
      if (key.code == KeyCode::kEsc) host_.breakRequested.store(1);
    if (progressDrawnAt_ >= 0 && now - progressDrawnAt_ < kRedrawMs) return;
    progressDrawnAt_ = now;
    progress_->SetTitle(kProgressLineId,
                        Mz(ProgressWindowLine(ProgressLineWidth(), walk.done, walk.total)));
    Present();
    return;
  }
  // Without a window: the line on standard error, when that is a terminal.
  if (!host_.services) return;
  if (consoleStartedAt_ < 0) consoleStartedAt_ = now;
  if (consoleDrawnAt_ >= 0 && now - consoleDrawnAt_ < kRedrawMs) return;
  consoleDrawnAt_ = now;
  services::StatusLine& line = host_.services->statusLine();
  const int columns = line.columns();
  if (columns <= 1) return;
  line.Show(ProgressConsoleLine(columns - 1, walk.done, walk.total, now - consoleStartedAt_));
}

void Dialogs::EndProgress() {
  progressShown_ = false;
  progress_.reset();
  consoleStartedAt_ = -1;
  consoleDrawnAt_ = -1;
  if (host_.services) host_.services->statusLine().Clear();
}

}  // namespace host::dialog
