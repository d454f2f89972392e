/*
 * Tests the per-address attempt counter directly with chosen time points, then through a running
 * service. There, sign-ups are limited per address, and wrong passwords are counted across login
 * and resend-confirmation, which share one limit. A limit of zero turns the check off.
 */
#include "attempts.hpp"

#include "harness.hpp"

namespace devsvc::test {
namespace {

using namespace std::chrono_literals;

// Builds on auto_confirm so that sign_up gets a token at once and the test can count sign-ups.
Options attempts_up_to(std::int64_t limit) {
  Options o = auto_confirm();
  o.attempt_limit = limit;
  return o;
}

const json kWrong{{"email", "a@example.org"}, {"password", "password2"}};

TEST(DevServiceAttempts, CounterFillsPerAddressAndEmptiesWithTheWindow) {
  // Two attempts allowed per address within a ten-minute window.
  AttemptCounter counter(2, 10min);
  const auto t0 = AttemptCounter::Clock::time_point{} + 1h;
  counter.add("127.0.0.1", t0);
  EXPECT_FALSE(counter.full("127.0.0.1", t0));
  counter.add("127.0.0.1", t0 + 1min);
  EXPECT_TRUE(counter.full("127.0.0.1", t0 + 2min));
  EXPECT_FALSE(counter.full("::1", t0 + 2min));
  // The first attempt leaves the window: room for one more.
  EXPECT_FALSE(counter.full("127.0.0.1", t0 + 10min));
  counter.add("127.0.0.1", t0 + 10min);
  // The attempts at t0 + 1min and t0 + 10min are both still inside the window here.
  EXPECT_TRUE(counter.full("127.0.0.1", t0 + 10min + 59s));
  EXPECT_FALSE(counter.full("127.0.0.1", t0 + 30min));

  // A limit of 0 never reports full, however many attempts are added.
  AttemptCounter unlimited(0, 10min);
  for (int i = 0; i < 100; ++i) unlimited.add("127.0.0.1", t0);
  EXPECT_FALSE(unlimited.full("127.0.0.1", t0));
}

TEST(DevServiceAttempts, WrongPasswordsAndSignUpsPerAddressAreLimited) {
  TempFolder dir;
  Running svc(dir.path(), attempts_up_to(3));
  // All calls come from the same loopback address, so the three sign-ups fill the limit of 3.
  ASSERT_FALSE(svc.sign_up("a@example.org").empty());
  ASSERT_FALSE(svc.sign_up("b@example.org").empty());
  ASSERT_FALSE(svc.sign_up("c@example.org").empty());
  Reply r = svc.post_json("auth/register",
                          {{"email", "d@example.org"}, {"name", "D"}, {"password", "password1"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json_body()["error"], "too_many_attempts");

  // Right passwords are not counted; wrong ones are, on either route that checks one.
  const json right{{"email", "a@example.org"}, {"password", "password1"}};
  // Four right logins pass under a limit of 3, so successful checks are never added.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(svc.post_json("auth/login", right).status, 200);
  EXPECT_EQ(svc.post_json("auth/login", kWrong).status, 401);
  EXPECT_EQ(svc.post_json("auth/resend-confirmation", kWrong).status, 401);
  EXPECT_EQ(svc.post_json("auth/login", kWrong).status, 401);
  // Used up: even the right password is refused unheard.
  for (const char* route : {"auth/login", "auth/resend-confirmation"}) {
    r = svc.post_json(route, right);
    EXPECT_EQ(r.status, 429) << route;
    EXPECT_EQ(r.json_body()["error"], "too_many_attempts") << route;
  }
}

TEST(DevServiceAttempts, AttemptLimitZeroTurnsItOff) {
  TempFolder dir;
  Running svc(dir.path(), attempts_up_to(0));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(svc.post_json("auth/login", kWrong).status, 401) << i;
}

}  // namespace
}  // namespace devsvc::test
