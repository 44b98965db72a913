// Mail settings, the outbox and SMTP delivery to a local server.
#include "services/mail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "local_smtp_server.h"
#include "recording_sink.h"
#include "scripted_smtp_server.h"
#include "status_assert.h"
#include "test_host.h"

namespace {

using host::services::LoadMailSettings;
using host::services::MailSettings;
using host::services::SaveMailSettings;
using testing_support::TestHost;
namespace fs = std::filesystem;

// Parses a message with Python's own mail parser (an independent reader) and returns its
// headers and the attachment's file name; the attachment's bytes go to `payloadPath`.
std::map<std::string, std::string> ParseWithPython(const std::string& dir, const std::string& eml,
                                                   const std::string& payloadPath) {
  // The script is rewritten into the test directory on each call; it prints one "name=value" line
  // per header and attachment field.
  std::string script = dir + "/parse_mail.py";
  std::ofstream(script) << R"(import sys, email, email.policy
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=email.policy.default)
print('subject=' + str(m['subject']))
print('from=' + str(m['from']))
print('to=' + str(m['to']))
print('multipart=' + str(m.is_multipart()))
for part in m.iter_attachments():
    print('filename=' + str(part.get_filename()))
    print('type=' + part.get_content_type())
    with open(sys.argv[2], 'wb') as out:
        out.write(part.get_payload(decode=True))
)";
  std::map<std::string, std::string> fields;
  // Each path is quoted in single quotes for the shell that popen runs.
  std::string command = "/usr/bin/python3 '" + script + "' '" + eml + "' '" + payloadPath + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // When popen fails, the map is empty, with no "status" entry, so the caller's status check
  // fails.
  if (!pipe) return fields;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    auto eq = text.find('=');
    // Each line is split at its first '=', so a value that contains '=' stays whole; lines without
    // one are skipped.
    if (eq != std::string::npos) fields[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // The pclose result is 0 only when the script ran and exited with code 0.
  fields["status"] = std::to_string(::pclose(pipe));
  return fields;
}

// The error_code overload yields an empty list instead of throwing when the directory is missing,
// as the outbox may be in the failure tests.
std::vector<fs::path> FilesIn(const std::string& dir, const std::string& extension) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == extension) out.push_back(entry.path());
  return out;
}

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The attachment is 3000 bytes of i * 7 mod 256. Because 7 and 256 share no factor, each byte
    // value appears, e.g. i = 37 gives 259 mod 256 = 3, so the base64 round trip is checked on
    // every byte value.
    attachment = t.host().options.exportDir + "/VOSTRA.zip";
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
    std::ofstream(attachment, std::ios::binary) << bytes;
    attachmentBytes = bytes;
  }
  TestHost t;
  testing_support::RecordingSink sink;
  // The scope is declared after t and sink, so it is built after them and destroyed before them.
  host::MessageSinkScope messages{t.host(), &sink};
  std::string attachment, attachmentBytes;
};

TEST_F(MailTest, SettingsRoundTripWithAPrivatePasswordFile) {
  MailSettings fresh = LoadMailSettings(t.host());
  // With nothing saved, mail goes to the outbox under the config directory.
  EXPECT_EQ(fresh.transport, "outbox");
  EXPECT_EQ(fresh.outboxDir, t.host().options.configDir + "/outbox");

  MailSettings s;
  s.transport = "smtp";
  s.smtpUrl = "smtps://poczta.example.com:465";
  s.sender = "firma@example.com";
  s.recipient = "biuro@example.com";
  s.login = "firma";
  // The password holds '=', ';', '#' and a non-ASCII letter, so the round trip must keep it
  // literally.
  s.password = "tajne=hasło;#";
  s.outboxDir = "/tmp/outbox";
  ASSERT_TRUE(testing_support::IsOk(SaveMailSettings(t.host(), s)));
  MailSettings back = LoadMailSettings(t.host());
  EXPECT_EQ(back.transport, s.transport);
  EXPECT_EQ(back.smtpUrl, s.smtpUrl);
  EXPECT_EQ(back.sender, s.sender);
  EXPECT_EQ(back.recipient, s.recipient);
  EXPECT_EQ(back.login, s.login);
  EXPECT_EQ(back.password, s.password);
  EXPECT_EQ(back.outboxDir, s.outboxDir);

  // The password is kept in its own file, and the check below shows it is absent from Poczta.ini.
  std::string passwordFile = t.host().options.configDir + "/Poczta.haslo";
  struct stat st {};
  ASSERT_EQ(::stat(passwordFile.c_str(), &st), 0);
#ifndef _WIN32  // Windows keeps no permission bits of this kind
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  EXPECT_EQ(TestHost::ReadFile(t.host().options.configDir + "/Poczta.ini").find("tajne"),
            std::string::npos);

  ::chmod(passwordFile.c_str(), 0644);  // loosened by someone: the next save tightens it
  ASSERT_TRUE(testing_support::IsOk(SaveMailSettings(t.host(), s)));
  ASSERT_EQ(::stat(passwordFile.c_str(), &st), 0);
#ifndef _WIN32  // Windows keeps no permission bits of this kind
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

  // Saving an empty password removes the password file.
  s.password.clear();
  ASSERT_TRUE(testing_support::IsOk(SaveMailSettings(t.host(), s)));
  EXPECT_FALSE(fs::exists(passwordFile));
}

TEST_F(MailTest, SettingsWithLineBreaksOrUnknownTransportAreRefused) {
  MailSettings s;
  // A CR LF in the recipient would start a new header, so the save is refused with a message.
  s.recipient = "a@example.com\r\nBcc: everyone@example.com";
  host::Status refused = SaveMailSettings(t.host(), s);
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(refused.message().empty());
  s.recipient = "a@example.com";
  s.transport = "pigeon";
  EXPECT_FALSE(SaveMailSettings(t.host(), s).ok());
  // Neither refused save created the settings file.
  EXPECT_FALSE(fs::exists(t.host().options.configDir + "/Poczta.ini"));
}

TEST_F(MailTest, OutboxHoldsAProperMimeMessage) {
  MailSettings s;
  s.recipient = "biuro@example.com";
  s.sender = "firma@example.com";
  ASSERT_TRUE(testing_support::IsOk(SaveMailSettings(t.host(), s)));

  ASSERT_NE(HostSendMail(0, attachment.c_str(), 0, "Eksport danych ze Vostra Nova", 4), 0);
  // The second subject is in Mazovia bytes; Python's parser reading it back as the UTF-8 text
  // checked below shows the subject is converted when the message is built.
  ASSERT_NE(HostSendMail(0, attachment.c_str(), 0, "Eksport dokumentów z Łodzi"_mz, 4), 0);
  std::vector<fs::path> messages = FilesIn(t.host().options.configDir + "/outbox", ".eml");
  ASSERT_EQ(messages.size(), 2u);
  // Messages are sorted by file name, and subjects separately, so the checks do not depend on
  // which send produced which file.
  std::sort(messages.begin(), messages.end());
  std::vector<std::string> subjects;
  for (const fs::path& eml : messages) {
    SCOPED_TRACE(eml.string());
    std::string payload = t.dir + "/payload.bin";
    auto fields = ParseWithPython(t.dir, eml.generic_string(), payload);
    EXPECT_EQ(fields["status"], "0");
    EXPECT_EQ(fields["from"], "firma@example.com");
    EXPECT_EQ(fields["to"], "biuro@example.com");
    EXPECT_EQ(fields["multipart"], "True");
    EXPECT_EQ(fields["filename"], "VOSTRA.zip");
    EXPECT_EQ(fields["type"], "application/zip");
    EXPECT_EQ(TestHost::ReadFile(payload), attachmentBytes);
    subjects.push_back(fields["subject"]);
    std::string raw = TestHost::ReadFile(eml.string());
    // A message with CR LF line ends contains no "\n\n", since its headers and body are separated
    // by CR LF CR LF.
    EXPECT_EQ(raw.find("\n\n"), std::string::npos) << "every line ends with CR LF";
  }
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Eksport danych ze Vostra Nova",
                                                "Eksport dokumentów z Łodzi"}));
  // Successful sends report nothing to the user.
  EXPECT_TRUE(sink.all.empty());
}

TEST_F(MailTest, NotSentIsToldAndAnsweredZero) {
  struct Case {
    const char* name;
    MailSettings settings;
    std::string attachment;
  };
  MailSettings noRecipient;
  MailSettings smtpWithoutUrl;
  smtpWithoutUrl.transport = "smtp";
  smtpWithoutUrl.recipient = "a@example.com";
  smtpWithoutUrl.sender = "b@example.com";
  // The address uses the http scheme, which the SMTP transport rejects.
  smtpWithoutUrl.smtpUrl = "http://example.com";
  MailSettings fine;
  fine.recipient = "a@example.com";
  const Case cases[] = {
      {"no recipient", noRecipient, attachment},
      {"not an SMTP address", smtpWithoutUrl, attachment},
      {"attachment missing", fine, t.host().options.exportDir + "/none.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing_support::IsOk(SaveMailSettings(t.host(), c.settings)));
    // The sink is cleared so that each case is checked for its own single message.
    sink.all.clear();
    EXPECT_EQ(HostSendMail(0, c.attachment.c_str(), 0, "Eksport", 4), 0);
    ASSERT_EQ(sink.all.size(), 1u);
    EXPECT_NE(sink.Lines()[0].find("nie została wysłana"), std::string::npos);
  }
  // No failed case leaves a message in the outbox.
  EXPECT_TRUE(FilesIn(t.host().options.configDir + "/outbox", ".eml").empty());
}

// A local SMTP server (Debian's aiosmtpd) that saves each message into a folder.
TEST_F(MailTest, SmtpServerReceivesTheMessage) {
  testing_support::LocalSmtpServer server(t.dir);
  ASSERT_TRUE(server.error().empty())
      << "the local SMTP server could not be started: " << server.error();
  MailSettings s;
  s.transport = "smtp";
  s.smtpUrl = "smtp://127.0.0.1:" + std::to_string(server.port());
  s.sender = "firma@example.com";
  // The "; "-separated recipients become two envelope recipients and a comma-separated To header,
  // checked below.
  s.recipient = "biuro@example.com; ksiegowa@example.com";
  ASSERT_TRUE(testing_support::IsOk(SaveMailSettings(t.host(), s)));

  ASSERT_NE(HostSendMail(0, attachment.c_str(), 0, "Eksport danych ze Vostra Nova", 4), 0)
      << (sink.all.empty() ? "" : sink.Lines()[0]);
  std::string eml = server.received() + "/message0.eml";
  // The server saves the message on its own, so the test polls for up to 100 * 50 ms = 5 s.
  for (int i = 0; i < 100 && !fs::exists(eml); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(eml)) << "the server saved no message";
  EXPECT_EQ(TestHost::ReadFile(server.received() + "/envelope0.txt"),
            "firma@example.com\nbiuro@example.com\nksiegowa@example.com\n");
  std::string payload = t.dir + "/payload.bin";
  auto fields = ParseWithPython(t.dir, eml, payload);
  EXPECT_EQ(fields["subject"], "Eksport danych ze Vostra Nova");
  EXPECT_EQ(fields["to"], "biuro@example.com, ksiegowa@example.com");
  EXPECT_EQ(fields["filename"], "VOSTRA.zip");
  EXPECT_EQ(TestHost::ReadFile(payload), attachmentBytes);
  // With SMTP chosen, no copy is left in the outbox.
  EXPECT_TRUE(FilesIn(t.host().options.configDir + "/outbox", ".eml").empty());
}

TEST_F(MailTest, SmtpServerThatIsNotThereIsReported) {
  MailSettings s;
  s.transport = "smtp";
  s.smtpUrl = "smtp://127.0.0.1:1";  // nothing listens on port 1
  s.sender = "firma@example.com";
  s.recipient = "biuro@example.com";
  ASSERT_TRUE(testing_support::IsOk(SaveMailSettings(t.host(), s)));
  EXPECT_EQ(HostSendMail(0, attachment.c_str(), 0, "Eksport", 4), 0);
  ASSERT_EQ(sink.all.size(), 1u);
  // The single message names the mail server whose connection failed.
  EXPECT_NE(sink.Lines()[0].find("Serwer poczty"), std::string::npos) << sink.Lines()[0];
}

}  // namespace

namespace {

// A server that takes the message and then drops the connection has the message: it is never
// reported as not sent. One that drops it in the middle, or never answers, has not, and the
// sender gives up within its time limit.
TEST_F(MailTest, SmtpOutcomeFollowsWhatTheServerAnswered) {
  using testing_support::ScriptedSmtpServer;
  struct Case {
    const char* name;
    ScriptedSmtpServer::Script script;
    bool sent;
  };
  const Case cases[] = {
      {"accepted, then the connection drops", ScriptedSmtpServer::Script::kAcceptThenDrop, true},
      {"the connection drops during the message", ScriptedSmtpServer::Script::kDropInData, false},
      {"the server never answers", ScriptedSmtpServer::Script::kSilent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSmtpServer server(c.script);
    ASSERT_NE(server.port(), 0);
    MailSettings s;
    s.transport = "smtp";
    s.smtpUrl = "smtp://127.0.0.1:" + std::to_string(server.port());
    s.sender = "firma@example.com";
    s.recipient = "biuro@example.com";
    // A 2-second limit keeps the silent-server case short; the 10-second check below shows the
    // sender does not wait indefinitely.
    s.timeoutSeconds = 2;
    const auto started = std::chrono::steady_clock::now();
    // SendMail is called directly, so the outcome arrives as a Status with a message instead of
    // through the sink.
    const host::Status sent = host::services::SendMail(t.host(), s, "Eksport", attachment);
    const std::string error = sent.message();
    EXPECT_EQ(sent.ok(), c.sent) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    if (c.sent) {
      // For a message counted as sent, the server must have seen the end of its data.
      EXPECT_TRUE(server.messageEnded());
    } else {
      EXPECT_NE(error.find("Serwer poczty nie przyjął wiadomości"), std::string::npos) << error;
    }
  }
}

}  // namespace
