// A message sink that records what the host would show a person, for tests to look at.
//
// Texts are kept as the sink receives them (Mazovia with the host's markup); Lines() gives them
// in UTF-8. Install it on a host with host::MessageSinkScope, which puts the previous sink back
// however the test ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/host.h"

namespace testing_support {

class RecordingSink : public host::MessageSink {
 public:
  struct Message {
    std::string title;
    std::string text;
    int flags = 0;
    bool error = false;  // came through ShowError (it has no title)
  };

  int Show(const std::string& title, const std::string& text, int flags) override {
    messages.push_back({title, text, flags, false});
    all.push_back(messages.back());
    if (onShow) onShow(title, text);
    return 1;
  }
  void CloseNotice() override { ++noticesClosed; }
  int ShowError(const std::string& text) override {
    errors.push_back(text);
    all.push_back({std::string(), text, 0, true});
    return 0;
  }

  // True when some message's (or error's) text contains the piece (Mazovia).
  bool Shown(const std::string& piece) const {
    for (const Message& m : messages)
      if (m.text.find(piece) != std::string::npos) return true;
    return false;
  }
  bool ErrorShown(const std::string& piece) const {
    for (const std::string& e : errors)
      if (e.find(piece) != std::string::npos) return true;
    return false;
  }

  // Everything shown, in order, as "title: text" in UTF-8; an error as "Błąd: text".
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Message& m : all)
      lines.push_back((m.error ? std::string("Błąd") : host::MazoviaToUtf8(m.title)) + ": " +
                      host::MazoviaToUtf8(m.text));
    return lines;
  }

  std::vector<Message> messages;    // Show, in order
  std::vector<std::string> errors;  // ShowError, in order
  std::vector<Message> all;         // both, in order
  int noticesClosed = 0;
  // Called after each Show with its title and text (a test may raise a fault from it).
  std::function<void(const std::string& title, const std::string& text)> onShow;
};

}  // namespace testing_support
