#include "encoder/source_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

TEST(SourceList, FirstSpellingWinsAndOnlyNamesOfTheSameLengthMatch) {
  SourceList list;
  EXPECT_EQ(list.Add("Main.src"), 0);
  EXPECT_EQ(list.Add("main.src2"), 1);
  EXPECT_EQ(list.IndexOf("MAIN.SRC"), 0);
  EXPECT_EQ(list.IndexOf("mAiN.sRc"), 0);  // a variant again, now that it was met once
  EXPECT_EQ(list.IndexOf("MAIN.SRC2"), 1);
  EXPECT_EQ(list.IndexOf("Main.sr"), -1);
  EXPECT_EQ(list.Get(0).filename, "Main.src");
  EXPECT_EQ(list.Get(1).filename, "main.src2");
}

TEST(SourceList, AListThatComparesExactlyKeepsCaseVariantsApart) {
  // Enough sources for the table to grow, so that every source is filed
  // anew under the hash of its bytes.
  constexpr int kCount = 300;
  SourceList list;
  list.CompareExactly();
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(list.IndexOf(Name(i)), -1) << i;
    ASSERT_EQ(list.Add(Name(i)), 2 * i);
    ASSERT_EQ(list.IndexOf(Upper(Name(i))), -1) << i;
    ASSERT_EQ(list.Add(Upper(Name(i))), 2 * i + 1);
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(list.IndexOf(Name(i)), 2 * i) << i;
    ASSERT_EQ(list.IndexOf(Upper(Name(i))), 2 * i + 1) << i;
  }
  EXPECT_EQ(list.IndexOf("src/MOD1/file1.src"), -1);
  EXPECT_EQ(list.Get(1).filename, Upper(Name(0)));
}

TEST(SourceList, NamesThatDifferInOneByteAnywhereAreDifferentSources) {
  // Each name right after one that differs from it in a single byte, so that
  // the latest answer is compared with it first; every length up to 40 and
  // every place, around the eight-byte steps of the compare.
  for (std::size_t n = 1; n <= 40; ++n) {
    SourceList list;
    const std::string base(n, 'a');
    ASSERT_EQ(list.Add(base), 0);
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = base;
      other[at] = 'b';
      ASSERT_EQ(list.IndexOf(base), 0) << n << " " << at;
      ASSERT_EQ(list.IndexOf(other), -1) << n << " " << at;
      ASSERT_EQ(list.Add(other), static_cast<std::int32_t>(at + 1));
      ASSERT_EQ(list.IndexOf(other), static_cast<std::int32_t>(at + 1)) << n << " " << at;
    }
  }
}

TEST(SourceList, NamesCraftedToCollideUnderOneSeedScatterUnderAnother) {
  // Names whose hashes under one seed agree in the low bits all fall into one
  // probe run of that seed's table, so every insertion walks past all that
  // came before. A list with another seed must not notice: its work stays a
  // small multiple of the number of names.
  constexpr int kCount = 1000;  // the table then has 2048 slots
  constexpr std::uint64_t kLow = 2047;
  SourceList crafted_for(1), other(2);
  std::vector<std::string> names;
  for (int i = 0; static_cast<int>(names.size()) < kCount; ++i) {
    std::string name = "lib/m" + std::to_string(i) + ".src";
    if ((crafted_for.CaselessHash(name) & kLow) == 0) names.push_back(std::move(name));
  }
  for (SourceList* list : {&crafted_for, &other}) {
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(list->IndexOf(names[i]), -1) << i;
      ASSERT_EQ(list->Add(names[i]), i);
    }
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(list->IndexOf(Upper(names[i])), i) << i;
  }
  EXPECT_GT(crafted_for.probes(), std::uint64_t{kCount} * kCount / 4);
  EXPECT_LT(other.probes(), std::uint64_t{kCount} * 20);
}

TEST(SourceList, KeepsNamesInsideTheGivenTextsAsViewsAndCopiesTheRest) {
  const std::string text = "mappit_1(\"main.src:3\")";
  std::string scratch = "util.src";
  SourceList list(1);
  list.KeepNamesIn({text});
  const std::string_view inside = std::string_view(text).substr(10, 8);
  list.Add(inside);
  list.Add(scratch);
  scratch.assign("xxxx.xxx");  // the caller reuses its scratch
  EXPECT_EQ(list.Get(0).filename.data(), inside.data());
  EXPECT_EQ(list.Get(1).filename, "util.src");
  EXPECT_EQ(list.IndexOf("UTIL.SRC"), 1);
  // A name that runs past the end of a text is no view into it.
  list.KeepNamesIn({std::string_view(text).substr(0, 12)});
  const std::string_view across = std::string_view(text).substr(9, 6);
  const std::int32_t index = list.Add(across);
  EXPECT_NE(list.Get(index).filename.data(), across.data());
  EXPECT_EQ(list.Get(index).filename, across);
}

TEST(SeededHash, DependsOnTheSeedAndOnEveryByte) {
  const std::string text = "src/some/longer/name.src";
  const SeededHash hash(7);
  EXPECT_EQ(hash(text), SeededHash(7)(text));
  EXPECT_NE(hash(text), SeededHash(8)(text));
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] ^= 1;
    EXPECT_NE(hash(changed), hash(text)) << i;
    EXPECT_NE(hash(text.substr(0, i)), hash(text)) << i;
  }
}

}  // namespace
}  // namespace orvelle
