// An SMTP server for tests that misbehaves on purpose, on 127.0.0.1 at a free port, one
// connection at a time in a thread of its own: it can accept a message and then drop the
// connection, drop it in the middle of the message, or never answer at all. Stopped (and its
// thread joined) when the object goes; every blocking call is bounded by a short timeout.
// Sockets are the system's own (Winsock in the Windows build, which runs it under Wine).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

#ifdef _WIN32
using SmtpSocket = SOCKET;
constexpr SmtpSocket kNoSmtpSocket = INVALID_SOCKET;
inline void CloseSmtpSocket(SmtpSocket s) { ::closesocket(s); }
#else
using SmtpSocket = int;
constexpr SmtpSocket kNoSmtpSocket = -1;
inline void CloseSmtpSocket(SmtpSocket s) { ::close(s); }
#endif

class ScriptedSmtpServer {
 public:
  enum class Script {
    kAcceptThenDrop,  // 250 to the message, then the connection closes without QUIT
    kDropInData,      // the connection closes once the message has begun
    kSilent,          // connects, and never says a word
  };

  explicit ScriptedSmtpServer(Script script) : script_(script) {
#ifdef _WIN32
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ == kNoSmtpSocket ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedSmtpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != kNoSmtpSocket) CloseSmtpSocket(listener_);
#ifdef _WIN32
    if (started_) ::WSACleanup();
#endif
  }
  ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
  ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

  int port() const { return port_; }  // 0 when the server could not start
  bool messageEnded() const { return messageEnded_; }

 private:
  // Waits up to 100 ms for `fd` to be readable; false when it was not.
  static bool Readable(SmtpSocket fd) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{0, 100 * 1000};
    return ::select(static_cast<int>(fd) + 1, &set, nullptr, nullptr, &wait) > 0;
  }
  static long Receive(SmtpSocket fd, char* data, std::size_t size) {
    return ::recv(fd, data, static_cast<int>(size), 0);
  }
  static void Say(SmtpSocket fd, const char* text) {
    (void)!::send(fd, text, static_cast<int>(std::char_traits<char>::length(text)), 0);
  }

  void Serve() {
    while (!stop_) {
      if (!Readable(listener_)) continue;
      SmtpSocket fd = ::accept(listener_, nullptr, nullptr);
      if (fd == kNoSmtpSocket) continue;
      Talk(fd);
      CloseSmtpSocket(fd);
    }
  }

  void Talk(SmtpSocket fd) {
    if (script_ == Script::kSilent) {
      while (!stop_) Readable(fd) && Receive(fd, buffer_, sizeof buffer_) > 0;
      return;
    }
    Say(fd, "220 test\r\n");
    std::string pending;
    bool inData = false;
    while (!stop_) {
      if (!Readable(fd)) continue;
      long got = Receive(fd, buffer_, sizeof buffer_);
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
#ifdef _WIN32
  bool started_ = false;
#endif
  SmtpSocket listener_ = kNoSmtpSocket;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> messageEnded_{false};
  char buffer_[65536];
};

}  // namespace testing_support
