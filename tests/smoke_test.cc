/*
 * Checks that Fail, given a false condition, throws FatalError with the formatted text.
 */
#include <gtest/gtest.h>

#include "base/fail.h"

TEST(Fail, RaisesWithFormattedText) {
  try {
    Fail(false, "Ongeldige optie %s", "-x");
    FAIL() << "Fail returned";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.Text(), "Ongeldige optie -x");
  }
}
