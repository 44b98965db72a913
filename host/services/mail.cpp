/*
 * Sends an exported file as a mail attachment, either by SMTP through libcurl or by writing the
 * finished message into an outbox folder. The settings live in the Poczta section of Poczta.ini in
 * the config folder, and the password is kept in its own file. LoadMailSettings fills defaults,
 * and SaveMailSettings replaces only its own keys in Poczta.ini. HostSendMail is the C entry
 * point: it resolves the attachment path, loads the settings and calls SendMail. SendMail builds
 * the whole MIME message in memory before it chooses a transport, so a message that cannot be
 * built is neither sent nor written.
 */
#include "services/mail.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>

#include "abi/host_services.h"
#include "core/encoding.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "services/file_layer.h"
#include "services/ini.h"
#include "services/internal.h"
#include "services/services.h"
#include "services/whole_file.h"

namespace fs = std::filesystem;

namespace host::services {

namespace {

constexpr const char* kSettingsFile = "Poczta.ini";
constexpr const char* kPasswordFile = "Poczta.haslo";
constexpr const char* kSection = "Poczta";
constexpr std::size_t kMaxAttachment = 64u << 20;  // 64 MiB
constexpr long kConnectSeconds = 20;
constexpr long kStallSeconds = 30;

std::string ConfigPath(const Host& host, const char* name) {
  return host.options.configDir + "/" + name;
}

// Reads a whole file in 64 KiB blocks. Returns false when the file cannot be opened, on a read
// error, or as soon as the total would pass limit; `bytes` then holds only a partial read. A file
// of exactly limit bytes is accepted.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string* bytes) {
  std::FILE* in = platform::OpenFile(path, "rb");
  if (!in) return false;
  bytes->clear();
  char block[65536];
  std::size_t got;
  bool ok = true;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
    if (bytes->size() + got > limit) {
      ok = false;
      break;
    }
    bytes->append(block, got);
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  return ok;
}

// Used only on addresses, which go into header lines unencoded, where a CR or LF would start a new
// header.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A control byte other than a tab, which no settings file holds.
bool HasControl(const std::string& s) {
  for (char c : s) {
    unsigned char b = static_cast<unsigned char>(c);
    // DEL counts as a control byte too. This matches what IniDocument::Set requires of a value, so
    // SaveMailSettings can call Set once this check has passed.
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
  }
  return false;
}

// Standard base64 with "=" padding. With wrap, a CRLF follows every 76 output characters (57 input
// bytes) and also the last partial line, as MIME bodies need. Encoded words in headers use it
// unwrapped.
std::string Base64(std::string_view data, bool wrap) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(data.size() * 4 / 3 + data.size() / 57 * 2 + 8);
  std::size_t lineChars = 0;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    // In a last group of two bytes, three characters come from n and the fourth is "="; a group of
    // one byte gives two characters and "==". The missing bytes stay zero in n.
    out.push_back(i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < data.size() ? kAlphabet[n & 63] : '=');
    lineChars += 4;
    if (wrap && lineChars >= 76) {
      out += "\r\n";
      lineChars = 0;
    }
  }
  // An empty input gives an empty string even with wrap, because lineChars stays 0.
  if (wrap && lineChars) out += "\r\n";
  return out;
}

// Control bytes count as non-ASCII here, so a subject or name holding a tab or a line break is
// encoded rather than placed raw in a header.
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20) return false;
  return true;
}

// A header text: as it is when plain ASCII, otherwise an encoded word.
std::string HeaderText(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  return "=?UTF-8?B?" + Base64(utf8, false) + "?=";
}

// The attachment's file name parameter (RFC 2231 for a non-ASCII name).
std::string FileNameParameter(const std::string& name) {
  // A plain name is quoted as it is. A name with a quote or a backslash, which would end or escape
  // the quoted string, takes the encoded form even when it is ASCII.
  if (IsAscii(name) && name.find_first_of("\"\\") == std::string::npos)
    return "filename=\"" + name + "\"";
  std::string out = "filename*=UTF-8''";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Each byte outside letters, digits and the listed characters is percent-encoded. For example, a
  // UTF-8 "ł.zip" (bytes C5 82) becomes filename*=UTF-8''%C5%82.zip.
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::strchr("!#$&+-.^_`|~", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Splits on commas and semicolons alike, trims blanks and tabs from each part and drops empty
// parts. For example, "a@x; ,b@y " gives "a@x" and "b@y".
std::vector<std::string> Addresses(const std::string& list) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&]() {
    std::size_t a = current.find_first_not_of(" \t");
    std::size_t b = current.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(current.substr(a, b - a + 1));
    current.clear();
  };
  for (char c : list) {
    if (c == ',' || c == ';') {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();
  return out;
}

std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& a : list) out += (out.empty() ? "" : ", ") + a;
  return out;
}

// Builds the token used for MIME boundaries, Message-IDs and outbox names from the seconds, the
// process id, a per-process counter and a random value. Two calls in the same second differ
// through the counter.
std::string Unique() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  char text[96];
  std::snprintf(text, sizeof text, "%lld.%d.%u.%08x", static_cast<long long>(std::time(nullptr)),
                static_cast<int>(::getpid()), counter++, device());
  return text;
}

std::string DefaultSender() { return "vostra@localhost"; }

}  // namespace

// Each key is read on its own, and only a successful read changes a field. A missing or refused
// file therefore leaves fields empty instead of failing, and the defaults below fill them.
MailSettings LoadMailSettings(const Host& host) {
  MailSettings s;
  std::string path = ConfigPath(host, kSettingsFile);
  auto get = [&](const char* key, std::string* out) {
    Result<std::string> value = ReadIniValue(path, kSection, key);
    if (value.ok()) *out = std::move(*value);
  };
  get("Transport", &s.transport);
  get("OutboxDir", &s.outboxDir);
  get("SmtpUrl", &s.smtpUrl);
  get("Sender", &s.sender);
  get("Recipient", &s.recipient);
  get("Login", &s.login);
  if (Result<std::string> password = ReadSettingsFile(ConfigPath(host, kPasswordFile), 4096);
      password.ok()) {
    // Only trailing CR and LF bytes are cut, so a password file that ends in a line break still
    // gives the bare password.
    while (!password->empty() && (password->back() == '\n' || password->back() == '\r'))
      password->pop_back();
    s.password = std::move(*password);
  }
  if (s.transport.empty()) s.transport = "outbox";
  if (s.outboxDir.empty()) s.outboxDir = "outbox";
  // A relative outbox folder, the default included, is taken inside the config folder.
  if (!platform::IsAbsolutePath(s.outboxDir.c_str()))
    s.outboxDir = host.options.configDir + "/" + s.outboxDir;
  return s;
}

// Reads and parses Poczta.ini, sets the six keys in place and replaces the file whole, so its
// other keys and comments survive the save. The password goes to its own file.
Status SaveMailSettings(const Host& host, const MailSettings& s) {
  auto fail = [](std::string why) { return Status::Invalid(std::move(why)); };
  // Every field, the password included, is checked before anything is written.
  for (const std::string* v :
       {&s.transport, &s.outboxDir, &s.smtpUrl, &s.sender, &s.recipient, &s.login, &s.password})
    if (HasControl(*v))
      return fail("Ustawienia poczty nie mogą zawierać końca wiersza ani znaków sterujących.");
  if (!s.transport.empty() && s.transport != "outbox" && s.transport != "smtp")
    return fail("Nieznany sposób wysyłki poczty: " + s.transport + ".");
  if (host.options.configDir.empty()) return fail("Brak folderu ustawień programu.");
  std::error_code ec;
  fs::create_directories(platform::Utf8Path(host.options.configDir), ec);
  std::string path = ConfigPath(host, kSettingsFile);
  // Never rewritten when it could not be read whole.
  IniDocument doc;
  // A missing file is not an error: the save starts from an empty document. Any other read or
  // parse failure stops the save with kCorrupt, so a file that could not be read whole is never
  // replaced by one holding only these keys.
  Result<std::string> bytes = ReadSettingsFile(path, IniLimits{}.maxFileBytes);
  Status unread =
      bytes.ok() || bytes.failure().code() == StatusCode::kNotFound ? Status() : bytes.failure();
  if (bytes.ok()) {
    Result<IniDocument> parsed = IniDocument::Parse(*bytes, IniLimits{});
    if (parsed.ok()) doc = std::move(*parsed);
    unread = parsed.status();
  }
  if (!unread.ok())
    return Status::Corrupt("Plik ustawień poczty " + platform::SystemPathText(path) +
                           " jest uszkodzony: " + unread.message() + ".");
  // An empty transport is stored as "outbox", the same choice that LoadMailSettings makes.
  doc.Set(kSection, "Transport", s.transport.empty() ? "outbox" : s.transport);
  doc.Set(kSection, "OutboxDir", s.outboxDir);
  doc.Set(kSection, "SmtpUrl", s.smtpUrl);
  doc.Set(kSection, "Sender", s.sender);
  doc.Set(kSection, "Recipient", s.recipient);
  doc.Set(kSection, "Login", s.login);
  if (Status written = WriteFileWhole(path, doc.Serialize()); !written.ok())
    return written.Prefixed("Nie można zapisać ustawień poczty: ", ".");
  std::string passwordPath = ConfigPath(host, kPasswordFile);
  // An empty password removes the password file; a file that is already gone (ENOENT) is not an
  // error.
  if (s.password.empty()) {
    if (platform::RemoveFile(passwordPath) != 0 && errno != ENOENT) {
      Status removal = Status::FromErrno(errno);
      return removal.Prefixed("Nie można usunąć hasła poczty: ", ".");
    }
  } else if (Status written =
                 WriteFileWhole(passwordPath, s.password, 0600, WholeFile::Mode::kExactly);
             !written.ok()) {
    // The settings are written before the password, so when this write fails, Poczta.ini has
    // already been replaced.
    return written.Prefixed("Nie można zapisać hasła poczty: ", ".");
  }
  return Status();
}

// Assembles a multipart/mixed message: a base64 text part that names the file, then the base64
// attachment. It fails with kInvalid before any sending when there is no recipient, an address
// holds a line break, or the attachment cannot be read.
Result<std::string> BuildMailMessage(const MailSettings& s, const std::string& subject,
                                     const std::string& attachmentPath) {
  auto fail = [](std::string why) { return Status::Invalid(std::move(why)); };
  std::vector<std::string> to = Addresses(s.recipient);
  if (to.empty()) return fail("Brak adresu odbiorcy w ustawieniach poczty (Konfig e-mail).");
  // The From header falls back to a default address, but SendSmtp still requires a sender for the
  // envelope.
  std::string from = s.sender.empty() ? DefaultSender() : s.sender;
  if (HasLineBreak(from) || HasLineBreak(s.recipient))
    return fail("Adres w ustawieniach poczty zawiera koniec wiersza.");
  std::string data;
  const fs::path attachment = platform::Utf8Path(attachmentPath);
  // The attachment must be a regular file. ReadSmallFile also refuses anything past
  // kMaxAttachment, so a file of 64 MiB plus one byte is refused while one of exactly 64 MiB is
  // accepted.
  if (!fs::is_regular_file(attachment) || !ReadSmallFile(attachmentPath, kMaxAttachment, &data))
    return fail("Nie można odczytać załącznika " + platform::SystemPathText(attachmentPath) +
                " (brak pliku lub większy niż 64 MB).");
  std::string name = platform::PathUtf8(attachment.filename());
  // Only a ".zip" extension, compared with letter case, gets its own type.
  std::string type =
      attachment.extension() == ".zip" ? "application/zip" : "application/octet-stream";
  std::string boundary = "=_vostra_" + Unique();
  char date[64];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  std::string body = "W załączniku plik " + name + ".\r\n";

  std::string m;
  m += "From: " + from + "\r\n";
  m += "To: " + Joined(to) + "\r\n";
  m += "Subject: " + HeaderText(subject) + "\r\n";
  m += std::string("Date: ") + date + "\r\n";
  m += "Message-ID: <" + Unique() + "@vostra>\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  m += "\r\n";
  // Base64 lines never contain "=_", so the boundary cannot occur inside the encoded parts. The
  // closing delimiter below adds a trailing "--".
  m += "--" + boundary + "\r\n";
  m += "Content-Type: text/plain; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n\r\n";
  m += Base64(body, true);
  m += "--" + boundary + "\r\n";
  m += "Content-Type: " + type + "; name=\"" + HeaderText(name) + "\"\r\n";
  m += "Content-Transfer-Encoding: base64\r\n";
  m += "Content-Disposition: attachment; " + FileNameParameter(name) + "\r\n\r\n";
  m += Base64(data, true);
  m += "--" + boundary + "--\r\n";
  return m;
}

namespace {

// Holds libcurl's read position in the message. `data` points to the caller's string, which must
// outlive the transfer.
struct Upload {
  const std::string* data;
  std::size_t at = 0;
};

// libcurl's read callback. It copies up to size*count bytes from the current position, and returns
// 0 once the message is used up, which libcurl takes as the end of the upload.
extern "C" std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  std::size_t room = size * count;
  std::size_t left = upload->data->size() - upload->at;
  std::size_t n = left < room ? left : room;
  std::memcpy(buffer, upload->data->data() + upload->at, n);
  upload->at += n;
  return n;
}

Status SendSmtp(const MailSettings& s, const std::string& message) {
  auto fail = [](std::string why) { return Status(StatusCode::kIoError, std::move(why)); };
  const bool implicitTls = s.smtpUrl.rfind("smtps://", 0) == 0;
  if (!implicitTls && s.smtpUrl.rfind("smtp://", 0) != 0)
    return fail("Adres serwera poczty musi zaczynać się od smtp:// lub smtps://.");
  if (s.sender.empty()) return fail("Brak adresu nadawcy w ustawieniach poczty (Konfig e-mail).");
  // curl_global_init runs once per process, on the first SMTP send. A failed init is remembered,
  // so every later send fails too.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return fail("Nie można uruchomić obsługi poczty.");
  CURL* curl = curl_easy_init();
  if (!curl) return fail("Nie można uruchomić obsługi poczty.");
  curl_slist* recipients = nullptr;
  for (const std::string& a : Addresses(s.recipient))
    recipients = curl_slist_append(recipients, ("<" + a + ">").c_str());
  Upload upload{&message, 0};
  char reason[CURL_ERROR_SIZE] = "";
  std::string from = "<" + s.sender + ">";
  curl_easy_setopt(curl, CURLOPT_URL, s.smtpUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // libcurl's detailed reason lands in this buffer; when the buffer is empty, curl_easy_strerror
  // supplies the reason instead.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A break gives the transfer up at once: a message not accepted leaves the archive and marks
  // nothing, as any dropped connection does.
  curl_easy_setopt(
      curl, CURLOPT_XFERINFOFUNCTION,
      +[](void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        // A nonzero return from this callback makes libcurl abort the transfer with an error.
        return platform::BreakSignal() != 0 ? 1 : 0;
      });
  // libcurl calls the progress callback only while NOPROGRESS is off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Never a run that hangs on its mail: 20 s to connect, 5 minutes for the whole message, and
  // a connection that moves less than 1 KB a second for 30 s is given up sooner.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(kConnectSeconds, s.timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, s.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::min(kStallSeconds, s.timeoutSeconds));
  if (!implicitTls)
    curl_easy_setopt(curl, CURLOPT_USE_SSL, s.login.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL);
  if (!s.login.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, s.login.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, s.password.c_str());
  }
  CURLcode result = curl_easy_perform(curl);
  // The list and the handle are freed before the result is checked, so the success and failure
  // paths both release them.
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK)
    return fail("Serwer poczty nie przyjął wiadomości: " +
                std::string(reason[0] ? reason : curl_easy_strerror(result)) + ".");
  return Status();
}

// Writes one message as a new .eml file, named by the local time and a Unique() token, with mode
// 0600.
Status PutInOutbox(const MailSettings& s, const std::string& message) {
  std::error_code ec;
  // A failure to create the folder is not reported here; the write below then fails and reports
  // it.
  fs::create_directories(platform::Utf8Path(s.outboxDir), ec);
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string path = s.outboxDir + "/" + stamp + "-" + Unique() + ".eml";
  // Messages have names of their own: the outbox's writers share one lock, and the leftovers
  // of a killed one carry its name.
  Status written =
      WriteFileWhole(path, message, 0600, WholeFile::Mode::kExactly, s.outboxDir + "/.outbox");
  if (!written.ok())
    return written.Prefixed("Nie można zapisać wiadomości w folderze " + s.outboxDir + ": ", ".");
  return Status();
}

}  // namespace

Status SendMail(const Host& host, const MailSettings& s, const std::string& subject,
                const std::string& attachmentPath) {
  (void)host;
  // An unknown transport is refused before the message is built. An empty transport, like
  // "outbox", goes to the outbox.
  if (s.transport != "outbox" && s.transport != "smtp" && !s.transport.empty())
    return Status::Invalid("Nieznany sposób wysyłki poczty: " + s.transport + ".");
  // The message is built first, so a bad address or attachment fails before any server is
  // contacted or any file is written.
  Result<std::string> message = BuildMailMessage(s, subject, attachmentPath);
  if (!message.ok()) return message.failure();
  if (s.transport == "smtp") return SendSmtp(s, *message);
  return PutInOutbox(s, *message);
}

}  // namespace host::services

// Returns 1 when the message was sent or put in the outbox, and 0 otherwise, including when there
// is no current host. The unnamed int arguments are ignored.
extern "C" int HostSendMail(int, const char* attachment, int, const char* subject, int) {
  // The attachment's path is UTF-8 (the plug-in converts it); the subject is Mazovia.
  host::Host* host = host::Current();
  if (!host) return 0;
  std::string why;
  std::string path = attachment ? attachment : "";
  // A relative attachment path is taken inside the export folder.
  if (!path.empty() && !platform::IsAbsolutePath(path.c_str()))
    path = host::services::ExportFolder(*host) + "/" + path;
  host::services::MailSettings settings = host::services::LoadMailSettings(*host);
  // This check comes after the settings load and before any sending. When it is true, both the
  // sending and the marking of documents are given up, a delivery failure is noted, and no message
  // is shown.
  if (host->BreakLeaves("wysyłka")) {
    // Without mail nothing is marked: the next run exports these documents again.
    (void)host->BreakLeaves("zaznaczenie dokumentów");
    if (host->services) host->services->outputs().NoteDeliveryFailure();
    return 0;
  }
  // A null or empty attachment path is reported to the user like a failed send.
  if (path.empty()) {
    why = "Brak pliku do wysłania.";
  } else {
    host::Status sent = host::services::SendMail(*host, settings,
                                                 host::MazoviaToUtf8(subject ? subject : ""), path);
    if (sent.ok()) return 1;
    why = sent.message();
    // A break during a failed send also gives up the marking, and the failure is still shown
    // below.
    if (host->BreakLeaves("wysyłka")) (void)host->BreakLeaves("zaznaczenie dokumentów");
  }
  // Every failure from here on shows its reason and notes a delivery failure in the outputs.
  host::services::ShowMessageUtf8("Uwaga", "Wiadomość nie została wysłana.\n" + why, 1);
  if (host->services) host->services->outputs().NoteDeliveryFailure();
  return 0;
}
