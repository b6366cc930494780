// The program under WebKitWebDriver on the test program's own virtual X server: with
// --automation a session drives the program's own window; without it the session is
// refused. The driver listens on a loopback port and starts the program itself. Run by
// in_private_netns.sh, so that the page's search for Cores reaches no real network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"
#include "shell/window_driver.h"

namespace app {
namespace {

class VirtualDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("OSTREL_PRIVATE_NETWORK")) return;
    ASSERT_TRUE(x_.start()) << "Xvfb did not start";
  }
  void TearDown() override { x_.stop(); }

 private:
  VirtualX x_;
};

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

#define NEEDS_PRIVATE_NETWORK()                                                   \
  if (!OSTREL_AUTOMATION) GTEST_SKIP() << "this build leaves --automation out";    \
  if (!std::getenv("OSTREL_PRIVATE_NETWORK"))                                   \
  GTEST_SKIP() << "needs a private network namespace (in_private_netns.sh)"

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct HttpReply {
  int status = 0;  // 0: no answer
  protocol::Json body;
};

// One request on a fresh loopback connection, waiting at most `seconds` for the answer.
HttpReply http(int port, const char* method, const std::string& path, const std::string& body = "",
               int seconds = 60) {
  HttpReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  std::string request = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port) + "\r\nConnection: close\r\n";
  if (!body.empty())
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return reply;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  size_t head_end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return reply;
  reply.status = std::atoi(text.c_str() + 9);
  if (protocol::Result<protocol::Json> json = protocol::parse_json(text.substr(head_end + 4)))
    reply.body = *json;
  return reply;
}

int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// WebKitWebDriver in a process group of its own, so that ending the group also ends
// any program it started. Its output, and the program's, goes to `log_path`.
class Driver {
 public:
  bool start() {
    port_ = free_loopback_port();
    log_path_ = (std::filesystem::temp_directory_path() / ("ostrel-webdriver-" +
                                                           std::to_string(::getpid()) + ".log"))
                    .string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      FILE* log = std::fopen(log_path_.c_str(), "w");
      if (log) {
        ::dup2(fileno(log), 1);
        ::dup2(fileno(log), 2);
      }
      ::setenv("NO_COLOR", "1", 1);
      std::string port = "--port=" + std::to_string(port_);
      ::execlp("WebKitWebDriver", "WebKitWebDriver", "--host=127.0.0.1", port.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0 || port_ == 0) return false;
    ::setpgid(pid_, pid_);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      HttpReply status = http(port_, "GET", "/status", "", 5);
      if (status.status == 200) return true;
      int wstatus = 0;
      if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        pid_ = -1;  // ended: not installed, or it could not listen
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  ~Driver() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!log_path_.empty()) std::filesystem::remove(log_path_, ec);
  }

  // Asks for a session on the program started with `args`.
  HttpReply new_session(const protocol::JsonArray& args) {
    protocol::JsonWriter w;
    w.begin_object().key("capabilities").begin_object().key("alwaysMatch").begin_object();
    w.key("webkitgtk:browserOptions").begin_object().key("binary").string(OSTREL_EXECUTABLE);
    w.key("args").value(protocol::Json(args)).end_object();
    w.end_object().end_object().end_object();
    return http(port_, "POST", "/session", w.text());
  }

  HttpReply request(const char* method, const std::string& path, const std::string& body = "") {
    return http(port_, method, path, body);
  }

  std::string log() const { return read_text(log_path_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_path_;
};

// The text at `path` in `json`, or "<none>".
std::string text_at(const protocol::Json& json, std::initializer_list<const char*> path) {
  const protocol::Json* at = &json;
  for (const char* key : path)
    if (!(at = at->find(key))) return "<none>";
  return at->string() ? *at->string() : "<none>";
}

TEST(WebDriver, DrivesTheProgramsOwnWindowWithTheFlag) {
  NEEDS_PRIVATE_NETWORK();
  Driver driver;
  ASSERT_TRUE(driver.start()) << "WebKitWebDriver (Debian package webkit2gtk-driver) did not start";

  HttpReply session = driver.new_session({protocol::Json("--automation")});
  ASSERT_EQ(session.status, 200) << protocol::to_json_text(session.body) << driver.log();
  const std::string id = text_at(session.body, {"value", "sessionId"});
  ASSERT_NE(id, "<none>");
  EXPECT_EQ(text_at(session.body, {"value", "capabilities", "browserName"}), "Ostrel");
  EXPECT_EQ(text_at(session.body, {"value", "capabilities", "browserVersion"}), "0.1.2");
  const std::string base = "/session/" + id;

  HttpReply url = driver.request("GET", base + "/url");
  EXPECT_EQ(text_at(url.body, {"value"}), "ostrel://localhost/index.html");
  HttpReply title = driver.request("GET", base + "/title");
  EXPECT_EQ(text_at(title.body, {"value"}), "ZELK");

  protocol::JsonWriter script;
  script.begin_object().key("script").string(
      "const done = arguments[arguments.length - 1];"
      "window.__OSTREL__.core.invoke('app_info').then(v => done({ ok: v }), e => done({ err: e }));");
  script.key("args").begin_array().end_array().end_object();
  HttpReply info = driver.request("POST", base + "/execute/async", script.text());
  ASSERT_EQ(info.status, 200) << protocol::to_json_text(info.body);
  const protocol::Json* value = info.body.find("value");
  const protocol::Json* ok = value ? value->find("ok") : nullptr;
  ASSERT_TRUE(ok) << protocol::to_json_text(info.body);
  EXPECT_EQ(*ok->find("version")->string(), "0.1.2");
  EXPECT_TRUE(ok->find("core")->is_null());
  EXPECT_EQ(ok->find("device_fingerprint")->string()->size(), 19u);

  // The session ends with the window, and the program with it.
  EXPECT_EQ(driver.request("DELETE", base).status, 200);
  EXPECT_NE(driver.log().find("automation allowed"), std::string::npos) << driver.log();
}

TEST(WebDriver, WithoutTheFlagTheSessionIsRefused) {
  NEEDS_PRIVATE_NETWORK();
  // On a loaded machine the driver now and then never hears from the program it
  // started (no answer, an empty log, before the program could refuse anything);
  // such a try is made once more with a fresh driver. A refusal is checked whole.
  for (int attempt = 1;; ++attempt) {
    Driver driver;
    ASSERT_TRUE(driver.start()) << "WebKitWebDriver (Debian package webkit2gtk-driver) did not start";
    HttpReply session = driver.new_session({});
    if (session.status == 0 && driver.log().empty() && attempt < 2) {
      std::fprintf(stderr, "the driver gave no answer and logged nothing; trying again\n");
      continue;
    }
    EXPECT_EQ(session.status, 500) << protocol::to_json_text(session.body) << driver.log();
    EXPECT_EQ(text_at(session.body, {"value", "error"}), "session not created")
        << protocol::to_json_text(session.body);
    EXPECT_EQ(text_at(session.body, {"value", "sessionId"}), "<none>");
    EXPECT_NE(driver.log().find("automation session refused: the program was started without "
                                "--automation"),
              std::string::npos)
        << driver.log();
    break;
  }
}

}  // namespace
}  // namespace app
