/*
 * Checks the default value of the build's apex domain constant.
 */
#include <gtest/gtest.h>

#include "config/build_values.h"

TEST(BuildValues, DefaultApexDomain) { EXPECT_EQ(qm::build::kApexDomain, "quillmarch.com"); }
