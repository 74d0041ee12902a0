// A station address from its text, for tables of cases.
#pragma once

#include <gtest/gtest.h>

#include "ax25/address.h"

namespace ax25 {

inline Address Call(const char* text) {
  Address a;
  EXPECT_TRUE(ParseAddress(text, a)) << text;
  return a;
}

}  // namespace ax25
