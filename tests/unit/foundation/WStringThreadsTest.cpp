// Values on several threads at once: the shared empty value is copied and released everywhere,
// and representations made on one thread are released on another (into that thread's pool).
// Run under ThreadSanitizer, this shows that no count or pool is shared without care.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/WString.h"

namespace {

TEST(WStringThreads, EmptyValuesAndHandedOverValuesOnManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  // Made here, each released by exactly one other thread.
  std::vector<std::vector<WString>> handed(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRounds; ++i)
      handed[t].emplace_back(("handed over " + std::to_string(t * kRounds + i)).c_str());
  }
  std::vector<std::thread> threads;
  std::vector<char> ok(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      std::vector<WString> own = std::move(handed[t]);
      for (int i = 0; i < kRounds; ++i) {
        WString empty("");
        WString copy(empty);
        WString text("thread text");
        text.Append(copy);
        text.Append(" and more");
        good &= empty.IsBlank() && !empty.IsNull() && copy == "" && text == "thread text and more";
        good &= own[i] == ("handed over " + std::to_string(t * kRounds + i)).c_str();
        own[i] = WString();  // released on this thread
      }
      ok[t] = good;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(ok[t]) << "thread " << t;
  EXPECT_EQ(WString("").CStr(), std::string());
}

}  // namespace
