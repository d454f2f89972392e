#include <atomic>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace devsvc::test {
namespace {

// Run under ThreadSanitizer too: the one state lock must cover every check-then-act.
TEST(DevServiceRace, RacingRegistrationsOfOneAddressMakeOneAccount) {
  TempFolder dir;
  Running svc(dir.path(), auto_confirm());
  constexpr int kThreads = 8;
  std::atomic<int> created{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Letter case differs, the address does not.
      const std::string email = i % 2 ? "Race@Example.org" : "race@example.org";
      const Reply r = svc.post_json(
          "auth/register",
          {{"email", email}, {"name", "R" + std::to_string(i)}, {"password", "password1"}});
      if (r.status == 200) ++created;
      if (r.status == 409 && r.json_body()["error"] == "email_exists") ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, kThreads - 1);

  // Racing sign-ins of that one account each get a session of their own.
  std::vector<std::string> tokens(kThreads);
  threads.clear();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      tokens[i] =
          svc.post_json("auth/login", {{"email", "race@example.org"}, {"password", "password1"}})
              .json_body()
              .value("token", "");
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& token : tokens) {
    const Reply me = svc.call("GET", "auth/me", token);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.json_body()["user"]["id"], 1);
  }
  const json state = json::parse(read_text(dir.path() / "state.json"));
  EXPECT_EQ(state["users"].size(), 1u);
  EXPECT_EQ(state["sessions"].size(), static_cast<std::size_t>(kThreads + 1));
}

}  // namespace
}  // namespace devsvc::test
