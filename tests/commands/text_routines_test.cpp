// itoa, IntToStr and my_strcpy.
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pelu.h"

namespace {

// Checks the three text routines that the line builders rest on: number to text in the shared
// strtemp, number to text in a caller's buffer, and a copy that returns the end of what it wrote.
// The last test chains them as a builder would.
struct NumberCase {
  int value;
  const char *text;  // what IntToStr leaves in strtemp
};

// strtemp holds 9 chars; longer numbers leave it empty, never overrun it.
const NumberCase kNumbers[] = {
    {0, "0"},
    {-5, "-5"},
    {42, "42"},
    {999999999, "999999999"},  // fills strtemp to its last byte, the NUL
    {-99999999, "-99999999"},
    {1000000000, ""},
    {-100000000, ""},
    {INT_MAX, ""},
    {INT_MIN, ""},
};

TEST(IntToStr, WritesDecimalIntoStrtempOrNothingWhenTooLong) {
  for (const NumberCase &row : kNumbers) {
    SCOPED_TRACE(row.value);
    // With strtemp full of x, an empty text can only come from a NUL that IntToStr wrote.
    std::memset(strtemp, 'x', sizeof strtemp);
    EXPECT_EQ(IntToStr(row.value), strtemp);
    EXPECT_STREQ(strtemp, row.text);
  }
}

TEST(IntToStr, SecondCallReplacesTheFirstText) {
  char *first = IntToStr(123456);
  char *second = IntToStr(7);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "7");
}

TEST(Itoa, WritesDecimalWhateverTheRadix) {
  const struct {
    int value;
    int radix;
    const char *text;
  } rows[] = {
      {255, 16, "255"},
      {-7, 2, "-7"},
      {0, 10, "0"},
      {INT_MAX, 10, "2147483647"},
      {INT_MIN, 10, "-2147483648"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    // INT_MIN needs 11 characters and the NUL.
    char buffer[12];  // the most a caller must provide
    itoa(row.value, buffer, row.radix);
    EXPECT_STREQ(buffer, row.text);
  }
}

TEST(MyStrcpy, EmptySourceWritesOnlyTheNul) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(my_strcpy(buffer, ""), buffer);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'b');
}

TEST(MyStrcpy, ChainedCallsBuildALineAndEndAtItsNul) {
  char buffer[16];
  char *end = my_strcpy(buffer, "A");
  end = my_strcpy(end, "B");
  end = my_strcpy(end, ",");
  // The text is copied out of strtemp at once, before another IntToStr call can replace it.
  end = my_strcpy(end, IntToStr(12));
  EXPECT_STREQ(buffer, "AB,12");
  EXPECT_EQ(end, buffer + 5);
  EXPECT_EQ(*end, '\0');
}

}  // namespace
