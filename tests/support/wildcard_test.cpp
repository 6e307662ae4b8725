#include "support/wildcard.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(Wildcard, MatchesAsTheOriginalFileSystem) {
  struct Case { const char* pattern; const char* name; bool want; } cases[] = {
      {"*.*", "ARC.ZIP", true},
      {"*.*", "README", true},          // no dot: matches as "README."
      {"OLD.*", "OLD", true},
      {"OLD.*", "OLDER", false},
      {"*.ZIP", "a.zip", true},         // case-insensitive
      {"*.ZIP", "a.zip.bak", false},
      {"*.ZIP", "a.b.zip", true},       // '*' runs over dots
      {"*", "a.b.c", true},
      {"?.ZIP", "ab.zip", false},
      {"??.ZIP", "ab.zip", true},
      {"A?C", "ABC", true},
      {"A?C", "AC", false},
      {"*ZIP", "ZIP", true},
      {"*A*B*C", "xxAyyBzzC", true},
      {"*A*B*C", "xxAyyCzzB", false},
      {"\x8E*", "\x84rger", true},     // Ä* matches ärger
      {"\xC9*", "\x90X", false},        // only a-z and the umlauts fold
      {"X.ZIP", "x.zip", true},
      {"README.", "README", true},
      {"*.", "README", true},
      {"*.", "A.B", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
}

TEST(Wildcard, LongStarPatternsStayCheap) {
  // Naive backtracking would take ages here.
  const std::string name(4000, 'a');
  EXPECT_FALSE(MatchesWildcard("*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(HasWildcard("A?"));
  EXPECT_FALSE(HasWildcard("A.ZIP"));
}

}  // namespace
}  // namespace dv
