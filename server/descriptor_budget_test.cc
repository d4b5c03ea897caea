// The share-out of the open descriptors at the start, worked out by hand.

#include "server/descriptor_budget.h"

#include <gtest/gtest.h>

namespace {

struct BudgetCase {
  const char* label;
  DescriptorNeeds needs;
  bool fits;
  std::uint32_t threads;
  std::uint64_t connections;  // when it fits
  std::uint64_t needed;       // when it does not
};

// 16 spare, 2 a worker's event loop, 16 connections at least, 4096 at most.
const BudgetCase kCases[] = {
    // 5 in use + 16 spare = 21; 15 workers x (11 + 2) = 195; 20000 - 216.
    {"plenty", {20000, 5, 11, 0, 15}, true, 15, 4096, 0},
    {"the rest for connections", {1024, 5, 11, 0, 15}, true, 15, 1024 - 21 - 195, 0},
    // 64 - 21 - 16 = 27 for workers of 13: two of them, 64 - 21 - 26 = 17.
    {"fewer workers than processors", {64, 5, 11, 0, 15}, true, 2, 17, 0},
    // --threads 16 is what was asked: 21 + 16 x 13 + 16 = 245.
    {"threads given do not fit", {64, 5, 11, 16, 15}, false, 16, 0, 245},
    // Not even one worker of 13 beside 21 and 16 connections.
    {"no worker fits", {40, 5, 11, 0, 4}, false, 1, 0, 50},
    {"exactly enough", {50, 5, 11, 1, 4}, true, 1, 16, 0},
    // A handler's directory: one connection a worker.
    {"a handler", {1024, 5, 1, 0, 64}, true, 64, 1024 - 21 - 192, 0},
};

TEST(DescriptorBudget, SharesTheLimitOutAsWorkedOutByHand) {
  for (const BudgetCase& c : kCases) {
    const DescriptorPlan plan = PlanDescriptors(c.needs);
    EXPECT_EQ(plan.fits, c.fits) << c.label;
    EXPECT_EQ(plan.threads, c.threads) << c.label;
    if (c.fits) {
      EXPECT_EQ(plan.connections, c.connections) << c.label;
    } else {
      EXPECT_EQ(plan.needed, c.needed) << c.label;
    }
  }
}

}  // namespace
