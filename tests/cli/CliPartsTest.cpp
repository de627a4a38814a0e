// The pure parts of kelvaro-batch: field limits, argument reading, error wording.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/BatchArguments.h"
#include "cli/BatchPlan.h"
#include "cli/FieldLimits.h"

namespace kelvaro::cli {
namespace {

TEST(FieldLimits, BoundariesAndTexts) {
  struct Case {
    const char* text;
    FieldKind kind;
    int value;
    const char* refusal;
  };
  const Case cases[] = {
      {"1", FieldKind::Rate, 1, ""},
      {"100", FieldKind::Rate, 100, ""},
      {"101", FieldKind::Rate, 0, "本程序只提供缩小图片功能！"},
      {"0", FieldKind::Rate, 0, "最小尺寸为1！"},
      {"$32", FieldKind::Rate, 50, ""},
      {"  7", FieldKind::Rate, 7, ""},
      {"7 ", FieldKind::Rate, 0, "请输入数字！"},
      {"", FieldKind::Pixels, 0, "请输入数字！"},
      {"1000", FieldKind::Pixels, 1000, ""},
      {"1001", FieldKind::Pixels, 0, "最大尺寸为1000！"},
      {"101", FieldKind::Pixels, 101, ""},
      {"-2147483648", FieldKind::Pixels, 0, "最小尺寸为1！"},
      {"2147483648", FieldKind::Pixels, 0, "请输入数字！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FieldReading r = ReadField(c.text, c.kind);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(BatchArguments, RulesCarryOnlyTheirNumbers) {
  struct Case {
    std::vector<std::string> args;
    ThumbnailRequest request;
  };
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
  BatchArguments a = ParseArguments({"--out", "/t", "-j", "4", "x", "--", "--rate", "-"});
  EXPECT_EQ(a.naming, NamingRule::KeepNameInFolder);
  EXPECT_EQ(a.outFolder, "/t");
  EXPECT_EQ(a.prefix, "");
  EXPECT_EQ(a.jobs, 4u);
  EXPECT_EQ(a.paths, (std::vector<std::string>{"x", "--rate", "-"}));

  a = ParseArguments({"p", "--prefix", "中"});
  EXPECT_EQ(a.naming, NamingRule::PrefixInSourceFolder);
  EXPECT_EQ(a.prefix, "中");
  EXPECT_EQ(a.jobs, 0u);  // one per core

  EXPECT_TRUE(ParseArguments({"--help"}).help);
  EXPECT_TRUE(ParseArguments({"--version"}).version);
  EXPECT_THROW(ParseArguments({"--prefix", "中文字", "p"}), Refusal);
  EXPECT_THROW(ParseArguments({"--jobs", "-1", "p"}), Refusal);
  EXPECT_THROW(ParseArguments({"--jobs", "10000", "p"}), Refusal);
}

TEST(BatchArguments, MemoryLimitSizes) {
  const std::pair<const char*, std::uint64_t> sizes[] = {
      {"1500M", std::uint64_t{1500} << 20}, {"2G", std::uint64_t{2} << 30},
      {"1m", std::uint64_t{1} << 20},       {"9999999G", std::uint64_t{9999999} << 30},
      {"0M", 0}, {"M", 0}, {"1500", 0}, {"1500K", 0}, {"1.5G", 0}, {"-1G", 0}, {"+1G", 0},
      {" 1G", 0}, {"1G ", 0}, {"1 G", 0}, {"10000000G", 0}, {"", 0}};
  for (const auto& [text, bytes] : sizes) EXPECT_EQ(ParseMemorySize(text), bytes) << text;
  EXPECT_EQ(ParseArguments({"--memory-limit=2G", "p"}).memoryLimit, std::uint64_t{2} << 30);
  EXPECT_EQ(ParseArguments({"p"}).memoryLimit, 0u);  // half the physical memory
  EXPECT_THROW(ParseArguments({"--memory-limit", "0G", "p"}), Refusal);
  EXPECT_THROW(ParseArguments({"--memory-limit", "1G", "--memory-limit", "2G", "p"}), Refusal);
}

TEST(ErrorReportText, AddsAFullStopAfterCharactersAbove46) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"JPEG error #53", "JPEG error #53."},
      {"Stream write error", "Stream write error."},
      {"ends with a stop.", "ends with a stop."},
      {"ends with a dash -", "ends with a dash -"},   // 45
      {"ends with a bracket)", "ends with a bracket)"},  // 41
      {"ends with a slash/", "ends with a slash/."},     // 47
      {"中文", "中文."},
  };
  for (const auto& [text, worded] : cases) EXPECT_EQ(ErrorReportText(text), worded) << text;
}

}  // namespace
}  // namespace kelvaro::cli
