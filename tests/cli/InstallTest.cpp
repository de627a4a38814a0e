// The installed tree and the Debian package: files in place, validators and
// lintian happy, the installed command and the file-manager actions working.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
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
      "share/icons/hicolor/scalable/apps/" + kId + ".svg",
      "share/man/man1/kelvaro-batch.1" KELVARO_MAN_SUFFIX,
      "share/doc/kelvaro/copyright",
      "share/doc/kelvaro/changelog" KELVARO_MAN_SUFFIX,
      "share/kio/servicemenus/kelvaro-thumbnails.desktop",
      "libexec/kelvaro/thumbnail-action",
      "share/doc/kelvaro/examples/slurm-thumbnails.sbatch",
      "share/bash-completion/completions/kelvaro-batch",
      "share/zsh/vendor-completions/_kelvaro-batch",
      "share/fish/vendor_completions.d/kelvaro-batch.fish",
      KELVARO_MODULE_DIR "/kelvaro-natural-order.so",
  };
  if (KELVARO_HAVE_APP) {
    files.push_back("bin/kelvaro");
    files.push_back("share/applications/" + kId + ".desktop");
    files.push_back("share/metainfo/" + kId + ".metainfo.xml");
    files.push_back("share/man/man1/kelvaro.1" KELVARO_MAN_SUFFIX);
  }
  if (KELVARO_HAVE_PNG_ICONS)
    for (int s : kIconSizes)
      files.push_back("share/icons/hicolor/" + std::to_string(s) + "x" + std::to_string(s) +
                      "/apps/" + kId + ".png");
  return files;
}

// The value of a key in one group of a desktop entry file; empty when absent.
std::string DesktopValue(const std::string& text, const std::string& group, const std::string& key) {
  std::string current;
  for (const std::string& line : Lines(text)) {
    if (!line.empty() && line.front() == '[') current = line;
    else if (current == "[" + group + "]" && line.rfind(key + "=", 0) == 0)
      return line.substr(key.size() + 1);
  }
  return {};
}

// The build installed into a fresh prefix.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult install =
        RunProgram(KELVARO_CMAKE, {"--install", KELVARO_BUILD_DIR, "--prefix", prefix_.path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }
  TempDir prefix_;
};

// The set-up installs every tool these checks run: a missing one fails.
#define ASSERT_TOOL(program, package)                                                       \
  ASSERT_TRUE(OnPath(program)) << program " is not installed (scripts/setup.sh installs " \
                               << package << ")"

TEST_F(Install, PutsEveryFileInPlace) {
  for (const std::string& file : ExpectedFiles()) EXPECT_TRUE(Exists(prefix_ / file)) << file;
  if (KELVARO_HAVE_PNG_ICONS)
    for (int s : kIconSizes) {
      const std::string png = prefix_ / ("share/icons/hicolor/" + std::to_string(s) + "x" +
                                         std::to_string(s) + "/apps/" + kId + ".png");
      EXPECT_EQ(PngSize(png), std::make_pair(s, s)) << png;
    }

  // "Open With" for pictures and folders, one path at a time; the window's
  // class (its program name) groups it with the menu entry in task bars.
  if (KELVARO_HAVE_APP) {
    const std::string entry = ReadText(prefix_ / ("share/applications/" + kId + ".desktop"));
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "Exec"), "kelvaro %f");
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "MimeType"), "image/jpeg;inode/directory;");
    EXPECT_EQ(DesktopValue(entry, "Desktop Entry", "StartupWMClass"), "kelvaro");
  }

  const RunResult version = RunProgram(prefix_ / "bin/kelvaro-batch", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvaro-batch " KELVARO_VERSION "\n");
}

// The command loads Qt Core only with its natural-order module, which it finds
// from where it is installed: "2" before "10".
TEST_F(Install, TheCommandFindsItsNaturalOrderAndLinksNoQt) {
  ASSERT_TOOL("readelf", "binutils");
  const RunResult dynamic = RunProgram("/usr/bin/env", {"readelf", "-d", prefix_ / "bin/kelvaro-batch"});
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  EXPECT_NE(dynamic.out.find("libjpeg.so.62"), std::string::npos) << dynamic.out;
  EXPECT_EQ(dynamic.out.find("libQt6"), std::string::npos) << dynamic.out;

  TempDir photos;
  for (const char* folder : {"10", "2"}) {
    MakeFolder(photos / folder);
    WriteJpeg(photos / folder + "/a.jpg", 64, 48);
  }
  const RunResult r = RunProgram(prefix_ / "bin/kelvaro-batch", {"-r", photos.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "缩略图生成:" + (photos / "2/a.jpg") + "-->" + (photos / "2/tba.jpg") + "\n" +
                       "缩略图生成:" + (photos / "10/a.jpg") + "-->" + (photos / "10/tba.jpg") + "\n");
}

// The desktop entry and the metainfo come with the window program.
TEST_F(Install, ShellCompletionLoadsFromEachShellsFolder) {
  const RunResult r = RunProgram("/bin/bash", {KELVARO_COMPLETION_CHECK, prefix_ / "share", prefix_ / "bin"});
  if (r.status == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Install, DesktopFileIsValid) {
  if (!KELVARO_HAVE_APP) GTEST_SKIP() << "built without the window program, which the entry starts";
  ASSERT_TOOL("desktop-file-validate", "desktop-file-utils");
  const RunResult r = RunProgram(
      "/usr/bin/env", {"desktop-file-validate", prefix_ / ("share/applications/" + kId + ".desktop")});
  EXPECT_TRUE(r.status == 0 && r.out.empty()) << r.out << r.err;
}

TEST_F(Install, MetainfoIsValid) {
  if (!KELVARO_HAVE_APP) GTEST_SKIP() << "built without the window program, which the metainfo describes";
  ASSERT_TOOL("appstreamcli", "appstream");
  const RunResult r = RunProgram("/usr/bin/env", {"appstreamcli", "validate", "--no-net",
                                                  prefix_ / ("share/metainfo/" + kId + ".metainfo.xml")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The English translation the build made is inside the installed window
// program, byte for byte (it is embedded, not compressed), so it goes
// wherever the program goes.
TEST_F(Install, TheWindowCarriesItsTranslation) {
  if (!KELVARO_HAVE_APP) GTEST_SKIP() << "built without the window program";
  const std::vector<std::uint8_t> qm = ReadBytes(KELVARO_QM_FILE);
  ASSERT_GT(qm.size(), 1000u) << KELVARO_QM_FILE;
  const std::vector<std::uint8_t> program = ReadBytes(prefix_ / "bin/kelvaro");
  EXPECT_NE(std::search(program.begin(), program.end(), qm.begin(), qm.end()), program.end())
      << KELVARO_QM_FILE << " is not in the installed bin/kelvaro";
}

// A program that writes its arguments, one a line, to a file.
void FakeNotifier(const std::string& path, const std::string& record) {
  WriteText(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n");
  chmod(path.c_str(), 0755);
}

// The service menu's two actions, run as a file manager runs them: the
// chosen paths as separate arguments, among them names a shell would read as
// code. The thumbnails land beside the originals; the notifier shows the result.
TEST_F(Install, FileManagerActionsMakeThumbnailsBesideTheOriginals) {
  const TempDir& prefix = prefix_;
  const std::string menu = ReadText(prefix / "share/kio/servicemenus/kelvaro-thumbnails.desktop");
  const std::string helper = prefix / "libexec/kelvaro/thumbnail-action";
  EXPECT_EQ(DesktopValue(menu, "Desktop Entry", "MimeType"), "image/jpeg;inode/directory;");
  EXPECT_EQ(DesktopValue(menu, "Desktop Entry", "Actions"), "thumbnailsRate50;thumbnailsFit200;");

  struct Action {
    const char* id;
    const char* name;
    std::vector<std::string> rule;
    int width, height;  // of the thumbnail of a 400 x 300 picture
  };
  const Action actions[] = {
      {"thumbnailsRate50", "制作缩略图（50%）", {"--rate", "50"}, 200, 150},
      {"thumbnailsFit200", "制作缩略图（最大200像素）", {"--fit", "200x200"}, 200, 150},
  };
  for (const Action& action : actions) {
    SCOPED_TRACE(action.id);
    const std::string group = std::string("Desktop Action ") + action.id;
    EXPECT_EQ(DesktopValue(menu, group, "Name"), action.name);
    EXPECT_EQ(DesktopValue(menu, group, "Exec"),
              "\"" + helper + "\" " + action.rule[0] + " " + action.rule[1] + " %F");

    for (const char* notifier : {"kdialog", "notify-send", ""}) {
      SCOPED_TRACE(notifier);
      TempDir work;
      MakeFolder(work / "bin");
      MakeFolder(work / "photos");
      const std::string record = work / "shown";
      if (*notifier) FakeNotifier(work / (std::string("bin/") + notifier), record);
      const std::string odd = work / "photos/$(touch INJECTED) a'b\"c.jpg";
      WriteJpeg(odd, 400, 300);
      MakeFolder(work / "album");
      WriteJpeg(work / "album/x.jpg", 400, 300);

      std::vector<std::string> args = {"PATH=" + (work / "bin") + ":/usr/bin:/bin", helper};
      args.insert(args.end(), action.rule.begin(), action.rule.end());
      args.push_back(odd);
      args.push_back(work / "album");
      const RunResult r = RunProgram("/usr/bin/env", args, work.path());
      EXPECT_EQ(r.status, 0) << r.out << r.err;

      const JpegSize a = ReadJpegSize(work / "photos/tb$(touch INJECTED) a'b\"c.jpg");
      const JpegSize x = ReadJpegSize(work / "album/tbx.jpg");
      EXPECT_TRUE(a.ok && a.width == action.width && a.height == action.height);
      EXPECT_TRUE(x.ok && x.width == action.width && x.height == action.height);
      EXPECT_FALSE(Exists(work / "INJECTED") || Exists(work / "photos/INJECTED"));
      if (*notifier) {
        const std::vector<std::string> shown = Lines(ReadText(record));
        ASSERT_FALSE(shown.empty());
        const std::string all = ReadText(record);
        EXPECT_NE(all.find(action.name), std::string::npos) << all;
        EXPECT_NE(all.find("album/tbx.jpg"), std::string::npos) << all;
      } else {
        EXPECT_FALSE(Exists(record));
      }
    }
  }

  // A failure shows as an error: kdialog's error box, with the reason.
  TempDir work;
  MakeFolder(work / "bin");
  FakeNotifier(work / "bin/kdialog", work / "shown");
  WriteText(work / "broken.jpg", "not a picture");
  const RunResult r = RunProgram(
      "/usr/bin/env", {"PATH=" + (work / "bin") + ":/usr/bin:/bin", helper, "--rate", "50", work / "broken.jpg"});
  EXPECT_EQ(r.status, 1);
  const std::string shown = ReadText(work / "shown");
  EXPECT_NE(shown.find("--error\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("JPEG error #"), std::string::npos) << shown;
}

TEST(DebianPackage, DeclaresItsDependenciesAndUnpacksToAWorkingCommand) {
  ASSERT_TOOL("dpkg-deb", "dpkg");
  ASSERT_TOOL("dpkg", "dpkg");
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
  // Its natural-order module comes with it: a tree of two folders sorts.
  for (const char* folder : {"tree/10", "tree/2"}) {
    MakeFolder(work / folder);
    WriteJpeg(work / folder + "/a.jpg", 64, 48);
  }
  const RunResult tree = RunProgram(root + "/usr/bin/kelvaro-batch", {"-r", work / "tree"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  const std::vector<std::string> lines = Lines(tree.out);
  ASSERT_EQ(lines.size(), 2u) << tree.out;
  EXPECT_NE(lines[0].find(work / "tree/2/a.jpg"), std::string::npos) << tree.out;

  // Debian's own checks: no error and no warning; in a hardened (release)
  // build also none of the notes on hardening and leftover sections.
  ASSERT_TOOL("lintian", "lintian");
  const RunResult lint = RunProgram("/usr/bin/env", {"lintian", "--no-cfg", "--display-info", deb});
  std::string complaints;
  for (const std::string& line : Lines(lint.out)) {
    const bool binaryNote = line.find(": hardening-") != std::string::npos ||
                            line.find(": binary-has-unneeded-section") != std::string::npos;
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 || (KELVARO_HARDENED && binaryNote))
      complaints += line + "\n";
  }
  EXPECT_EQ(complaints, "") << lint.err;
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

}  // namespace
}  // namespace kelvaro::testing
