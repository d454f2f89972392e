/*
 * Tests the command dispatcher from outside: the command table's names and argument types, how
 * arguments are read from a JSON object, how refusals are worded, and how calls reach their
 * bodies. The reading rules are tested by calling check_args on a table entry directly. The
 * test::CommandState paths (call and invoke_handler) add name lookup, JSON parsing and
 * asynchronous settling on top. An unknown name, unparsable JSON, a mistyped argument or missing
 * state is refused before any body runs. The last test expects each of 64 accepted calls to settle
 * exactly once, never on the calling thread.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/command_table.hpp"
#include "support/command_state.hpp"

namespace zelt {
namespace {

// Renders an entry as its name, then "key: kind" pairs, e.g. "save_progress docId: string, chunk:
// u32, sec: f64"; an entry with no arguments is just its name.
std::string signature(const CommandEntry& entry) {
  std::string out(entry.name);
  for (const auto& arg : entry.args) {
    // The output equals the bare name only until the first pair is appended, so the first pair
    // gets a space and later ones a comma.
    out += out.size() == entry.name.size() ? " " : ", ";
    out += std::string(arg.key) + ": " + std::string(arg.kind);
  }
  return out;
}

// The page's whole vocabulary, with each argument's key and type in reading order.
TEST(CommandTable, NamesAndArgumentTypes) {
  // Compared in sequence against command_table(), so adding, removing or reordering a command or
  // an argument fails here.
  const std::vector<std::string> want = {
      "get_boot_info",
      "get_settings",
      "set_settings settings: Settings",
      "import_doc path: string, categoryId: string or null, upload: boolean",
      "reprocess_doc docId: string",
      "list_voices",
      "tts_get_audio docId: string, chunkIndex: u32",
      "download_doc_audio docId: string",
      "delete_local_audio",
      "artifacts_list",
      "artifacts_sync",
      "list_docs",
      "get_doc docId: string",
      "rename_doc docId: string, title: string",
      "delete_doc docId: string, alsoRemote: boolean",
      "set_doc_category docId: string, categoryId: string or null",
      "save_progress docId: string, chunk: u32, sec: f64",
      "upload_doc docId: string",
      "list_cloud_docs",
      "download_cloud_doc remoteId: i64, categoryId: string or null",
      "download_original_file remoteId: i64, path: string",
      "list_categories",
      "create_category name: string",
      "rename_category id: string, name: string",
      "delete_category id: string",
      "me",
      "login email: string, password: string",
      "logout",
      "register email: string, password: string, name: string",
      "forgot_password email: string",
      "resend_confirmation email: string, password: string",
      "get_usage",
      "webui_check_update",
  };
  std::vector<std::string> got;
  for (const auto& entry : command_table()) got.push_back(signature(entry));
  EXPECT_EQ(got, want);
}

TEST(Dispatch, UnknownNamesAreRejectedWithoutRunning) {
  test::CommandState s;
  // Near misses by case, surrounding space, one letter short or long, and the empty name: lookup
  // is exact, with no trimming or case folding.
  for (const char* name : {"Get_settings", "GET_SETTINGS", " get_settings", "get_settings ",
                           "get_setting", "get_settingsx", ""}) {
    std::atomic<int> replies{0};
    // Counting replies catches a handler that refuses a name yet still settles the callback.
    EXPECT_FALSE(invoke_handler(s.ctx, name, "{}", [&](Reply) { ++replies; })) << name;
    // The blocking path must give the shared unknown-command text for that exact name.
    auto reply = s.call(name);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), unknown_command_message(name));
    EXPECT_EQ(replies, 0);
  }
  // A NUL inside the name is part of the name, not its end.
  EXPECT_FALSE(s.call(std::string("get_settings\0", 13)));
}

// Exact-name lookup in the table; throwing on a miss makes a misspelt test case fail visibly
// instead of returning a dangling reference.
const CommandEntry& entry(std::string_view name) {
  for (const auto& e : command_table())
    if (e.name == name) return e;
  throw std::runtime_error("no command " + std::string(name));
}

// Each argument is read by key with its type's rules; a rejection names the argument and the
// command. An empty `want` means the arguments read.
TEST(Dispatch, ArgumentReadersAcceptAndReject) {
  struct Case {
    const char* command;
    const char* args;
    const char* want;  // "" when accepted, else the start of the rejection
  };
  // Covers a missing categoryId reading as null, and the u32 edges 0 and 4294967295 against -1 and
  // 4294967296. Also covers the full i64 range, a float where an integer is due, ignored extra
  // keys and a non-object argument list.
  const Case cases[] = {
      {"set_doc_category", R"({"docId":"l1","categoryId":null})", ""},
      {"set_doc_category", R"({"docId":"l1"})", ""},
      {"set_doc_category", R"({"docId":"l1","categoryId":"c1"})", ""},
      {"set_doc_category", R"({"docId":"l1","categoryId":5})",
       "invalid args `categoryId` for command `set_doc_category`: invalid type: integer `5`"},
      {"save_progress", R"({"docId":"l1","chunk":4294967295,"sec":12})", ""},
      {"save_progress", R"({"docId":"l1","chunk":0,"sec":0.5})", ""},
      {"save_progress", R"({"docId":"l1","chunk":-1,"sec":1})",
       "invalid args `chunk` for command `save_progress`: invalid value: integer `-1`"},
      {"save_progress", R"({"docId":"l1","chunk":4294967296,"sec":1})",
       "invalid args `chunk` for command `save_progress`: invalid value: integer `4294967296`"},
      {"save_progress", R"({"docId":"l1","chunk":1.0,"sec":1})",
       "invalid args `chunk` for command `save_progress`: invalid type: floating point"},
      {"save_progress", R"({"docId":"l1","chunk":1,"sec":"1"})",
       "invalid args `sec` for command `save_progress`: invalid type: string"},
      {"save_progress", R"({"docId":"l1","chunk":1})",
       "invalid args `sec` for command `save_progress`: missing required key sec"},
      {"download_cloud_doc", R"({"remoteId":9223372036854775807})", ""},
      {"download_cloud_doc", R"({"remoteId":-9223372036854775808})", ""},
      {"download_cloud_doc", R"({"remoteId":1.5})",
       "invalid args `remoteId` for command `download_cloud_doc`: invalid type: floating point"},
      {"download_cloud_doc", R"({"remoteId":9223372036854775808})",
       "invalid args `remoteId` for command `download_cloud_doc`: invalid value: integer"},
      {"download_cloud_doc", R"({"remoteId":"7"})",
       "invalid args `remoteId` for command `download_cloud_doc`"},
      {"import_doc", R"({"categoryId":null,"upload":false})",
       "invalid args `path` for command `import_doc`: missing required key path"},
      {"import_doc", R"({"path":"a.pdf","upload":"true"})",
       "invalid args `upload` for command `import_doc`: invalid type: string"},
      // The first argument in table order that does not read is the one named.
      {"import_doc", R"({"path":null,"upload":1})", "invalid args `path` for command `import_doc`"},
      {"import_doc", R"({"path":"a.pdf","upload":true})", ""},
      {"tts_get_audio", R"({"docId":"l1","chunkIndex":3,"extra":[1,2]})", ""},
      {"tts_get_audio", R"([1,2])", "invalid args `docId` for command `tts_get_audio`"},
      {"register", R"({"email":"a","password":"b","name":""})", ""},
      {"register", R"({"email":"a","password":"b"})",
       "invalid args `name` for command `register`: missing required key name"},
  };
  for (const auto& c : cases) {
    // Only the prefix of a rejection is compared here; the next test pins the exact wording.
    auto status = entry(c.command).check_args(Json::parse(c.args));
    // An empty want string marks a case that must be accepted.
    if (*c.want == '\0') {
      EXPECT_TRUE(status) << c.command << " " << c.args << ": " << status.error();
    } else {
      ASSERT_FALSE(status) << c.command << " " << c.args;
      EXPECT_TRUE(status.error().starts_with(c.want))
          << c.command << " " << c.args << "\n got: " << status.error();
    }
  }
}

// Every argument type against every kind of JSON value: each is accepted only by the types it
// reads as, and every refusal is the dispatcher's own text naming the argument and what came.
TEST(Dispatch, EveryArgumentTypeAgainstEveryJsonKind) {
  struct Slot {
    const char* command;
    const char* key;
    const char* others;  // the command's other arguments, valid
  };
  // One slot per argument type, each paired with valid values for the command's other arguments,
  // so only the slot under test can fail.
  const Slot slots[] = {
      {"rename_doc", "title", R"("docId":"l1")"},                       // string
      {"set_doc_category", "categoryId", R"("docId":"l1")"},            // string or null
      {"import_doc", "upload", R"("path":"a.txt","categoryId":null)"},  // boolean
      {"save_progress", "chunk", R"("docId":"l1","sec":0)"},            // u32
      {"save_progress", "sec", R"("docId":"l1","chunk":0)"},            // f64
      {"download_cloud_doc", "remoteId", R"("categoryId":null)"},       // i64
  };
  // The columns of want follow this order: null, boolean, positive and negative integer, float,
  // string, array and object.
  const char* values[] = {"null", "true", "7", "-7", "1.5", R"("7")", "[7]", R"({"a":7})"};
  // Per slot, per value: "" when accepted, else the text after "invalid args `key` for
  // command `name`: ".
  const std::vector<std::vector<std::string>> want = {
      {"invalid type: null, expected a string", "invalid type: boolean `true`, expected a string",
       "invalid type: integer `7`, expected a string",
       "invalid type: integer `-7`, expected a string",
       "invalid type: floating point `1.5`, expected a string", "",
       "invalid type: sequence, expected a string", "invalid type: map, expected a string"},
      {"", "invalid type: boolean `true`, expected a string or null",
       "invalid type: integer `7`, expected a string or null",
       "invalid type: integer `-7`, expected a string or null",
       "invalid type: floating point `1.5`, expected a string or null", "",
       "invalid type: sequence, expected a string or null",
       "invalid type: map, expected a string or null"},
      {"invalid type: null, expected a boolean", "",
       "invalid type: integer `7`, expected a boolean",
       "invalid type: integer `-7`, expected a boolean",
       "invalid type: floating point `1.5`, expected a boolean",
       "invalid type: string \"7\", expected a boolean",
       "invalid type: sequence, expected a boolean", "invalid type: map, expected a boolean"},
      {"invalid type: null, expected u32", "invalid type: boolean `true`, expected u32", "",
       "invalid value: integer `-7`, expected u32",
       "invalid type: floating point `1.5`, expected u32",
       "invalid type: string \"7\", expected u32", "invalid type: sequence, expected u32",
       "invalid type: map, expected u32"},
      {"invalid type: null, expected f64", "invalid type: boolean `true`, expected f64", "", "", "",
       "invalid type: string \"7\", expected f64", "invalid type: sequence, expected f64",
       "invalid type: map, expected f64"},
      {"invalid type: null, expected i64", "invalid type: boolean `true`, expected i64", "", "",
       "invalid type: floating point `1.5`, expected i64",
       "invalid type: string \"7\", expected i64", "invalid type: sequence, expected i64",
       "invalid type: map, expected i64"},
  };
  // The table shows that integers pass as f64 and i64, and that -7 is an invalid value for u32
  // rather than an invalid type. Only the string-or-null slot accepts null.
  for (std::size_t s = 0; s < std::size(slots); ++s) {
    for (std::size_t v = 0; v < std::size(values); ++v) {
      const Slot& slot = slots[s];
      // Builds e.g. {"docId":"l1","title":null} for the first slot and value; the key under test
      // comes last, after the valid arguments.
      const std::string args =
          std::string("{") + slot.others + ",\"" + slot.key + "\":" + values[v] + "}";
      auto status = entry(slot.command).check_args(Json::parse(args));
      if (want[s][v].empty()) {
        EXPECT_TRUE(status) << args << ": " << status.error();
      } else {
        ASSERT_FALSE(status) << args;
        // Unlike the previous test, the whole message must match, including the type's "expected"
        // text.
        EXPECT_EQ(status.error(), std::string("invalid args `") + slot.key + "` for command `" +
                                      slot.command + "`: " + want[s][v])
            << args;
      }
    }
  }
}

// A call is rejected before its body runs: a body that is not built yet would otherwise answer
// "not_implemented".
TEST(Dispatch, RejectionComesBeforeTheBody) {
  test::CommandState s;
  // The body of a pending entry only answers "not_implemented", so any other error proves the
  // arguments were checked first.
  CommandEntry pend = pending<std::string, std::uint32_t>("probe", {"docId", "chunkIndex"});
  auto reply = pend.run(s.ctx, Json::parse(R"({"docId":"l1","chunkIndex":-1})"));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("invalid args `chunkIndex` for command `probe`"));
  reply = pend.run(s.ctx, Json::parse(R"({"docId":"l1","chunkIndex":1})"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "not_implemented");

  // Through the dispatcher: a mistyped call and arguments that are not JSON.
  reply = s.call("import_doc", R"({"path":7,"categoryId":null,"upload":false})");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("invalid args `path` for command `import_doc`"));
  // Unparsable JSON has no argument to blame, so the message names only the command.
  reply = s.call("get_doc", "{nope");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("invalid args for command `get_doc`: ")) << reply.error();
}

TEST(Dispatch, StateNotRegisteredRejectsBeforeTheBody) {
  // A default context has no state registered, and the dispatcher refuses get_settings with a
  // message naming the command.
  CommandContext no_state;
  auto reply = invoke_blocking(no_state, "get_settings", "{}");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "state not managed for command `get_settings`");
}

// The handler hands the call over and returns; the task settles it once, on another thread,
// and calls are not serialised.
TEST(Dispatch, CallsSettleOnceFromThePool) {
  test::CommandState s;
  constexpr int kCalls = 64;
  std::mutex m;
  std::condition_variable cv;
  int settled = 0;
  std::vector<int> per_call(kCalls, 0);
  const auto caller = std::this_thread::get_id();
  // Atomic because pool threads write it outside the lock.
  std::atomic<bool> on_caller_thread{false};
  for (int i = 0; i < kCalls; ++i) {
    // Alternates between two argument-free commands.
    const char* name = i % 2 == 0 ? "get_settings" : "get_boot_info";
    // Captures i by value to know which call settled. Everything else is captured by reference,
    // which stays valid because the test waits for every settle before returning.
    ASSERT_TRUE(invoke_handler(s.ctx, name, "{}", [&, i](Reply r) {
      if (std::this_thread::get_id() == caller) on_caller_thread = true;
      EXPECT_TRUE(r);
      std::lock_guard lock(m);
      ++per_call[i];
      ++settled;
      cv.notify_all();
    }));
  }
  std::unique_lock lock(m);
  // The predicate also covers settles that finished before the wait began, and spurious wakeups.
  cv.wait(lock, [&] { return settled == kCalls; });
  // A count of exactly 1 in every slot means no call was dropped or settled twice.
  EXPECT_EQ(per_call, std::vector<int>(kCalls, 1));
  EXPECT_FALSE(on_caller_thread);
}

}  // namespace
}  // namespace zelt
