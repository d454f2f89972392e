/*
 * Maps command names to table entries and runs each call as a task on the command pool.
 * invoke_handler finds the entry in the table that command_table builds once, then posts a task.
 * The task strictly parses the argument text, runs the entry, turns any exception into an error,
 * and passes the reply to the caller's callback. invoke_blocking uses the same path with a promise
 * and waits on its future, so a pool thread must be free to run the task.
 */
#include "commands/dispatch.hpp"

#include <cstdint>
#include <exception>
#include <future>
#include <new>
#include <optional>

#include "commands/account.hpp"
#include "commands/artifacts.hpp"
#include "commands/boot_info.hpp"
#include "commands/categories.hpp"
#include "commands/cloud.hpp"
#include "commands/command_table.hpp"
#include "commands/import.hpp"
#include "commands/library.hpp"
#include "commands/settings_commands.hpp"
#include "commands/speech.hpp"
#include "commands/webui.hpp"
#include "util/tasks.hpp"

namespace zelt {

namespace {

using OptString = std::optional<std::string>;

// One line per command. A subsystem's commands start as pending (their arguments are read and
// checked, then they answer "not_implemented"); when a body lands, its line becomes
// command("name", body, {keys...}) with the body's header included above.
std::vector<CommandEntry> build_table() {
  // find_command scans this list in order and stops at the first match, so if two lines share a
  // name, only the earlier one is ever reached.
  return {
      // Application core.
      command("get_boot_info", get_boot_info),
      command("get_settings", get_settings),
      command("set_settings", set_settings, {"settings"}),
      // Document import and chunking.
      command("import_doc", import_doc, {"path", "categoryId", "upload"}),
      command("reprocess_doc", reprocess_doc, {"docId"}),
      // Speech.
      command("list_voices", list_voices),
      command("tts_get_audio", tts_get_audio, {"docId", "chunkIndex"}),
      command("download_doc_audio", download_doc_audio, {"docId"}),
      command("delete_local_audio", delete_local_audio),
      command("artifacts_list", artifacts_list),
      command("artifacts_sync", artifacts_sync),
      // Library, categories and cloud library.
      command("list_docs", list_docs),
      command("get_doc", get_doc, {"docId"}),
      command("rename_doc", rename_doc, {"docId", "title"}),
      command("delete_doc", delete_doc, {"docId", "alsoRemote"}),
      command("set_doc_category", set_doc_category, {"docId", "categoryId"}),
      command("save_progress", save_progress, {"docId", "chunk", "sec"}),
      command("upload_doc", upload_doc, {"docId"}),
      command("list_cloud_docs", list_cloud_docs),
      command("download_cloud_doc", download_cloud_doc, {"remoteId", "categoryId"}),
      command("download_original_file", download_original_file, {"remoteId", "path"}),
      command("list_categories", list_categories),
      command("create_category", create_category, {"name"}),
      command("rename_category", rename_category, {"id", "name"}),
      command("delete_category", delete_category, {"id"}),
      // Account.
      command("me", me),
      command("login", login, {"email", "password"}),
      command("logout", logout),
      command("register", register_account, {"email", "password", "name"}),
      command("forgot_password", forgot_password, {"email"}),
      command("resend_confirmation", resend_confirmation, {"email", "password"}),
      command("get_usage", get_usage),
      // Web front end and its delivery.
      command("webui_check_update", webui_check_update),
  };
}

// This is a linear scan comparing whole string_views, so a name matches only byte for byte;
// nullptr tells invoke_handler the name is unknown.
const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : command_table())
    if (entry.name == name) return &entry;
  return nullptr;
}

// The task of one call: everything that may block or fail happens here, on a pool thread.
Reply run_call(const CommandEntry& entry, const CommandContext& ctx, const std::string& args_json) {
  // This check runs before the arguments are parsed, so a call made before the state is registered
  // is refused whatever its arguments.
  if (!ctx.state) return fail("state not managed for command `" + std::string(entry.name) + "`");
  Json args = Json::object();
  // Empty argument text is read as an empty object rather than as a parse error, so a command with
  // no arguments can be sent nothing at all.
  if (!args_json.empty()) {
    auto parsed = parse_json_strict(args_json);
    if (!parsed)
      return fail("invalid args for command `" + std::string(entry.name) + "`: " + parsed.error());
    args = std::move(*parsed);
  }
  return entry.run(ctx, args);
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
  // A function-local static is built on first use, and the language makes that initialisation
  // thread-safe, so concurrent pool threads share one table. Its addresses stay valid for the rest
  // of the process, which the tasks' entry pointers rely on.
  static const std::vector<CommandEntry> table = build_table();
  return table;
}

std::string unknown_command_message(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

bool invoke_handler(const CommandContext& ctx, std::string name, std::string args_json,
                    ReplyFn reply) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) return false;
  // The lambda captures ctx by value, so the task holds its own shared_ptrs to the state and event
  // sink until it finishes.
  command_pool().post([entry, ctx, args = std::move(args_json), reply = std::move(reply)] {
    Reply result;
    // A body that throws still settles its call; nothing escapes into the pool.
    try {
      result = run_call(*entry, ctx, args);
    } catch (const std::bad_alloc&) {
      result = fail("out of memory while running `" + std::string(entry->name) + "`");
    } catch (const std::exception& e) {
      result = fail(e.what());
    } catch (...) {
      result = fail("command failed");
    }
    // This runs outside the try, so reply is called exactly once with whatever result was set,
    // error or not.
    reply(std::move(result));
  });
  return true;
}

Reply invoke_blocking(const CommandContext& ctx, const std::string& name,
                      const std::string& args_json) {
  // The promise is move-only, but ReplyFn is a copyable std::function, so the callback holds it
  // through a shared_ptr instead.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  // On an unknown name the callback never runs and the future would never become ready, so this
  // returns before waiting on it.
  if (!invoke_handler(ctx, name, args_json,
                      [promise](Reply r) { promise->set_value(std::move(r)); }))
    return fail(unknown_command_message(name));
  return answer.get();
}

}  // namespace zelt
