// The installed tree and the Debian package: files in place, validators happy,
// and the installed command working.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace kelvaro::testing {
namespace {

const std::string kId = "org.example.Kelvaro";
const int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// Width and height from a PNG file's header.
std::pair<int, int> PngSize(const std::string& path) {
  const std::vector<std::uint8_t> b = ReadBytes(path);
  if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return {0, 0};
  auto be32 = [&](std::size_t at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
  return {be32(16), be32(20)};
}

std::vector<std::string> ExpectedFiles() {
  std::vector<std::string> files = {
      "bin/kelvaro-batch",
      "share/applications/" + kId + ".desktop",
      "share/metainfo/" + kId + ".metainfo.xml",
      "share/icons/hicolor/scalable/apps/" + kId + ".svg",
      "share/man/man1/kelvaro-batch.1" KELVARO_MAN_SUFFIX,
  };
  if (KELVARO_HAVE_APP) {
    files.push_back("bin/kelvaro");
    files.push_back("share/man/man1/kelvaro.1" KELVARO_MAN_SUFFIX);
  }
  if (KELVARO_HAVE_PNG_ICONS)
    for (int s : kIconSizes)
      files.push_back("share/icons/hicolor/" + std::to_string(s) + "x" + std::to_string(s) +
                      "/apps/" + kId + ".png");
  return files;
}

// Runs the command when its program is installed; false (and a note) otherwise.
bool RunIfPresent(const std::vector<std::string>& command, RunResult& result) {
  if (!OnPath(command[0])) return false;
  result = RunProgram("/usr/bin/env", command);
  return true;
}

TEST(Install, PutsEveryFileInPlaceAndTheValidatorsAcceptThem) {
  TempDir prefix;
  const RunResult install =
      RunProgram(KELVARO_CMAKE, {"--install", KELVARO_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  for (const std::string& file : ExpectedFiles()) EXPECT_TRUE(Exists(prefix / file)) << file;
  if (KELVARO_HAVE_PNG_ICONS)
    for (int s : kIconSizes) {
      const std::string png = prefix / ("share/icons/hicolor/" + std::to_string(s) + "x" +
                                        std::to_string(s) + "/apps/" + kId + ".png");
      EXPECT_EQ(PngSize(png), std::make_pair(s, s)) << png;
    }

  const RunResult version = RunProgram(prefix / "bin/kelvaro-batch", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvaro-batch " KELVARO_VERSION "\n");

  std::vector<std::string> skipped;
  RunResult r;
  if (RunIfPresent({"desktop-file-validate", prefix / ("share/applications/" + kId + ".desktop")}, r))
    EXPECT_TRUE(r.status == 0 && r.out.empty()) << r.out << r.err;
  else
    skipped.push_back("desktop-file-validate");
  if (RunIfPresent({"appstreamcli", "validate", "--no-net",
                    prefix / ("share/metainfo/" + kId + ".metainfo.xml")}, r))
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  else
    skipped.push_back("appstreamcli");
  if (!skipped.empty()) {
    std::string names;
    for (const std::string& s : skipped) names += " " + s;
    GTEST_SKIP() << "files checked; not installed, so not run:" << names;
  }
}

TEST(Install, DebianPackageDeclaresItsDependenciesAndUnpacksToAWorkingCommand) {
  if (!OnPath("dpkg-deb") || !OnPath("dpkg")) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir work;
  const RunResult pack = RunProgram(KELVARO_CPACK, {"-G", "DEB", "--config",
                                             std::string(KELVARO_BUILD_DIR) + "/CPackConfig.cmake",
                                             "-B", work.path()});
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  std::string deb;
  for (const std::string& name : Tree(work.path()))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".deb" && name.find('/') == std::string::npos)
      deb = work / name;
  ASSERT_FALSE(deb.empty());

  const RunResult info = RunProgram("/usr/bin/env", {"dpkg-deb", "-I", deb});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Package: kelvaro\n"), std::string::npos) << info.out;
  for (const char* dependency : {"libc6", "libjpeg62-turbo", "fonts-noto-cjk", "qt6-qpa-plugins"})
    EXPECT_NE(info.out.find(dependency), std::string::npos) << dependency << "\n" << info.out;
  if (KELVARO_HAVE_APP) {
    EXPECT_NE(info.out.find("libqt6widgets6"), std::string::npos) << info.out;
  }

  const RunResult contents = RunProgram("/usr/bin/env", {"dpkg-deb", "-c", deb});
  ASSERT_EQ(contents.status, 0) << contents.err;
  for (const std::string& file : ExpectedFiles())
    EXPECT_NE(contents.out.find("./usr/" + file + "\n"), std::string::npos) << file;

  const std::string root = work / "root";
  const RunResult unpack = RunProgram("/usr/bin/env", {"dpkg", "-x", deb, root});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  MakeFolder(work / "photos");
  WriteJpeg(work / "photos/a.jpg", 64, 48);
  const RunResult batch = RunProgram(root + "/usr/bin/kelvaro-batch", {work / "photos"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.out, "缩略图生成:" + (work / "photos/a.jpg") + "-->" + (work / "photos/tba.jpg") + "\n");
}

}  // namespace
}  // namespace kelvaro::testing
