// Concurrent enquiries on the text files (every build, Windows included).

#include "search/concurrent_enquiries_test_support.h"

namespace {

TEST(ConcurrentEnquiries, TextFilesOnEveryThreadGiveTheSerialAnswers) {
  ScratchDir dir;
  concurrent_testing::CheckConcurrentEnquiries(dir, "");
}

}  // namespace
