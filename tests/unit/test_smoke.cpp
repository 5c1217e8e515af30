/*
 * Pins the record limit, since larger records are refused when loading.
 */
#include <gtest/gtest.h>

#include "gedcom.h"

TEST(Limits, RecordBufferIsFiveThousandBytes) { EXPECT_EQ(GED_RECORD_LIMIT, 5000); }
