/*
 * Prices one worker, settles how many workers the limit can carry, and gives connections what is
 * left.
 */
#include "server/descriptor_budget.h"

#include <algorithm>

DescriptorPlan PlanDescriptors(const DescriptorNeeds& needs) {
  DescriptorPlan plan;
  plan.perWorker = needs.perDirectory + kDescriptorsPerLoop;
  const std::uint64_t fixed = needs.inUse + kSpareDescriptors;
  const auto neededFor = [&](std::uint64_t threads) {
    return fixed + threads * plan.perWorker + kMinConnections;
  };
  plan.threads = needs.threads != 0 ? needs.threads : std::max<std::uint32_t>(needs.processors, 1);
  if (needs.threads == 0 && neededFor(plan.threads) > needs.limit) {
    // As many workers as fit; one at least, for the figures of a refusal.
    const std::uint64_t room = needs.limit > fixed + kMinConnections
                                   ? (needs.limit - fixed - kMinConnections) / plan.perWorker
                                   : 0;
    // With limit 100, 10 in use, 8 per directory and 8 processors, room is (100 - 26 - 16) / 10 =
    // 5 workers.
    plan.threads = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(room, 1, plan.threads));
  }
  plan.needed = neededFor(plan.threads);
  if (plan.needed > needs.limit) return plan;
  plan.fits = true;
  // The check above keeps this unsigned subtraction from wrapping and leaves at least
  // kMinConnections; in that example, 100 - 26 - 50 = 24.
  plan.connections = std::min(kMaxConnections, needs.limit - fixed - plan.threads * plan.perWorker);
  return plan;
}
