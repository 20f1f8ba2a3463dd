/*
 * Checks SwallowKey against a table of modifier, key and expected result.
 */
#include "ui/key_filter.h"

#include <gtest/gtest.h>

namespace {

TEST(SwallowKeyTest, OnlyCtrlWithNOOrP) {
  struct Case {
    bool ctrl;
    unsigned key;
    bool swallowed;
  };
  // M and Q border the swallowed letters. The last two values have the low byte of 'n', so cutting
  // the key down to a char would match wrongly.
  const Case cases[] = {
      {true, 'n', true},        {true, 'N', true},           {true, 'o', true},
      {true, 'O', true},        {true, 'p', true},           {true, 'P', true},
      {false, 'n', false},      {false, 'O', false},         {false, 'p', false},
      {true, 'a', false},       {true, 'm', false},          {true, 'q', false},
      {true, 'M', false},       {true, 'Q', false},          {true, 0, false},
      {true, 'n' + 256, false}, {true, 0x4E00 | 'n', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SwallowKey(c.ctrl, c.key), c.swallowed) << c.ctrl << " " << c.key;
  }
}

}  // namespace
