// The pure parts of kelvaro-batch: argument reading.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/BatchArguments.h"
#include "cli/BatchPlan.h"
#include "cli/Console.h"

namespace kelvaro::cli {
namespace {

// Each size option sets its own rule and leaves the numbers that rule doesn't use at 0. Without a
// size option the request is ByRate at 50.
TEST(BatchArguments, RulesCarryOnlyTheirNumbers) {
  struct Case {
    std::vector<std::string> args;
    // The numbers are rate, height, width, while the option text gives the width first: 160X120 is
    // expected as 0, 120, 160.
    ThumbnailRequest request;
  };
  // A leading 0x, x or $ makes a number hexadecimal. So x10xx20 splits into x10, the separator x
  // and x20, which is width 16 and height 32; $Ax$B is 10 by 11.
  const Case cases[] = {
      {{"p"}, {SizeRule::ByRate, 50, 0, 0}},
      {{"--height", "30", "p"}, {SizeRule::ByHeight, 0, 30, 0}},
      {{"--width=0x20", "p"}, {SizeRule::ByWidth, 0, 0, 32}},
      {{"--size", "160X120", "p"}, {SizeRule::Custom, 0, 120, 160}},
      {{"--fit", "x10xx20", "p"}, {SizeRule::FitLongerSide, 0, 32, 16}},
      {{"--fit", "$Ax$B", "p"}, {SizeRule::FitLongerSide, 0, 11, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const ThumbnailRequest r = ParseArguments(c.args).request;
    EXPECT_EQ(r.rule, c.request.rule);
    EXPECT_EQ(r.rate, c.request.rate);
    EXPECT_EQ(r.h, c.request.h);
    EXPECT_EQ(r.w, c.request.w);
  }
}

TEST(BatchArguments, NamingPathsAndJobs) {
  // After "--" even --rate and - are paths, and they keep their order behind the earlier x.
  BatchArguments a = ParseArguments({"--out", "/t", "-j", "4", "x", "--", "--rate", "-"});
  EXPECT_EQ(a.naming, NamingRule::KeepNameInFolder);
  EXPECT_EQ(a.outFolder, "/t");
  EXPECT_EQ(a.prefix, "");
  EXPECT_EQ(a.jobs, 4u);
  EXPECT_EQ(a.paths, (std::vector<std::string>{"x", "--rate", "-"}));

  a = ParseArguments({"p", "--prefix", "中"});
  EXPECT_EQ(a.naming, NamingRule::PrefixInSourceFolder);
  EXPECT_EQ(a.prefix, "中");
  EXPECT_EQ(a.jobs, 0u);  // one per processor

  EXPECT_TRUE(ParseArguments({"--help"}).help);
  EXPECT_TRUE(ParseArguments({"--version"}).version);
  // One such character passes above as a prefix; three are refused.
  EXPECT_THROW(ParseArguments({"--prefix", "中文字", "p"}), Refusal);
  EXPECT_THROW(ParseArguments({"--jobs", "-1", "p"}), Refusal);
  EXPECT_THROW(ParseArguments({"--jobs", "10000", "p"}), Refusal);
}

TEST(BatchArguments, MemoryLimitSizes) {
  // A result of 0 stands for refused text: the unit is required, and signs, blanks and fractions
  // are not taken. The cast comes before the shift because 2 << 30 doesn't fit a 32-bit int.
  const std::pair<const char*, std::uint64_t> sizes[] = {
      {"1500M", std::uint64_t{1500} << 20}, {"2G", std::uint64_t{2} << 30},
      {"1m", std::uint64_t{1} << 20},       {"9999999G", std::uint64_t{9999999} << 30},
      {"0M", 0}, {"M", 0}, {"1500", 0}, {"1500K", 0}, {"1.5G", 0}, {"-1G", 0}, {"+1G", 0},
      {" 1G", 0}, {"1G ", 0}, {"1 G", 0}, {"10000000G", 0}, {"", 0}};
  for (const auto& [text, bytes] : sizes) EXPECT_EQ(ParseMemorySize(text), bytes) << text;
  EXPECT_EQ(ParseArguments({"--memory-limit=2G", "p"}).memoryLimit, std::uint64_t{2} << 30);
  EXPECT_EQ(ParseArguments({"p"}).memoryLimit, 0u);  // half the physical memory
  // An absent option leaves 0, so an explicit zero has to be refused rather than pass for the
  // default.
  EXPECT_THROW(ParseArguments({"--memory-limit", "0G", "p"}), Refusal);
  EXPECT_THROW(ParseArguments({"--memory-limit", "1G", "--memory-limit", "2G", "p"}), Refusal);
}

TEST(BatchArguments, CollectionOptionsAndShortForms) {
  // In -krj8 the letters k and r are flags, and j takes the rest, 8, as its value.
  BatchArguments a = ParseArguments({"-krj8", "-0", "--files-from=-", "--shard", "2/5",
                                     "--skip-existing", "--auto-orient", "p"});
  EXPECT_TRUE(a.keepGoing);
  EXPECT_TRUE(a.recursive);
  EXPECT_EQ(a.jobs, 8u);
  EXPECT_TRUE(a.nullSeparated);
  EXPECT_EQ(a.filesFrom, "-");
  EXPECT_EQ(a.shard.index, 2u);
  EXPECT_EQ(a.shard.count, 5u);
  EXPECT_TRUE(a.skipExisting);
  EXPECT_TRUE(a.style.autoOrient);
  EXPECT_EQ(ParseArguments({"-j", "256", "p"}).jobs, 256u);
  EXPECT_EQ(ParseArguments({"--jobs=3", "p"}).jobs, 3u);
  // A file list alone is enough; paths after "--" may look like options.
  EXPECT_TRUE(ParseArguments({"--files-from", "list"}).paths.empty());
  // These pin the edges: 257 jobs is one too many, shards count from 1, a flag takes no value, and
  // -0 needs a file list.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"-j257", "p"}, {"-j", "p"}, {"--shard", "0/3", "p"},
                                             {"--shard", "3", "p"}, {"--shard", "1/0", "p"},
                                             {"-kx", "p"}, {"--recursive=yes", "p"}, {"-0", "p"}})
    EXPECT_THROW(ParseArguments(bad), Refusal) << bad[0];
}

TEST(BatchPlanParts, ShardsAndPathLists) {
  std::vector<PathPair> items;
  for (int i = 1; i <= 7; ++i) items.push_back({"s" + std::to_string(i), "d" + std::to_string(i)});
  auto sources = [](const std::vector<PathPair>& taken) {
    std::string s;
    for (const PathPair& p : taken) s += p.src + " ";
    return s;
  };
  // A shard takes every count-th item starting at its index: 1 of 3 gets items 1, 4 and 7, and 3
  // of 3 gets 3 and 6.
  EXPECT_EQ(sources(TakeShard(items, {1, 3})), "s1 s4 s7 ");
  EXPECT_EQ(sources(TakeShard(items, {3, 3})), "s3 s6 ");
  EXPECT_EQ(sources(TakeShard(items, {7, 7})), "s7 ");
  EXPECT_EQ(TakeShard(items, {8, 9}).size(), 0u);  // fewer pictures than shards

  // Empty lines are dropped, while blanks inside a name stay.
  EXPECT_EQ(SplitPathList("a\n\nb c\n", false), (std::vector<std::string>{"a", "b c"}));
  // The length 6 is given because a plain literal would end at its first null byte. With null
  // separators a newline belongs to the name.
  EXPECT_EQ(SplitPathList(std::string("x\ny\0z\0", 6), true), (std::vector<std::string>{"x\ny", "z"}));
  // A last entry without a newline still counts, and its bytes, the carriage return included, are
  // kept as they are.
  EXPECT_EQ(SplitPathList("caf\xe9\r", false), (std::vector<std::string>{"caf\xe9\r"}));
}

TEST(Counter, ShowsTheRateAndTheTimeLeftOnceAPictureIsDone) {
  struct Case {
    int done, maximum;
    double seconds;
    const char* text;
  };
  // The time left is the remaining pictures over the rate so far: 1880 / 41.5 is about 45 seconds,
  // and 9990 at 1.0/s is 2:46:30. Percentages are cut, not rounded up, and 0 of 0 counts as 100%.
  const Case cases[] = {
      {0, 2000, 0.0, "kelvaro-batch: 0/2000 (0%)"},
      {0, 2000, 5.0, "kelvaro-batch: 0/2000 (0%)"},
      {120, 2000, 120 / 41.5, "kelvaro-batch: 120/2000 (6%) 41.5/s, 0:45 left"},
      {1, 3, 10.0, "kelvaro-batch: 1/3 (33%) 0.1/s, 0:20 left"},
      {10, 10000, 10.0, "kelvaro-batch: 10/10000 (0%) 1.0/s, 2:46:30 left"},
      {7, 7, 2.0, "kelvaro-batch: 7/7 (100%) 3.5/s, 0:00 left"},
      {0, 0, 0.0, "kelvaro-batch: 0/0 (100%)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CounterText(c.done, c.maximum, c.seconds), c.text);
}

}  // namespace
}  // namespace kelvaro::cli
