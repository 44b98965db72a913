// An SMTP server for tests that misbehaves on purpose, on 127.0.0.1 at a free port, one
// connection at a time in a thread of its own: it can accept a message and then drop the
// connection, drop it in the middle of the message, or never answer at all. Stopped (and its
// thread joined) when the object goes; every blocking call is bounded by a short timeout.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

class ScriptedSmtpServer {
 public:
  enum class Script {
    kAcceptThenDrop,  // 250 to the message, then the connection closes without QUIT
    kDropInData,      // the connection closes once the message has begun
    kSilent,          // connects, and never says a word
  };

  explicit ScriptedSmtpServer(Script script) : script_(script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedSmtpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
  ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

  int port() const { return port_; }  // 0 when the server could not start
  bool messageEnded() const { return messageEnded_; }

 private:
  // Waits up to 100 ms for `fd` to be readable; false when it was not.
  bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
  }
  void Say(int fd, const char* text) { (void)!::write(fd, text, std::char_traits<char>::length(text)); }

  void Serve() {
    while (!stop_) {
      if (!Readable(listener_)) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Talk(fd);
      ::close(fd);
    }
  }

  void Talk(int fd) {
    if (script_ == Script::kSilent) {
      while (!stop_) Readable(fd) && ::read(fd, buffer_, sizeof buffer_) > 0;
      return;
    }
    Say(fd, "220 test\r\n");
    std::string pending;
    bool inData = false;
    while (!stop_) {
      if (!Readable(fd)) continue;
      ssize_t got = ::read(fd, buffer_, sizeof buffer_);
      if (got <= 0) return;
      pending.append(buffer_, static_cast<std::size_t>(got));
      if (inData) {
        if (script_ == Script::kDropInData) return;
        std::size_t end = pending.find("\r\n.\r\n");
        if (end == std::string::npos) continue;
        messageEnded_ = true;
        Say(fd, "250 2.0.0 queued\r\n");
        return;  // kAcceptThenDrop: no QUIT awaited
      }
      std::size_t line;
      while ((line = pending.find("\r\n")) != std::string::npos) {
        std::string command = pending.substr(0, line);
        pending.erase(0, line + 2);
        if (command.rfind("EHLO", 0) == 0) {
          Say(fd, "250-test\r\n250 SIZE 100000000\r\n");
        } else if (command == "DATA") {
          Say(fd, "354 go on\r\n");
          inData = true;
          break;
        } else if (command == "QUIT") {
          Say(fd, "221 bye\r\n");
          return;
        } else {
          Say(fd, "250 OK\r\n");
        }
      }
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> messageEnded_{false};
  char buffer_[65536];
};

}  // namespace testing_support
