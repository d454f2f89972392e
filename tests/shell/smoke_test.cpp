// End-to-end smoke test of the real program: WebKitWebDriver starts it in automation mode on a
// temporary data directory, and the page's own interface is exercised through WebDriver.
// Run by run_smoke.sh under dbus-run-session and xvfb-run; only 127.0.0.1 is contacted.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_limit.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string g_program;
std::string g_driver;

// Asks `done` every `step` until it answers true, or until kHangLimit has passed: a wait ends
// as soon as what it waits for has happened, however long a busy machine takes for it. Answers
// done's last answer.
template <class Done>
bool poll_until(Done done, std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + zelt::test::kHangLimit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

struct HttpReply {
  long status = 0;
  std::string body;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One WebDriver request on the loopback interface.
HttpReply http(const std::string& method, const std::string& url, const std::string& body = {}) {
  HttpReply reply;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  if (method != "GET") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  if (curl_easy_perform(curl.get()) == CURLE_OK)
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  return reply;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class ShellSmoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = std::make_unique<zelt::test::TempDir>();
    port_ = free_port();
    base_ = "http://127.0.0.1:" + std::to_string(port_);

    // The program inherits the driver's environment: its data directory and home are private.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("HOME=") ||
          entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_CACHE_HOME="))
        continue;
      env_strings.push_back(entry);
    }
    env_strings.push_back("XDG_DATA_HOME=" + (data_->path() / "data").string());
    env_strings.push_back("XDG_CONFIG_HOME=" + (data_->path() / "config").string());
    env_strings.push_back("XDG_CACHE_HOME=" + (data_->path() / "cache").string());
    env_strings.push_back("HOME=" + data_->path().string());
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string port_arg = "--port=" + std::to_string(port_);
    std::string host_arg = "--host=127.0.0.1";
    char* argv[] = {g_driver.data(), port_arg.data(), host_arg.data(), nullptr};
    // The driver's and the program's standard error go to a file the tests can read.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = stderr_log().string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_EQ(posix_spawn(&driver_pid_, g_driver.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const bool ready = poll_until([] { return http("GET", base_ + "/status").status == 200; },
                                  std::chrono::milliseconds(100));
    ASSERT_TRUE(ready) << "WebKitWebDriver did not come up";

    start_session();
  }

  // Has the driver start the program and take its window.
  static void start_session() {
    json caps = {{"capabilities",
                  {{"alwaysMatch",
                    {{"browserName", "zelt-marovin"},
                     {"webkitgtk:browserOptions",
                      {{"binary", g_program}, {"args", json::array({"--automation"})}}}}}}}};
    auto reply = http("POST", base_ + "/session", caps.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    session_ = json::parse(reply.body)["value"]["sessionId"].get<std::string>();
    json timeouts = {{"script", std::chrono::milliseconds(zelt::test::kHangLimit).count()}};
    http("POST", base_ + "/session/" + session_ + "/timeouts", timeouts.dump());
  }

  // Closes the window, which ends the program.
  static void end_session() {
    if (!session_.empty()) http("DELETE", base_ + "/session/" + session_);
    session_.clear();
  }

  static void TearDownTestSuite() {
    end_session();
    if (driver_pid_ > 0) {
      kill(driver_pid_, SIGTERM);
      waitpid(driver_pid_, nullptr, 0);
    }
    data_.reset();
  }

  static HttpReply post_async(const std::string& body) {
    json request = {{"script", "const done = arguments[arguments.length - 1];\n" + body},
                    {"args", json::array()}};
    return http("POST", base_ + "/session/" + session_ + "/execute/async", request.dump());
  }

  // Runs an asynchronous script in the page; it answers by calling done(value).
  static json run_async(const std::string& body) {
    auto reply = post_async(body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto parsed = json::parse(reply.body, nullptr, false);
    return parsed.is_object() ? parsed["value"] : json();
  }

  // Polls until the script answers done(true). A script that meets the unload of its document
  // answers an error: that counts as not yet.
  static bool page_comes_to(const std::string& body) {
    return poll_until(
        [&] {
          auto reply = post_async(body);
          const auto parsed = json::parse(reply.body, nullptr, false);
          return reply.status == 200 && parsed.is_object() && parsed["value"] == true;
        },
        std::chrono::milliseconds(100));
  }

  // The page's interface exists once the start page has loaded (looked for every 0.1 s, up to
  // kHangLimit).
  static json with_interface(const std::string& body) {
    const std::string tries =
        std::to_string(std::chrono::milliseconds(zelt::test::kHangLimit).count() / 100);
    const std::string wait =
        "const wait = (n) => (window.zelt && document.readyState === 'complete') ? go()\n"
        "  : n > 0 ? setTimeout(() => wait(n - 1), 100) : done({error: 'no interface'});\n";
    return run_async("const go = () => {\n" + body + "\n};\n" + wait + "wait(" + tries + ");");
  }

  // Each test starts on a fresh start page in a window of the default size, whatever the tests
  // before it left behind.
  void SetUp() override {
    auto moved =
        http("POST", base_ + "/session/" + session_ + "/url", json({{"url", kStartPage}}).dump());
    ASSERT_EQ(moved.status, 200) << moved.body;
    // With a bundle installed for the service in the settings, the start page's boot moves on
    // into it: a script run before that move would meet the unload.
    ASSERT_TRUE(page_comes_to(
        "if (!window.zelt || document.readyState !== 'complete') done(false);\n"
        "else zelt.invoke('get_boot_info').then((b) =>\n"
        "  done(!b.webuiBase || location.href.startsWith(b.webuiBase + '/')), () => done(false));"))
        << "the page did not settle after the start page";
    ASSERT_NO_FATAL_FAILURE(resize_and_wait(kWidth, kHeight));
  }

  // The window's inner size as the shell reports it to the page.
  static json window_size() {
    return with_interface(
        "zelt.window.info().then((w) => done(w.innerSize), (e) => done({err: e}));");
  }

  // Asks WebDriver for a size and polls until the window reports it.
  static void resize_and_wait(int width, int height) {
    const json size = {{"width", width}, {"height", height}};
    http("POST", base_ + "/session/" + session_ + "/window/rect", size.dump());
    json now;
    if (poll_until([&] { return (now = window_size()) == size; }, std::chrono::milliseconds(50)))
      return;
    FAIL() << "the window stayed at " << now.dump() << ", not " << size.dump();
  }

  static constexpr int kWidth = 1180;
  static constexpr int kHeight = 780;
  static constexpr const char* kStartPage = "zelt-app://localhost/index.html";

  static fs::path data_dir() { return data_->path() / "data" / "org.zeltmarovin.ZeltMarovin"; }
  static fs::path stderr_log() { return data_->path() / "stderr.log"; }

  static inline std::unique_ptr<zelt::test::TempDir> data_;
  static inline int port_ = 0;
  static inline std::string base_;
  static inline std::string session_;
  static inline pid_t driver_pid_ = -1;
};

// Lets helpers outside the tests reach the page.
struct ShellSmokeAccess : ShellSmoke {
  using ShellSmoke::with_interface;
};

// Page script: until(check) settles true once check(refusals) holds for the shell's record of
// refusals ({kind, uri}, in order), false if it does not within the bound; refused(test, count)
// waits for count records that pass test.
constexpr const char* kRefused = R"JS(
const until = (check) => new Promise((resolve) => {
  const look = (n) => zelt.testRefusals().then((rs) => {
    if (check(rs)) resolve(true);
    else if (n === 0) resolve(false);
    else setTimeout(() => look(n - 1), 50);
  }, () => resolve(false));
  look(200);
});
const refused = (test, count = 1) => until((rs) => rs.filter(test).length >= count);
)JS";

TEST_F(ShellSmoke, BootInfoAnswersTheProgramVersion) {
  auto v = with_interface(
      "zelt.invoke('get_boot_info').then((r) => done({ok: r}), (e) => done({err: e}));");
  ASSERT_TRUE(v.contains("ok")) << v.dump();
  EXPECT_EQ(v["ok"]["appVersion"], "0.5.0");
  // The page boots with it too and, with nobody signed in, ends on the sign-in screen.
  auto shown = with_interface(
      "const read = (n) => { const s = document.getElementById('auth');\n"
      "  const up = s && !s.classList.contains('hidden');\n"
      "  if (up || n === 0) done(up); else setTimeout(() => read(n - 1), 100); };\n"
      "read(100);");
  EXPECT_EQ(shown, true) << shown.dump();
}

TEST_F(ShellSmoke, UnknownCommandRejectsWithAString) {
  auto v = with_interface(R"JS(
const outcome = (name) => zelt.invoke(name).then((r) => ({ok: r}), (e) => ({type: typeof e, text: e}));
Promise.all(['Get_boot_info', 'get_boot_info ', 'get_boot_info\u0000x'].map(outcome)).then(done);
)JS");
  ASSERT_TRUE(v.is_array()) << v.dump();
  for (const auto& r : v) EXPECT_EQ(r.value("type", ""), "string") << v.dump();
  EXPECT_NE(v[0]["text"].get<std::string>().find("Get_boot_info"), std::string::npos);
}

TEST_F(ShellSmoke, EventFromAWorkerThreadReachesThePage) {
  auto v = with_interface(
      "zelt.listen('smoke-event', (e) => done(e)).then(() =>\n"
      "  zelt.testEmit('smoke-event', {n: 7, text: \"quote \\\" </script> \\u2028\"}));");
  ASSERT_TRUE(v.is_object()) << v.dump();
  EXPECT_EQ(v["event"], "smoke-event");
  EXPECT_EQ(v["payload"]["n"], 7);
  EXPECT_EQ(v["payload"]["text"], "quote \" </script> \u2028");
}

TEST_F(ShellSmoke, ADeeplyNestedTestEventIsRefused) {
  // Written as text: the page's own JSON writer would give up on such a value first.
  auto v = with_interface(R"JS(
const depth = 200000;
const args = '{"event":"deep","payload":' + '['.repeat(depth) + ']'.repeat(depth) + '}';
const on = (e) => {
  const r = JSON.parse(e.detail);
  if (r.id !== 'deep') return;
  document.removeEventListener('zelt-bridge-reply', on);
  zelt.invoke('get_boot_info').then((b) => done({error: r.error, alive: b.appVersion}));
};
document.addEventListener('zelt-bridge-reply', on);
document.dispatchEvent(new CustomEvent('zelt-bridge-call',
  {detail: JSON.stringify({id: 'deep', channel: 'shell', name: 'test_emit', args})}));
)JS");
  EXPECT_EQ(v, json({{"error", "test_emit: malformed arguments"}, {"alive", "0.5.0"}}));
}

TEST_F(ShellSmoke, NavigationToAnotherOriginIsRefused) {
  // A page on the loopback interface that the view could load if it were let go.
  httplib::Server elsewhere;
  std::atomic<int> requests{0};
  elsewhere.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("<html><body>elsewhere</body></html>", "text/html");
  });
  const int port = elsewhere.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread server([&] { elsewhere.listen_after_bind(); });
  const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/elsewhere";
  // Prove the server answers, so a refused navigation is the view's doing.
  auto direct = http("GET", target);
  ASSERT_EQ(direct.status, 200);
  requests = 0;

  // Each attempt waits until it is decided: the shell's record of its refusal or the page
  // policy's report of it. The link opens no window without a user's click, and asks nothing: a
  // navigation made after it is refused only once anything the link asked was decided.
  auto v = with_interface(std::string(kRefused) + "const target = " + json(target).dump() + R"JS(;
const blocked = [];
document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.blockedURI));
const origin = new URL(target).origin;
const after = target + '?after-link';
const outcome = {};
window.smokeMarker = 42;
location.href = target;
refused((r) => r.kind === 'navigation' && r.uri === target).then((page) => {
  outcome.page = page;
  const a = document.createElement('a');
  a.href = target;
  a.target = '_blank';
  document.body.appendChild(a);
  a.click();
  location.href = after;
  return refused((r) => r.kind === 'navigation' && r.uri === after);
}).then((link) => {
  outcome.link = link;
  const frame = document.createElement('iframe');
  frame.src = target;
  document.body.appendChild(frame);
  // Either refused by the view or reported blocked by the page policy.
  return until((rs) => blocked.some((u) => u.startsWith(origin)) ||
                      rs.filter((r) => r.uri === target).length >= 2);
}).then((frame) => {
  outcome.frame = frame;
  done(Object.assign(outcome, {href: location.href, marker: window.smokeMarker,
                               opened: window.open(target) === null}));
});
)JS");
  elsewhere.stop();
  server.join();
  ASSERT_TRUE(v.is_object()) << v.dump();
  EXPECT_EQ(v["marker"], 42);
  EXPECT_EQ(v["page"], true) << v.dump();
  EXPECT_EQ(v["link"], true) << v.dump();
  EXPECT_EQ(v["frame"], true) << v.dump();
  EXPECT_TRUE(v["href"].get<std::string>().starts_with("zelt-app://localhost/")) << v.dump();
  EXPECT_EQ(v["opened"], true);
  EXPECT_EQ(requests.load(), 0);
  auto url = http("GET", base_ + "/session/" + session_ + "/url");
  EXPECT_NE(url.body.find("zelt-app://localhost/"), std::string::npos) << url.body;
}

TEST_F(ShellSmoke, LinkOpenerTakesOnlyMailTelephoneAndWebLinks) {
  // In automation mode an allowed link is only reported, never handed to a browser.
  auto v = with_interface(R"JS(
const tryOpen = (u) => zelt.openUrl(u).then(() => 'opened', (e) => typeof e);
Promise.all(['https://example.com/', 'mailto:a@example.com', 'tel:+100',
             'ftp://example.com/', 'file:///etc/hostname', 'javascript:alert(1)'].map(tryOpen))
  .then(done);
)JS");
  EXPECT_EQ(v, json::array({"opened", "opened", "opened", "string", "string", "string"}));
}

TEST_F(ShellSmoke, ThePageMayQueryItsWindowButNotChangeIt) {
  auto v = with_interface(R"JS(
const raw = (name) => new Promise((resolve) => {
  const id = 'raw-' + name;
  const on = (e) => {
    const r = JSON.parse(e.detail);
    if (r.id !== id) return;
    document.removeEventListener('zelt-bridge-reply', on);
    resolve(typeof r.error === 'string' ? 'refused' : 'done');
  };
  document.addEventListener('zelt-bridge-reply', on);
  document.dispatchEvent(new CustomEvent('zelt-bridge-call',
    {detail: JSON.stringify({id, channel: 'shell', name, args: '{}'})}));
});
Promise.all([zelt.window.info(), raw('window_close'), raw('window_set_title')]).then(done);
)JS");
  ASSERT_TRUE(v.is_array()) << v.dump();
  EXPECT_EQ(v[0]["label"], "main");
  EXPECT_EQ(v[0]["title"], "Зельт-маровин");
  EXPECT_EQ(v[0]["innerSize"], json({{"width", 1180}, {"height", 780}}));
  EXPECT_EQ(v[1], "refused");
  EXPECT_EQ(v[2], "refused");
}

TEST_F(ShellSmoke, TheMessageHandlersAreOutOfThePagesReach) {
  auto v = with_interface(
      "done({handlers: typeof (window.webkit && window.webkit.messageHandlers &&\n"
      "  window.webkit.messageHandlers.invoke), zelt: typeof window.zelt});");
  EXPECT_EQ(v, json({{"handlers", "undefined"}, {"zelt", "object"}}));
}

TEST_F(ShellSmoke, FramesGetNoReplyAndChangeNothing) {
  auto settings =
      with_interface("zelt.invoke('get_settings').then((s) => done(s), (e) => done({err: e}));");
  ASSERT_TRUE(settings.contains("serverUrl")) << settings.dump();
  const auto before = zelt::test::TempDir::read_file(data_dir() / "settings.json");
  json changed = settings;
  changed["serverUrl"] = "http://127.0.0.1:9/elsewhere";
  const std::string call_args = json({{"settings", changed}}).dump();

  // One sandboxed frame (an opaque origin, as a hostile document would get) and one same-page
  // srcdoc frame; each tries the handlers and the relay's events in its own document.
  auto made = with_interface(R"JS(
const a = document.createElement('iframe');
a.setAttribute('sandbox', 'allow-scripts');
a.srcdoc = '<p>sandboxed</p>';
const b = document.createElement('iframe');
b.srcdoc = '<p>same page</p>';
let loaded = 0;
for (const f of [a, b]) {
  f.onload = () => { if (++loaded === 2) done(window.frames.length - 2); };
  document.body.appendChild(f);
}
)JS");
  // Frames left by earlier tests come first.
  ASSERT_TRUE(made.is_number_integer()) << made.dump();
  const int first = made.get<int>();
  const std::string attempt = R"JS(
const done = arguments[arguments.length - 1];
const args = arguments[0];
const outcome = {zelt: typeof window.zelt, posted: 'no handler', replies: 0};
document.addEventListener('zelt-bridge-reply', () => { outcome.replies++; });
const h = window.webkit && window.webkit.messageHandlers;
if (h && h.invoke) {
  try {
    h.invoke.postMessage({name: 'set_settings', args}).then(
      () => { outcome.posted = 'answered'; }, () => { outcome.posted = 'refused'; });
  } catch (e) { outcome.posted = 'threw'; }
}
document.dispatchEvent(new CustomEvent('zelt-bridge-call',
  {detail: JSON.stringify({id: 1, channel: 'invoke', name: 'set_settings', args})}));
window.smokeOutcome = outcome;
done(true);
)JS";
  const std::string read_outcome = "arguments[arguments.length - 1](window.smokeOutcome);";
  const auto in_frame = [&](int frame, const std::string& script, const json& args) {
    auto switched =
        http("POST", base_ + "/session/" + session_ + "/frame", json({{"id", frame}}).dump());
    EXPECT_EQ(switched.status, 200) << switched.body;
    json request = {{"script", script}, {"args", args}};
    auto reply = http("POST", base_ + "/session/" + session_ + "/execute/async", request.dump());
    http("POST", base_ + "/session/" + session_ + "/frame", json({{"id", nullptr}}).dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    const auto parsed = json::parse(reply.body, nullptr, false);
    return parsed.is_object() ? parsed["value"] : json();
  };
  for (int frame = first; frame < first + 2; ++frame)
    ASSERT_EQ(in_frame(frame, attempt, json::array({call_args})), true) << "frame " << frame;
  // The page's own call, made after the frames', is answered after any answer to theirs.
  auto after = with_interface(
      "zelt.invoke('get_settings').then((s) => done(s.serverUrl), (e) => done({err: e}));");
  EXPECT_EQ(after, settings["serverUrl"]);
  for (int frame = first; frame < first + 2; ++frame)
    EXPECT_EQ(in_frame(frame, read_outcome, json::array()),
              json({{"zelt", "undefined"}, {"posted", "no handler"}, {"replies", 0}}))
        << "frame " << frame;
  EXPECT_EQ(zelt::test::TempDir::read_file(data_dir() / "settings.json"), before);
  with_interface("document.querySelectorAll('iframe').forEach((f) => f.remove()); done(true);");
}

TEST_F(ShellSmoke, DocumentsAndAudioAreDataNeverPages) {
  const std::string page = "<html><body><script>document.title = 'ran'</script></body></html>";
  data_->write("data/org.zeltmarovin.ZeltMarovin/docs/0/x.html", page);
  data_->write("data/org.zeltmarovin.ZeltMarovin/audio/x.svg", "<svg></svg>");
  auto v = with_interface(std::string(kRefused) + R"JS(
const fetched = (p) => fetch('zelt-marovin://localhost/' + p).then(
  (r) => ({status: r.status, type: r.headers.get('content-type')}), (e) => ({err: String(e)}));
const go = (uri) => {
  location.href = uri;
  return refused((r) => r.kind === 'navigation' && r.uri === uri);
};
Promise.all([fetched('doc/x.html'), fetched('audio/x.svg')]).then((types) =>
  go('zelt-marovin://localhost/doc/x.html').then((doc) =>
    go('zelt-marovin://localhost/audio/x.svg').then((audio) =>
      done({types, refused: [doc, audio], href: location.href}))));
)JS");
  ASSERT_TRUE(v.is_object()) << v.dump();
  for (const auto& t : v["types"]) {
    EXPECT_EQ(t.value("status", 0), 200) << v.dump();
    EXPECT_EQ(t.value("type", ""), "text/plain; charset=utf-8") << v.dump();
  }
  EXPECT_EQ(v["refused"], json::array({true, true})) << v.dump();
  EXPECT_TRUE(v["href"].get<std::string>().starts_with("zelt-app://localhost/")) << v.dump();
}

TEST_F(ShellSmoke, ThePagePolicyKeepsOutsideHostsOut) {
  httplib::Server elsewhere;
  std::atomic<int> requests{0};
  elsewhere.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content("leaked", "text/plain");
  });
  const int port = elsewhere.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread server([&] { elsewhere.listen_after_bind(); });
  const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto v = with_interface("const target = " + json(target).dump() + R"JS(;
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
// The violation's report is queued as a task of its own: poll for it, bounded.
const report = (outcome, n) => (violations.length > 0 || n === 0) ? done({outcome, violations})
  : setTimeout(() => report(outcome, n - 1), 50);
fetch(target).then(() => 'fetched', () => 'blocked').then((outcome) => report(outcome, 200));
)JS");
  elsewhere.stop();
  server.join();
  ASSERT_TRUE(v.is_object()) << v.dump();
  EXPECT_EQ(v["outcome"], "blocked");
  ASSERT_FALSE(v["violations"].empty()) << v.dump();
  EXPECT_TRUE(v["violations"][0].get<std::string>().starts_with("connect-src")) << v.dump();
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(ShellSmoke, ADownloadLinkSavesNothing) {
  // Waits for the shell's record of the refused link (as a navigation or a download).
  auto v = with_interface(std::string(kRefused) + R"JS(
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['saved'], {type: 'application/octet-stream'}));
a.download = 'smoke-download.txt';
document.body.appendChild(a);
a.click();
refused((r) => r.uri === a.href).then((seen) => zelt.testRefusals().then((rs) => {
  a.remove();
  done({seen, kinds: rs.filter((r) => r.uri === a.href).map((r) => r.kind), href: location.href});
}));
)JS");
  ASSERT_TRUE(v.is_object()) << v.dump();
  EXPECT_EQ(v["seen"], true) << v.dump();
  EXPECT_TRUE(v["href"].get<std::string>().starts_with("zelt-app://localhost/")) << v.dump();
  for (const auto& entry : fs::recursive_directory_iterator(data_->path()))
    EXPECT_EQ(entry.path().filename().string().find("smoke-download"), std::string::npos)
        << entry.path();
}

// A download that does not pass the navigation policy (the view's own, or one a link to a program
// page would start) is cancelled by the download guard: here one from the loopback interface,
// which would otherwise be saved into the home folder at once.
TEST_F(ShellSmoke, ADownloadStartedDirectlyIsCancelledAndSavesNothing) {
  httplib::Server files;
  files.Get("/smoke-download.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"smoke-download.txt\"");
    res.set_content("saved", "application/octet-stream");
  });
  const int port = files.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread server([&] { files.listen_after_bind(); });
  const std::string uri = "http://127.0.0.1:" + std::to_string(port) + "/smoke-download.txt";
  auto v = with_interface(std::string(kRefused) + "const uri = " + json(uri).dump() + R"JS(;
zelt.testDownload(uri).then(
  () => refused((r) => r.kind === 'download' && r.uri === uri).then(done),
  (e) => done({err: e}));
)JS");
  EXPECT_EQ(v, true) << v.dump();
  // A download that went on would be written within moments of its start: look for a while.
  // The web view's own folders change meanwhile, so the walk passes over what it cannot read.
  const auto saved = [] {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(data_->path(), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().filename().string().find("smoke-download") != std::string::npos)
        found.push_back(it->path().string());
    }
    return found;
  };
  std::vector<std::string> found;
  for (int i = 0; i < 40 && found.empty(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    found = saved();
  }
  EXPECT_EQ(found, std::vector<std::string>{});
  files.stop();
  server.join();
}

TEST_F(ShellSmoke, CachedAudioIsServedByByteRange) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const std::string key = "0123456789abcdef0123456789abcdef01234567";
  data_->write("data/org.zeltmarovin.ZeltMarovin/audio/" + key + ".ogg", bytes);
  data_->write("data/org.zeltmarovin.ZeltMarovin/outside.ogg", bytes);
  fs::create_symlink(data_dir() / "outside.ogg", data_dir() / "audio" / "out.ogg");
  auto v = with_interface("const key = " + json(key).dump() + R"JS(;
const get = (path, range) => fetch('zelt-marovin://localhost/' + path,
    range ? {headers: {Range: range}} : {}).then(
  (r) => r.arrayBuffer().then((b) => ({status: r.status, length: r.headers.get('content-length'),
                                       bytes: Array.from(new Uint8Array(b))})),
  (e) => ({err: String(e)}));
Promise.all([get('audio/' + key + '.ogg', 'bytes=100-199'), get('audio/' + key + '.ogg'),
             get('audio/..%2fx'), get('audio/out.ogg')]).then(done);
)JS");
  ASSERT_TRUE(v.is_array() && v.size() == 4) << v.dump();
  EXPECT_EQ(v[0]["status"], 206);
  EXPECT_EQ(v[0]["length"], "100");
  std::vector<int> expected;
  for (int i = 100; i < 200; ++i) expected.push_back(static_cast<unsigned char>(bytes[i]));
  EXPECT_EQ(v[0]["bytes"], json(expected));
  EXPECT_EQ(v[1]["status"], 200);
  EXPECT_EQ(v[1]["bytes"].size(), 1000u);
  EXPECT_EQ(v[2]["status"], 404);
  EXPECT_EQ(v[3]["status"], 404);
}

TEST_F(ShellSmoke, TheWindowCannotBeMadeSmallerThanItsMinimum) {
  // From a size above the minimum, so the smaller request shows as a change once processed.
  ASSERT_NO_FATAL_FAILURE(resize_and_wait(1000, 700));
  const json before = {{"width", 1000}, {"height", 700}};
  json rect = {{"width", 500}, {"height", 400}};
  http("POST", base_ + "/session/" + session_ + "/window/rect", rect.dump());
  json v = before;
  poll_until([&] { return (v = window_size()) != before; }, std::chrono::milliseconds(50));
  ASSERT_TRUE(v.is_object()) << v.dump();
  ASSERT_NE(v, before) << "the request for a smaller window was not processed";
  EXPECT_GE(v["width"].get<int>(), 880) << v.dump();
  EXPECT_GE(v["height"].get<int>(), 600) << v.dump();
}

TEST_F(ShellSmoke, ProgramFilesSchemeAnswersNotFoundAcrossOrigins) {
  auto v = with_interface(
      "fetch('zelt-marovin://localhost/audio/none.mp3').then(\n"
      "  (r) => r.text().then((t) => done({status: r.status, text: t})),\n"
      "  (e) => done({err: String(e)}));");
  EXPECT_EQ(v.value("status", 0), 404) << v.dump();
  EXPECT_EQ(v.value("text", ""), "not found");
}

TEST_F(ShellSmoke, EmbeddedAssetsAreServedWithTypesAndFallbacks) {
  auto v = with_interface(
      "Promise.all(['manifest.json', 'no/such/page', 'icon.png'].map((p) => fetch(p).then(\n"
      "  (r) => r.text().then((t) => ({status: r.status, type: r.headers.get('content-type'),\n"
      "    head: t.slice(0, 40)})))))\n"
      "  .then((rs) => done(rs), (e) => done({err: String(e)}));");
  ASSERT_TRUE(v.is_array()) << v.dump();
  EXPECT_EQ(v[0]["type"], "application/json");
  EXPECT_EQ(json::parse(v[0]["head"].get<std::string>())["version"], "0.5.0");
  EXPECT_NE(v[1]["type"].get<std::string>().find("text/html"), std::string::npos);
  EXPECT_NE(v[1]["head"].get<std::string>().find("<!doctype html>"), std::string::npos);
  EXPECT_EQ(v[2]["type"], "image/png");
}

TEST_F(ShellSmoke, SettingsFileIsWrittenInTheDataDirectory) {
  with_interface("done(true);");
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "settings.json")) << data_dir();
}

#ifdef ZELT_DRAG_SOURCE
// Drags a file from a helper window over the middle of the program's window (it sits at the top
// left of the screen); with leave the drag goes back out before the button is released. Answers
// the page's drag events.
json drag_file(const std::string& path, bool leave) {
  auto ready = ShellSmokeAccess::with_interface(
      "window.dragEvents = []; zelt.onDragDrop((p) => window.dragEvents.push(p)).then(() => "
      "done(true));");
  EXPECT_EQ(ready, true);
  std::string source = ZELT_DRAG_SOURCE;
  std::string file = path;
  std::string mode = leave ? "leave" : "drop";
  char* argv[] = {source.data(), file.data(), const_cast<char*>("500"), const_cast<char*>("400"),
                  mode.data(),   nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, source.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string last = leave ? "leave" : "drop";
  return ShellSmokeAccess::with_interface(
      "const read = (n) => { const d = window.dragEvents.find((e) => e.type === '" + last +
      "');\n"
      "  if (d || n === 0) done(window.dragEvents); else setTimeout(() => read(n - 1), 100); };\n"
      "read(50);");
}

TEST_F(ShellSmoke, FilesDroppedOnTheWindowReachThePageWithTheirPaths) {
  const std::string path = data_->write("drop/Книга один.pdf", "%PDF-1.4\n").string();
  auto v = drag_file(path, false);
  ASSERT_TRUE(v.is_array()) << v.dump();
  ASSERT_FALSE(v.empty()) << "no drag event reached the page";
  EXPECT_EQ(v.front()["type"], "enter") << v.dump();
  EXPECT_EQ(v.front()["paths"], json::array({path})) << v.dump();
  const auto& last = v.back();
  EXPECT_EQ(last["type"], "drop") << v.dump();
  EXPECT_EQ(last["paths"], json::array({path})) << v.dump();
  EXPECT_TRUE(last["position"]["x"].is_number()) << v.dump();
  // GTK's leave just before the drop is not passed on.
  for (const auto& e : v) EXPECT_NE(e["type"], "leave") << v.dump();
}

TEST_F(ShellSmoke, AFileDraggedAwayAgainEndsWithLeave) {
  const std::string path = data_->write("drop/notes.txt", "text\n").string();
  auto v = drag_file(path, true);
  ASSERT_TRUE(v.is_array()) << v.dump();
  ASSERT_FALSE(v.empty()) << "no drag event reached the page";
  EXPECT_EQ(v.front()["type"], "enter") << v.dump();
  EXPECT_EQ(v.back()["type"], "leave") << v.dump();
  for (const auto& e : v) EXPECT_NE(e["type"], "drop") << v.dump();
}
#endif

TEST_F(ShellSmoke, LocalStorageSurvivesARestart) {
  auto stored = with_interface("localStorage.setItem('zelt.smoke', 'kept'); done(true);");
  ASSERT_EQ(stored, true);
  end_session();
  ASSERT_NO_FATAL_FAILURE(start_session());
  auto v = with_interface("done(localStorage.getItem('zelt.smoke'));");
  EXPECT_EQ(v, "kept");
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

// A stand-in for the service's bundle announcement and its archives, on the loopback interface.
struct BundleService {
  BundleService() {
    server.Get("/api/index.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      routes.push_back(req.get_param_value("r"));
      if (down || req.get_param_value("r") != "webui/version") {
        res.status = 503;
        res.set_content("{\"error\":\"down\"}", "application/json");
        return;
      }
      res.set_content(announcement.dump(), "application/json");
    });
    server.Get("/bundle.zip", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(archive, "application/zip");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~BundleService() {
    server.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Announces `version` with this archive (or another digest).
  void offer(const std::string& version, std::string bytes, std::string digest = {}) {
    std::lock_guard lock(mutex);
    announcement = {{"version", version},
                    {"sha256", digest.empty() ? sha256_hex(bytes) : digest},
                    {"url", url() + "/bundle.zip"}};
    archive = std::move(bytes);
  }
  std::size_t announcements() {
    std::lock_guard lock(mutex);
    return std::ranges::count(routes, "webui/version");
  }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  json announcement = json::object();
  std::string archive;
  std::vector<std::string> routes;
  bool down = false;
};

// A bundle whose page says which version it is and boots through the bridge.
std::string bundle_archive(const std::string& version) {
  return zelt::test::zip_bytes(
      {{"index.html",
        "<!doctype html><html><head><script src=\"app.js\"></script></head>"
        "<body>bundle</body></html>"},
       {"app.js", "window.bundleVersion = '" + version +
                      "';\n"
                      "window.booted = zelt.invoke('get_boot_info');\n"}});
}

struct ShellSmokeBundles : ShellSmoke {
  // Rewrites two settings while the program is not running, then starts it again.
  static void restart_with(const std::string& server_url, bool auto_update) {
    end_session();
    auto settings = json::parse(zelt::test::TempDir::read_file(data_dir() / "settings.json"));
    settings["serverUrl"] = server_url;
    settings["autoUpdateWebui"] = auto_update;
    std::ofstream(data_dir() / "settings.json") << settings.dump(2);
    ASSERT_NO_FATAL_FAILURE(start_session());
  }
  static json in_page(const std::string& body) { return with_interface(body); }
  static void wait_for_url(const std::string& url) {
    std::string now;
    const auto at_url = [&] {
      auto reply = http("GET", base_ + "/session/" + session_ + "/url");
      const auto parsed = json::parse(reply.body, nullptr, false);
      if (parsed.is_object() && parsed["value"].is_string()) now = parsed["value"];
      return now == url;
    };
    if (poll_until(at_url, std::chrono::milliseconds(100))) return;
    FAIL() << "the page stayed at " << now;
  }
  // Polls until the document that set window[marker] is gone and its successor
  // has loaded.
  static void wait_for_new_document(const std::string& marker) {
    ASSERT_TRUE(page_comes_to("done(window['" + marker +
                              "'] !== true && document.readyState === 'complete');"))
        << "the page was not loaded anew";
  }
  static std::string webui_record() {
    return json::parse(zelt::test::TempDir::read_file(data_dir() / "webui" / "webui.json"))
        .value("version", "");
  }
  static std::vector<std::string> webui_listing() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data_dir() / "webui"))
      out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
};

// Runs last: it leaves a bundle installed, and the page in it.
TEST_F(ShellSmokeBundles, TheStartUpCheckAndTheCommandInstallBundles) {
  BundleService service;
  service.offer("0.6.0", bundle_archive("0.6.0"));

  // Switched off: no request at start. Counted once the next start's check has ended: by then
  // a request of this start would have been counted too.
  ASSERT_NO_FATAL_FAILURE(restart_with(service.url(), false));
  EXPECT_EQ(with_interface("done(true);"), true);

  // Service down: one line on standard error, the window works.
  service.down = true;
  ASSERT_NO_FATAL_FAILURE(restart_with(service.url(), true));
  const std::string line = "[zelt-marovin] webui update check failed: down\n";
  std::string log;
  poll_until(
      [&] {
        log = zelt::test::TempDir::read_file(stderr_log());
        return log.find(line) != std::string::npos;
      },
      std::chrono::milliseconds(50));
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(service.announcements(), 1u);
  EXPECT_EQ(with_interface("done(true);"), true);
  service.down = false;

  // 0.6.0 announced: installed at start, used from the next start.
  ASSERT_NO_FATAL_FAILURE(restart_with(service.url(), true));
  poll_until([] { return fs::exists(data_dir() / "webui" / "webui.json"); },
             std::chrono::milliseconds(100));
  ASSERT_EQ(webui_record(), "0.6.0");
  ASSERT_NO_FATAL_FAILURE(restart_with(service.url(), false));
  // The page's boot moves it into the installed bundle, which boots through the bridge.
  ASSERT_NO_FATAL_FAILURE(wait_for_url("zelt-marovin://localhost/webui/0.6.0/index.html"));
  auto booted = in_page(
      "const wait = (n) => window.bundleVersion ? window.booted.then((b) =>\n"
      "  done({version: window.bundleVersion, href: location.href, app: b.appVersion,\n"
      "        base: b.webuiBase}))\n"
      "  : n > 0 ? setTimeout(() => wait(n - 1), 100) : done({error: 'no bundle'});\n"
      "wait(50);");
  EXPECT_EQ(booted["base"], "zelt-marovin://localhost/webui/0.6.0") << booted.dump();
  EXPECT_EQ(booted["version"], "0.6.0") << booted.dump();
  EXPECT_EQ(booted["href"], "zelt-marovin://localhost/webui/0.6.0/index.html");
  EXPECT_EQ(booted["app"], "0.5.0");

  // Hostile 0.7.0 archives are refused, and 0.6.0 stays recorded and served.
  const auto update = [] {
    return in_page(
        "zelt.invoke('webui_check_update').then((r) => done({ok: r}), (e) => done({err: e}));");
  };
  const auto before = webui_listing();
  const std::string good = bundle_archive("0.7.0");
  struct Hostile {
    std::string archive, digest, error;
  };
  const Hostile hostile[] = {
      {zelt::test::zip_bytes(
           {{"../../escaped.html", "x"}, {"index.html", std::string((64 << 20) + 1, ' ')}}),
       "", "webui_bundle_too_large"},
      {good, sha256_hex("other"), "webui_checksum_mismatch"},
      {zelt::test::zip_bytes({{"app.js", "x"}}), "", "webui_no_index"},
  };
  for (const auto& h : hostile) {
    service.offer("0.7.0", h.archive, h.digest);
    auto r = update();
    EXPECT_EQ(r.value("err", ""), h.error) << r.dump();
    EXPECT_EQ(webui_record(), "0.6.0");
    EXPECT_EQ(webui_listing(), before);
    EXPECT_FALSE(fs::exists(data_dir() / "escaped.html"));
  }
  auto served = in_page(
      "fetch('app.js').then((r) => r.text()).then((t) => done(t), (e) => done(String(e)));");
  EXPECT_NE(served.get<std::string>().find("0.6.0"), std::string::npos) << served.dump();

  // A good 0.7.0 replaces it; a reload of the old page lands on the new bundle.
  service.offer("0.7.0", good);
  EXPECT_EQ(update(), json({{"ok", {{"updated", true}, {"version", "0.7.0"}}}}));
  EXPECT_FALSE(fs::exists(data_dir() / "webui" / "0.6.0"));
  // The reload asks for the old version's page; the view moves it to the installed one.
  in_page("setTimeout(() => location.reload(), 50); done(true);");
  ASSERT_NO_FATAL_FAILURE(wait_for_url("zelt-marovin://localhost/webui/0.7.0/index.html"));
  auto reloaded = in_page(
      "const wait = (n) => window.bundleVersion ? done({version: window.bundleVersion,\n"
      "  href: location.href}) : n > 0 ? setTimeout(() => wait(n - 1), 100) : done({});\n"
      "wait(50);");
  EXPECT_EQ(reloaded["version"], "0.7.0") << reloaded.dump();
  EXPECT_EQ(reloaded["href"], "zelt-marovin://localhost/webui/0.7.0/index.html");
}

// A bundle's pages get every command: it serves only the service that offered it. Under another
// service the page is the embedded front end until that one offers a bundle, whatever version
// the first one claimed.
TEST_F(ShellSmokeBundles, AnotherServiceGetsTheEmbeddedFrontEndUntilItOffersABundle) {
  BundleService first, second;
  const auto update = [] {
    return in_page(
        "zelt.invoke('webui_check_update').then((r) => done({ok: r}), (e) => done({err: e}));");
  };
  first.offer("999999.0.0", bundle_archive("999999.0.0"));
  ASSERT_NO_FATAL_FAILURE(restart_with(first.url(), false));
  EXPECT_EQ(update(), json({{"ok", {{"updated", true}, {"version", "999999.0.0"}}}}));
  ASSERT_NO_FATAL_FAILURE(restart_with(first.url(), false));
  ASSERT_NO_FATAL_FAILURE(wait_for_url("zelt-marovin://localhost/webui/999999.0.0/index.html"));

  ASSERT_NO_FATAL_FAILURE(restart_with(second.url(), false));
  EXPECT_EQ(in_page("zelt.invoke('get_boot_info').then((b) => done(b.webuiBase));"), nullptr);
  // Asked for the first service's bundle page, the view loads the embedded front end anew.
  in_page(
      "window.before = true;\n"
      "setTimeout(() => { location.href = "
      "'zelt-marovin://localhost/webui/999999.0.0/index.html'; }, 50);\n"
      "done(true);");
  // The new page has the start page's address too: wait for the old document to go, not for an
  // address, or a busy machine runs the next script in the page about to unload.
  ASSERT_NO_FATAL_FAILURE(wait_for_new_document("before"));
  ASSERT_NO_FATAL_FAILURE(wait_for_url(kStartPage));
  EXPECT_EQ(in_page("done({before: window.before === true, href: location.href});"),
            json({{"before", false}, {"href", kStartPage}}));

  second.offer("0.6.0", bundle_archive("0.6.0"));
  EXPECT_EQ(update(), json({{"ok", {{"updated", true}, {"version", "0.6.0"}}}}));
  EXPECT_FALSE(fs::exists(data_dir() / "webui" / "999999.0.0"));
  ASSERT_NO_FATAL_FAILURE(restart_with(second.url(), false));
  ASSERT_NO_FATAL_FAILURE(wait_for_url("zelt-marovin://localhost/webui/0.6.0/index.html"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.starts_with("--program=")) g_program = arg.substr(10);
    if (arg.starts_with("--driver=")) g_driver = arg.substr(9);
  }
  if (g_program.empty() || g_driver.empty()) {
    std::fprintf(stderr, "usage: %s --program=PATH --driver=PATH\n", argv[0]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int rc = RUN_ALL_TESTS();
  curl_global_cleanup();
  return rc;
}
