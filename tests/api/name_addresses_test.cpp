#include "api/name_addresses.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

using namespace std::chrono_literals;
using TimePoint = Resolver::Clock::time_point;

// A resolver that answers only when the test says, and a clock that the test moves: each wait a
// request makes is noted by its deadline (in milliseconds from the start), and ends at once.
struct FakeResolver {
  std::vector<std::string> asked;
  std::vector<Resolver::Answer> answers;
  TimePoint start{std::chrono::hours(1)};
  TimePoint now = start;
  std::vector<std::int64_t> waits;
  bool answer_at_once = false;

  Resolver resolver() {
    Resolver r;
    r.ask = [this](const std::string& name, const Resolver::Answer& answer) {
      asked.push_back(name);
      answers.push_back(answer);
      if (answer_at_once) answer(std::vector<IpWords>{kAddress});
    };
    r.now = [this] { return now; };
    r.wait_until = [this](std::unique_lock<std::mutex>&, std::condition_variable&,
                          TimePoint deadline, const std::function<bool()>& done) {
      if (!done() && deadline > now) waits.push_back(ms(deadline));
    };
    return r;
  }
  std::int64_t ms(TimePoint t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
  }
  static constexpr IpWords kAddress{0, 0, 0xffff, 0x0a000001};
};

// A silent resolver holds the requests for a name until one bound after the name's question,
// and no request after that: the question and its bound are the name's, kept for a while, not
// each request's. A late answer is what the next request gets; another name is asked on its own.
TEST(KeptAnswers, ASilentResolverIsWaitedForOnceANameNotOnceARequest) {
  FakeResolver fake;
  KeptAnswers answers(fake.resolver());
  const TimePoint first = fake.start;
  const std::int64_t bound = kResolverBound.count();
  const auto svc = [&] { return answers.addresses("svc.test"); };
  EXPECT_EQ(svc(), std::nullopt);
  fake.now += 400ms;  // a second request while the first waits
  EXPECT_EQ(svc(), std::nullopt);
  EXPECT_EQ(fake.waits, (std::vector<std::int64_t>{bound, bound}));
  fake.now = first + kResolverBound;  // the bound has passed: the silence is the answer
  EXPECT_EQ(svc(), std::nullopt);
  fake.now += 10s;
  EXPECT_EQ(svc(), std::nullopt);
  EXPECT_EQ(fake.waits.size(), 2u);
  EXPECT_EQ(fake.asked, std::vector<std::string>{"svc.test"});

  EXPECT_EQ(answers.addresses("other.test"), std::nullopt);
  EXPECT_EQ(fake.waits.back(), fake.ms(fake.now) + bound);

  fake.answers.at(0)(std::vector<IpWords>{FakeResolver::kAddress});
  EXPECT_EQ(svc(), std::vector<IpWords>{FakeResolver::kAddress});

  // Kept for its time, counted from the question; then asked anew, with a bound of its own.
  fake.now = first + kResolverAnswerKept - 1ms;
  EXPECT_EQ(svc(), std::vector<IpWords>{FakeResolver::kAddress});
  EXPECT_EQ(fake.asked.size(), 2u);
  EXPECT_EQ(fake.waits.size(), 3u);
  fake.now = first + kResolverAnswerKept;
  EXPECT_EQ(svc(), std::nullopt);
  EXPECT_EQ(fake.asked, (std::vector<std::string>{"svc.test", "other.test", "svc.test"}));
  EXPECT_EQ(fake.waits.back(), fake.ms(fake.now) + bound);

  // A resolver that answers in time is not waited for.
  FakeResolver prompt;
  prompt.answer_at_once = true;
  KeptAnswers answered(prompt.resolver());
  EXPECT_EQ(answered.addresses("svc.test"), std::vector<IpWords>{FakeResolver::kAddress});
  EXPECT_TRUE(prompt.waits.empty());
}

}  // namespace
}  // namespace zelt
