#include "encoder/source_list.h"

#include <string>

#include <gtest/gtest.h>

namespace orvelle {
namespace {

std::string Name(int i) {
  return "src/mod" + std::to_string(i % 37) + "/File" + std::to_string(i) + ".src";
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

TEST(SourceList, ManySourcesAreFoundBySpellingAndWithoutRegardToCase) {
  // Enough sources for the tables to grow several times; lookups jump around
  // so that the latest spelling seldom answers.
  constexpr int kCount = 5000;
  SourceList list;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(list.IndexOf(Name(i)), -1) << i;
    ASSERT_EQ(list.Add(Name(i)), i);
    ASSERT_EQ(list.IndexOf(Name(i / 2)), i / 2) << i;
  }
  for (int round = 0; round < 2; ++round) {  // the second round finds the variants as spellings
    for (int k = 0; k < kCount; ++k) {
      const int i = (k * 7919) % kCount;
      ASSERT_EQ(list.IndexOf(Upper(Name(i))), i) << i;
      ASSERT_EQ(list.IndexOf(Name(i)), i) << i;
      ASSERT_EQ(list.IndexOf(Name(i + kCount)), -1) << i;
    }
  }
  EXPECT_EQ(list.Count(), kCount);
  // The empty name is a name like any other.
  EXPECT_EQ(list.IndexOf(""), -1);
  EXPECT_EQ(list.Add(""), kCount);
  EXPECT_EQ(list.IndexOf(Name(3)), 3);
  EXPECT_EQ(list.IndexOf(""), kCount);
  EXPECT_EQ(list.Get(42).filename, Name(42));
}

}  // namespace
}  // namespace orvelle
