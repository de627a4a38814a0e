#include "engine/LetterCase.h"

#include <gtest/gtest.h>

#include "engine/Batch.h"
#include "engine/FileListing.h"

namespace kelvaro {
namespace {

// Only the 26 ASCII capitals fold; their neighbours and every byte above 127
// (Latin-1 capitals, UTF-8 sequences) stay as they are.
TEST(LetterCase, FoldsOnlyAsciiCapitals) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const int expected = b >= 'A' && b <= 'Z' ? b + 32 : b;
    EXPECT_EQ(FoldCase(c), expected) << b;
  }
}

// The file list's pattern and the same-folder check fold alike.
TEST(LetterCase, ListingAndFolderCheckAgree) {
  struct {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"/Photos/Trip", "/photos/TRIP", true},
      {"/photos/[x", "/photos/{x", false},     // '[' is 'Z' + 1, '{' is 'z' + 1
      {"/photos/@", "/photos/`", false},       // 'A' - 1 and 'a' - 1
      {"/photos/\xC3\x89t\xC3\xA9", "/photos/\xC3\xA9t\xC3\xA9", false},  // É and é
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSameFolder(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(MatchesWildcard(c.a, c.b), c.same) << c.a << " ~ " << c.b;
  }
}

}  // namespace
}  // namespace kelvaro
