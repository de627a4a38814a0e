// kelvaro-batch's argument reading, case by case: what each argument vector
// reads as, or the exact refusal, and the help text byte for byte.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/BatchArguments.h"

namespace kelvaro::cli {
namespace {

// The fields that differ from a run without options, in a fixed order; a
// refusal as its text, with " [hint]" when the --help line follows it.
std::string Reading(const std::vector<std::string>& args) {
  // Declared outside the try so that the printing below can use it. A refusal returns at once with
  // its own text alone, so nothing shows of the options read before it.
  BatchArguments a;
  try {
    a = ParseArguments(args);
  } catch (const Refusal& refusal) {
    // The text already begins with "kelvaro-batch: ", and the hint is kept apart as a mark of its
    // own. The table thereby fixes which refusals point at --help: a bad value such as "--rate 0"
    // does not, an unknown option such as "--bogus" does.
    return std::string("refused: ") + refusal.what() + (refusal.hintAtHelp() ? " [hint]" : "");
  }
  // Differences are taken against a default-made object, not against numbers repeated here. An
  // option given its own default therefore reads like one left out: "--filter sample --quality 90
  // --icc drop p" gives only "paths=['p']".
  const BatchArguments none;
  std::ostringstream s;
  const ThumbnailRequest& r = a.request;
  // The four size fields print as one group as soon as one of them differs, in the order rule,
  // rate, width, height. The fields a rule does not use show as 0: "--rate 1" gives
  // "rule=1:1:0x0", and "--height 1000" gives "rule=2:0:0x1000".
  if (r.rule != none.request.rule || r.rate != none.request.rate || r.h != none.request.h ||
      r.w != none.request.w)
    s << "rule=" << static_cast<int>(r.rule) << ":" << r.rate << ":" << r.w << "x" << r.h << " ";
  // Enumerations print as their numbers, here and for rule, filter and icc, so renumbering the
  // enumerators changes the expected texts in the table even when the options behave the same.
  if (a.naming != none.naming) s << "naming=" << static_cast<int>(a.naming) << " ";
  // The default prefix is not empty, which is why "--prefix ''" shows up as "prefix=''". "--out
  // /t" shows the same empty prefix next to naming=2, because naming by folder also clears it. The
  // default folder is empty, so "--out ''" leaves only naming=2 to tell that the option was given.
  if (a.prefix != none.prefix) s << "prefix='" << a.prefix << "' ";
  if (a.outFolder != none.outFolder) s << "out='" << a.outFolder << "' ";
  if (a.jobs != none.jobs) s << "jobs=" << a.jobs << " ";
  // The limit is held in bytes, with units of 1024: "2G" is 2 * 1024 * 1024 * 1024 = 2147483648,
  // and "1500m" is 1500 * 1048576 = 1572864000.
  if (a.memoryLimit != none.memoryLimit) s << "memory=" << a.memoryLimit << " ";
  // A flag prints once however often it was given, so "-kk" reads like "-k". The order is that of
  // these lines and not of the arguments: "-kh" and "-hk" both read "keep-going help".
  if (a.keepGoing) s << "keep-going ";
  if (a.recursive) s << "recursive ";
  if (a.skipExisting) s << "skip-existing ";
  if (a.style.autoOrient) s << "auto-orient ";
  if (a.style.filter != none.style.filter) s << "filter=" << static_cast<int>(a.style.filter) << " ";
  if (a.style.quality != none.style.quality) s << "quality=" << a.style.quality << " ";
  if (a.style.icc != none.style.icc) s << "icc=" << static_cast<int>(a.style.icc) << " ";
  if (a.dryRun) s << "dry-run ";
  if (a.filesFrom != none.filesFrom) s << "files-from='" << a.filesFrom << "' ";
  if (a.nullSeparated) s << "null ";
  // Index and count belong together, so both print when either differs. The default is 1 of 1,
  // which is why "--shard 1/1" leaves no trace, while "01/02" reads as "shard=1/2".
  if (a.shard.index != none.shard.index || a.shard.count != none.shard.count)
    s << "shard=" << a.shard.index << "/" << a.shard.count << " ";
  // Help and version do not stop the reading. The other fields still fill, and "--help --version"
  // sets both. With help set, neither a missing path nor "-0" without --files-from is refused:
  // "--help -0" reads "null help paths=[]".
  if (a.help) s << "help ";
  if (a.version) s << "version ";
  s << "paths=[";
  // The quotes tell an empty argument from none: {""} gives "paths=['']", while a list without
  // paths gives "paths=[]". They also keep 'a' 'b' apart from one path with a space in it.
  for (std::size_t i = 0; i < a.paths.size(); ++i) s << (i ? " " : "") << "'" << a.paths[i] << "'";
  s << "]";
  return s.str();
}

// One row of the table: the arguments without the program's name, and the exact text that Reading
// must return for them.
struct Case {
  std::vector<std::string> args;
  const char* reading;
};

// Names the case in a failure message. The brackets make empty arguments and blanks visible:
// {"--rate", " 5", "p"} becomes "<--rate>< 5><p>".
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "<" + a + ">";
  return s;
}

// Arguments are judged from left to right, so "--rate 0 --bogus" is refused for the rate and
// "--bogus --rate 0" for the unknown name. What depends on several options waits for the end: "-0
// --files-from l" is accepted although -0 comes first. An option that needs a value takes the next
// argument whatever it looks like, so "--out --" names a folder "--". Prefixes are measured in
// characters, not bytes, but short options are read by the byte: "-é" is refused at 0xC3, the
// first byte of its UTF-8 form.
const Case kCases[] = {
    // No options: paths alone, in order; a lone "-" and an empty argument are paths.
    {{"p"}, "paths=['p']"},
    {{}, "refused: kelvaro-batch: no PATH given [hint]"},
    {{"a", "b"}, "paths=['a' 'b']"},
    {{"-"}, "paths=['-']"},
    {{""}, "paths=['']"},
    {{"-", "p"}, "paths=['-' 'p']"},
    // The size rules: each value through the window's field checks.
    {{"--rate", "1", "p"}, "rule=1:1:0x0 paths=['p']"},
    {{"--rate=100", "p"}, "rule=1:100:0x0 paths=['p']"},
    {{"--rate", "0", "p"}, "refused: kelvaro-batch: --rate 0: 最小尺寸为1！"},
    {{"--rate", "101", "p"}, "refused: kelvaro-batch: --rate 101: 本程序只提供缩小图片功能！"},
    {{"--rate", "", "p"}, "refused: kelvaro-batch: --rate : 请输入数字！"},
    {{"--rate=", "p"}, "refused: kelvaro-batch: --rate : 请输入数字！"},
    {{"--rate", " 5", "p"}, "rule=1:5:0x0 paths=['p']"},
    {{"--rate", "-5", "p"}, "refused: kelvaro-batch: --rate -5: 最小尺寸为1！"},
    {{"--rate", "0x10", "p"}, "rule=1:16:0x0 paths=['p']"},
    {{"--rate", "5x", "p"}, "refused: kelvaro-batch: --rate 5x: 请输入数字！"},
    {{"--height", "1000", "p"}, "rule=2:0:0x1000 paths=['p']"},
    {{"--height", "1001", "p"}, "refused: kelvaro-batch: --height 1001: 最大尺寸为1000！"},
    {{"--height=1", "p"}, "rule=2:0:0x1 paths=['p']"},
    {{"--width", "1", "p"}, "rule=3:0:1x0 paths=['p']"},
    {{"--width", "0", "p"}, "refused: kelvaro-batch: --width 0: 最小尺寸为1！"},
    {{"--width", "abc", "p"}, "refused: kelvaro-batch: --width abc: 请输入数字！"},
    {{"--size", "160x120", "p"}, "rule=4:0:160x120 paths=['p']"},
    {{"--size", "160", "p"}, "refused: kelvaro-batch: --size 160: needs WIDTHxHEIGHT, for example 160x120"},
    {{"--size", "x", "p"}, "refused: kelvaro-batch: --size x: 请输入数字！"},
    {{"--size", "160x", "p"}, "refused: kelvaro-batch: --size 160x: 请输入数字！"},
    {{"--size=2x3", "p"}, "rule=4:0:2x3 paths=['p']"},
    {{"--fit", "100X50", "p"}, "rule=5:0:100x50 paths=['p']"},
    {{"--fit", "0x0", "p"}, "refused: kelvaro-batch: --fit 0x0: 最小尺寸为1！"},
    {{"--fit", "", "p"}, "refused: kelvaro-batch: --fit : needs WIDTHxHEIGHT, for example 160x120"},
    {{"--rate", "5", "--rate", "6", "p"}, "refused: kelvaro-batch: give only one of --rate, --height, --width, --size and --fit [hint]"},
    {{"--rate", "5", "--fit", "2x2", "p"}, "refused: kelvaro-batch: give only one of --rate, --height, --width, --size and --fit [hint]"},
    {{"--size", "2x2", "--height", "3", "p"}, "refused: kelvaro-batch: give only one of --rate, --height, --width, --size and --fit [hint]"},
    // Naming.
    {{"--prefix", "", "p"}, "prefix='' paths=['p']"},
    {{"--prefix=", "p"}, "prefix='' paths=['p']"},
    {{"--prefix", "ab", "p"}, "prefix='ab' paths=['p']"},
    {{"--prefix", "abc", "p"}, "refused: kelvaro-batch: --prefix abc: longer than 2 characters"},
    {{"--prefix", "中文", "p"}, "prefix='中文' paths=['p']"},
    {{"--prefix", "中文字", "p"}, "refused: kelvaro-batch: --prefix 中文字: longer than 2 characters"},
    {{"--prefix", "  ", "p"}, "prefix='  ' paths=['p']"},
    {{"--prefix", "--", "p"}, "prefix='--' paths=['p']"},
    {{"--prefix==", "p"}, "prefix='=' paths=['p']"},
    {{"--out", "/t", "p"}, "naming=2 prefix='' out='/t' paths=['p']"},
    {{"--out", "", "p"}, "naming=2 prefix='' paths=['p']"},
    {{"--out=a=b", "p"}, "naming=2 prefix='' out='a=b' paths=['p']"},
    {{"--out", "-x", "p"}, "naming=2 prefix='' out='-x' paths=['p']"},
    {{"--prefix", "a", "--out", "o", "p"}, "refused: kelvaro-batch: give only one of --prefix and --out [hint]"},
    {{"--out", "o", "--prefix", "a", "p"}, "refused: kelvaro-batch: give only one of --prefix and --out [hint]"},
    {{"--prefix", "a", "--prefix", "b", "p"}, "refused: kelvaro-batch: give only one of --prefix and --out [hint]"},
    {{"--out", "o", "--out", "o", "p"}, "refused: kelvaro-batch: give only one of --prefix and --out [hint]"},
    // Collections.
    {{"--files-from", "-"}, "files-from='-' paths=[]"},
    {{"--files-from=list"}, "files-from='list' paths=[]"},
    {{"--files-from", ""}, "refused: kelvaro-batch: --files-from : needs a file name, or - for standard input"},
    {{"--files-from="}, "refused: kelvaro-batch: --files-from : needs a file name, or - for standard input"},
    {{"--files-from", "a", "--files-from", "b"}, "refused: kelvaro-batch: option '--files-from' is given twice [hint]"},
    {{"--files-from", "a", "--files-from", "a"}, "refused: kelvaro-batch: option '--files-from' is given twice [hint]"},
    {{"-0", "--files-from", "l"}, "files-from='l' null paths=[]"},
    {{"--null", "--files-from", "l"}, "files-from='l' null paths=[]"},
    {{"-0", "p"}, "refused: kelvaro-batch: -0 (--null) needs --files-from [hint]"},
    {{"-0"}, "refused: kelvaro-batch: -0 (--null) needs --files-from [hint]"},
    {{"--files-from", "l", "-0", "p"}, "files-from='l' null paths=['p']"},
    {{"--shard", "2/4", "p"}, "shard=2/4 paths=['p']"},
    {{"--shard", "1/1", "p"}, "paths=['p']"},
    {{"--shard", "0/3", "p"}, "refused: kelvaro-batch: --shard 0/3: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "3", "p"}, "refused: kelvaro-batch: --shard 3: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "1/0", "p"}, "refused: kelvaro-batch: --shard 1/0: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "4/3", "p"}, "refused: kelvaro-batch: --shard 4/3: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "1/", "p"}, "refused: kelvaro-batch: --shard 1/: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "/2", "p"}, "refused: kelvaro-batch: --shard /2: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "1/2/3", "p"}, "refused: kelvaro-batch: --shard 1/2/3: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "01/02", "p"}, "shard=1/2 paths=['p']"},
    {{"--shard", "999999/999999", "p"}, "shard=999999/999999 paths=['p']"},
    {{"--shard", "1/1000000", "p"}, "refused: kelvaro-batch: --shard 1/1000000: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", " 1/2", "p"}, "refused: kelvaro-batch: --shard  1/2: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "+1/2", "p"}, "refused: kelvaro-batch: --shard +1/2: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "", "p"}, "refused: kelvaro-batch: --shard : needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
    {{"--shard", "1/2", "--shard", "1/2", "p"}, "refused: kelvaro-batch: option '--shard' is given twice [hint]"},
    {{"--shard=3/3", "p"}, "shard=3/3 paths=['p']"},
    {{"--skip-existing", "p"}, "skip-existing paths=['p']"},
    {{"--auto-orient", "p"}, "auto-orient paths=['p']"},
    {{"--filter", "sample", "--quality", "90", "--icc", "drop", "p"}, "paths=['p']"},
    {{"--filter=box", "--quality=1", "--icc=keep", "p"}, "filter=1 quality=1 icc=1 paths=['p']"},
    {{"--filter", "lanczos3", "--quality", "100", "--icc", "srgb", "--auto-orient", "p"},
     "auto-orient filter=2 quality=100 icc=2 paths=['p']"},
    {{"--quality", "080", "p"}, "quality=80 paths=['p']"},
    {{"--filter", "box", "--filter", "box", "p"}, "refused: kelvaro-batch: option '--filter' is given twice [hint]"},
    {{"--quality", "", "p"}, "refused: kelvaro-batch: --quality : needs a whole number from 1 to 100"},
    {{"--icc", "p"}, "refused: kelvaro-batch: --icc p: needs drop, keep or srgb"},
    {{"-k", "p"}, "keep-going paths=['p']"},
    {{"--keep-going", "p"}, "keep-going paths=['p']"},
    {{"-r", "p"}, "recursive paths=['p']"},
    {{"--recursive", "p"}, "recursive paths=['p']"},
    // Other options.
    {{"-n", "p"}, "dry-run paths=['p']"},
    {{"--dry-run", "p"}, "dry-run paths=['p']"},
    {{"--jobs", "1", "p"}, "jobs=1 paths=['p']"},
    {{"--jobs", "256", "p"}, "jobs=256 paths=['p']"},
    {{"--jobs", "257", "p"}, "refused: kelvaro-batch: --jobs 257: needs a whole number from 1 to 256"},
    {{"--jobs", "0", "p"}, "refused: kelvaro-batch: --jobs 0: needs a whole number from 1 to 256"},
    {{"--jobs", "", "p"}, "refused: kelvaro-batch: --jobs : needs a whole number from 1 to 256"},
    {{"--jobs=", "p"}, "refused: kelvaro-batch: --jobs : needs a whole number from 1 to 256"},
    {{"--jobs", "+3", "p"}, "refused: kelvaro-batch: --jobs +3: needs a whole number from 1 to 256"},
    {{"--jobs", "0003", "p"}, "jobs=3 paths=['p']"},
    {{"--jobs", "1e2", "p"}, "refused: kelvaro-batch: --jobs 1e2: needs a whole number from 1 to 256"},
    {{"--jobs", "-1", "p"}, "refused: kelvaro-batch: --jobs -1: needs a whole number from 1 to 256"},
    {{"--jobs", "1000000", "p"}, "refused: kelvaro-batch: --jobs 1000000: needs a whole number from 1 to 256"},
    {{"--jobs", "2", "--jobs", "2", "p"}, "refused: kelvaro-batch: option '--jobs' is given twice [hint]"},
    {{"-j", "2", "--jobs", "3", "p"}, "refused: kelvaro-batch: option '--jobs' is given twice [hint]"},
    {{"-j4", "p"}, "jobs=4 paths=['p']"},
    {{"-j", "4", "p"}, "jobs=4 paths=['p']"},
    {{"-j=4", "p"}, "refused: kelvaro-batch: --jobs =4: needs a whole number from 1 to 256"},
    {{"-j", "", "p"}, "refused: kelvaro-batch: --jobs : needs a whole number from 1 to 256"},
    {{"-jk", "p"}, "refused: kelvaro-batch: --jobs k: needs a whole number from 1 to 256"},
    {{"-j", "-k", "p"}, "refused: kelvaro-batch: --jobs -k: needs a whole number from 1 to 256"},
    {{"--memory-limit", "2G", "p"}, "memory=2147483648 paths=['p']"},
    {{"--memory-limit=1500m", "p"}, "memory=1572864000 paths=['p']"},
    {{"--memory-limit", "0M", "p"}, "refused: kelvaro-batch: --memory-limit 0M: needs a size in megabytes or gigabytes, for example 1500M or 2G"},
    {{"--memory-limit", "", "p"}, "refused: kelvaro-batch: --memory-limit : needs a size in megabytes or gigabytes, for example 1500M or 2G"},
    {{"--memory-limit", "1.5G", "p"}, "refused: kelvaro-batch: --memory-limit 1.5G: needs a size in megabytes or gigabytes, for example 1500M or 2G"},
    {{"--memory-limit", "1G", "--memory-limit", "1G", "p"}, "refused: kelvaro-batch: option '--memory-limit' is given twice [hint]"},
    {{"--help"}, "help paths=[]"},
    {{"-h"}, "help paths=[]"},
    {{"--version"}, "version paths=[]"},
    {{"--help", "p"}, "help paths=['p']"},
    {{"--help", "--version"}, "help version paths=[]"},
    {{"--help", "-0"}, "null help paths=[]"},
    {{"--help", "--rate", "0"}, "refused: kelvaro-batch: --rate 0: 最小尺寸为1！"},
    {{"--rate", "0", "--help"}, "refused: kelvaro-batch: --rate 0: 最小尺寸为1！"},
    {{"--help", "--bogus"}, "refused: kelvaro-batch: unknown option '--bogus' [hint]"},
    {{"--version", "--rate", "5", "--rate", "6"}, "refused: kelvaro-batch: give only one of --rate, --height, --width, --size and --fit [hint]"},
    // Short options run together, the value of -j ending a cluster.
    {{"-kr", "p"}, "keep-going recursive paths=['p']"},
    {{"-krj8", "p"}, "jobs=8 keep-going recursive paths=['p']"},
    {{"-kj4", "p"}, "jobs=4 keep-going paths=['p']"},
    {{"-kj", "4", "p"}, "jobs=4 keep-going paths=['p']"},
    {{"-j4k", "p"}, "refused: kelvaro-batch: --jobs 4k: needs a whole number from 1 to 256"},
    {{"-rn0", "--files-from", "l"}, "recursive dry-run files-from='l' null paths=[]"},
    {{"-kk", "p"}, "keep-going paths=['p']"},
    {{"-kh"}, "keep-going help paths=[]"},
    {{"-hk"}, "keep-going help paths=[]"},
    {{"-kx", "p"}, "refused: kelvaro-batch: unknown option '-x' [hint]"},
    {{"-xk", "p"}, "refused: kelvaro-batch: unknown option '-x' [hint]"},
    {{"-k-", "p"}, "refused: kelvaro-batch: unknown option '--' [hint]"},
    {{"-:", "p"}, "refused: kelvaro-batch: unknown option '-:' [hint]"},
    {{"-W", "p"}, "refused: kelvaro-batch: unknown option '-W' [hint]"},
    {{"-Wfoo", "p"}, "refused: kelvaro-batch: unknown option '-W' [hint]"},
    {{"-v", "p"}, "refused: kelvaro-batch: unknown option '-v' [hint]"},
    {{"-V", "p"}, "refused: kelvaro-batch: unknown option '-V' [hint]"},
    {{"-é", "p"}, "refused: kelvaro-batch: unknown option '-\xc3" "' [hint]"},
    {{"-kj"}, "refused: kelvaro-batch: option '-j' needs a value [hint]"},
    {{"-j"}, "refused: kelvaro-batch: option '-j' needs a value [hint]"},
    // Long options: exact names only, "=" or the next argument for a value.
    {{"--qualit", "90", "p"}, "refused: kelvaro-batch: unknown option '--qualit' [hint]"},
    {{"--bogus=1", "p"}, "refused: kelvaro-batch: unknown option '--bogus' [hint]"},
    {{"---", "p"}, "refused: kelvaro-batch: unknown option '---' [hint]"},
    {{"--=x", "p"}, "refused: kelvaro-batch: unknown option '--' [hint]"},
    {{"--rec", "p"}, "refused: kelvaro-batch: unknown option '--rec' [hint]"},
    {{"--rec=yes", "p"}, "refused: kelvaro-batch: unknown option '--rec' [hint]"},
    {{"--rat", "5", "p"}, "refused: kelvaro-batch: unknown option '--rat' [hint]"},
    {{"--he", "p"}, "refused: kelvaro-batch: unknown option '--he' [hint]"},
    {{"--keep", "p"}, "refused: kelvaro-batch: unknown option '--keep' [hint]"},
    {{"--ver"}, "refused: kelvaro-batch: unknown option '--ver' [hint]"},
    {{"--hel"}, "refused: kelvaro-batch: unknown option '--hel' [hint]"},
    {{"--r", "p"}, "refused: kelvaro-batch: unknown option '--r' [hint]"},
    {{"--memory", "1G", "p"}, "refused: kelvaro-batch: unknown option '--memory' [hint]"},
    {{"--files=list"}, "refused: kelvaro-batch: unknown option '--files' [hint]"},
    {{"--dry", "p"}, "refused: kelvaro-batch: unknown option '--dry' [hint]"},
    {{"--Rate", "5", "p"}, "refused: kelvaro-batch: unknown option '--Rate' [hint]"},
    {{"--rate5", "p"}, "refused: kelvaro-batch: unknown option '--rate5' [hint]"},
    {{"--recursive=yes", "p"}, "refused: kelvaro-batch: option '--recursive' takes no value [hint]"},
    {{"--recursive=", "p"}, "refused: kelvaro-batch: option '--recursive' takes no value [hint]"},
    {{"--help=x"}, "refused: kelvaro-batch: option '--help' takes no value [hint]"},
    {{"--version=1"}, "refused: kelvaro-batch: option '--version' takes no value [hint]"},
    {{"--null=", "--files-from", "l"}, "refused: kelvaro-batch: option '--null' takes no value [hint]"},
    {{"--rate"}, "refused: kelvaro-batch: option '--rate' needs a value [hint]"},
    {{"p", "--out"}, "refused: kelvaro-batch: option '--out' needs a value [hint]"},
    {{"--jobs"}, "refused: kelvaro-batch: option '--jobs' needs a value [hint]"},
    {{"--files-from"}, "refused: kelvaro-batch: option '--files-from' needs a value [hint]"},
    {{"--shard"}, "refused: kelvaro-batch: option '--shard' needs a value [hint]"},
    {{"--memory-limit"}, "refused: kelvaro-batch: option '--memory-limit' needs a value [hint]"},
    {{"--prefix"}, "refused: kelvaro-batch: option '--prefix' needs a value [hint]"},
    {{"--rate", "--", "p"}, "refused: kelvaro-batch: --rate --: 请输入数字！"},
    {{"--out", "--", "p"}, "naming=2 prefix='' out='--' paths=['p']"},
    {{"--out", "-", "p"}, "naming=2 prefix='' out='-' paths=['p']"},
    // "--" ends the options; options and paths may come in any order.
    {{"--", "--rate", "-"}, "paths=['--rate' '-']"},
    {{"p", "--"}, "paths=['p']"},
    {{"--"}, "refused: kelvaro-batch: no PATH given [hint]"},
    {{"--", "--"}, "paths=['--']"},
    {{"--", "-k"}, "paths=['-k']"},
    {{"a", "-k", "b", "--", "-c", "--"}, "keep-going paths=['a' 'b' '-c' '--']"},
    {{"a", "--rate", "5", "b"}, "rule=1:5:0x0 paths=['a' 'b']"},
    {{"--rate", "0", "--bogus"}, "refused: kelvaro-batch: --rate 0: 最小尺寸为1！"},
    {{"--bogus", "--rate", "0"}, "refused: kelvaro-batch: unknown option '--bogus' [hint]"},
    {{"-x", "--rate", "0"}, "refused: kelvaro-batch: unknown option '-x' [hint]"},
};

// Reads every case with standard error caught: a refusal is worded once,
// by the caller, so reading prints nothing itself.
void ExpectEveryCase() {
  // Text still waiting for standard error has to leave before the descriptor is swapped. Otherwise
  // it would land in the temporary file and count as printed by the reading.
  std::fflush(stderr);
  // The swap is made on the descriptor and not on a C++ stream, so that messages the C library
  // prints by itself are caught too. The duplicate is the way back to the real standard error.
  const int saved = dup(STDERR_FILENO);
  std::FILE* caught = std::tmpfile();
  // ASSERT_NE leaves the function on failure, which works only because it returns void. It stands
  // before the swap, so leaving here does not strand standard error in the file.
  ASSERT_NE(caught, nullptr);
  dup2(fileno(caught), STDERR_FILENO);
  // EXPECT_EQ goes on after a mismatch, so one run reports every wrong row and the restoring below
  // is still reached. An ASSERT in this loop would return with standard error still redirected.
  // GoogleTest writes its failures to standard output, so they do not mix with the caught text.
  for (const Case& c : kCases) EXPECT_EQ(Reading(c.args), c.reading) << Joined(c.args);
  // Flushed once more while the descriptor still leads to the file; text held back until after the
  // next line would escape the check.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string printed;
  // The stream and the swapped descriptor share one file position, which stands behind whatever
  // was written. Without going back to the start, the loop would find nothing and the check would
  // pass in any case.
  std::rewind(caught);
  // The character is kept as an int so that EOF stays distinct from the byte 0xFF.
  for (int ch; (ch = std::fgetc(caught)) != EOF;) printed += static_cast<char>(ch);
  std::fclose(caught);
  EXPECT_EQ(printed, "");
}

// The expected texts are fixed, so a deliberate change of a default, a limit or a wording has to
// be made in the rows as well.
TEST(BatchArgumentsTable, EachArgumentVectorReadsAsToday) { ExpectEveryCase(); }

// The C library's option reader stops at the first path when this is set;
// kelvaro-batch reads its options wherever they stand all the same.
TEST(BatchArgumentsTable, PosixlyCorrectChangesNothing) {
  const char* before = std::getenv("POSIXLY_CORRECT");
  // Copied because setenv may invalidate the text getenv pointed to. After that, the pointer is
  // only compared with null, to tell an unset variable from one set to empty text.
  const std::string saved = before != nullptr ? before : "";
  setenv("POSIXLY_CORRECT", "1", 1);
  // The same table must hold unchanged. Rows such as {"a", "-k", "b", "--", "-c", "--"} show the
  // difference: a reader that stopped at "a" would take -k for a path.
  ExpectEveryCase();
  // Later tests in this process must find the environment as it was. Setting an empty value would
  // not do for a variable that was unset, since its mere presence counts.
  if (before != nullptr) setenv("POSIXLY_CORRECT", saved.c_str(), 1);
  else unsetenv("POSIXLY_CORRECT");
}

std::string FileText(const std::string& path) {
  // Binary mode leaves line ends alone, which the byte for byte comparison needs. A file that
  // cannot be opened is recorded as a failure with its path, and the empty text returned then
  // fails the caller's comparison too.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A change to the help needs the same change in the stored text, down to blanks and the last line
// break.
TEST(BatchArgumentsTable, TheHelpTextIsTodaysByteForByte) {
  EXPECT_EQ(UsageText(), FileText(KELVARO_CLI_TEST_DATA "/kelvaro-batch-help.txt"));
}

// Each paragraph of the help stands apart, after an empty line, and no line
// is wider than a terminal of 80 columns.
TEST(BatchArgumentsTable, TheHelpKeepsItsParagraphsApart) {
  const std::string help = UsageText();
  std::istringstream lines(help);
  // getline drops the line break, so the limit applies to the text alone and leaves the last of
  // the 80 columns free.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(CharacterCount(line), 79u) << line;
  for (const char* start : {"PATH is ", "Size rule ", "Naming ", "Collections:", "Other options:",
                            "Standard output ", "Exit status: "})
    EXPECT_NE(help.find(std::string("\n\n") + start), std::string::npos) << start;
}

// The "--name" words of a text, the manual's "\-" read as "-".
std::set<std::string> LongNamesIn(std::string text) {
  // Only the backslash is erased, one per pass, until no pair is left: "\-\-rate" becomes
  // "-\-rate" and then "--rate". The text is taken by value, so the caller's copy stays whole.
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  std::set<std::string> names;
  // A letter or digit must follow the two dashes, so a bare "--" is no name. The match runs as far
  // as it can: "--files-from=list" yields "--files-from", and "--keep-going" does not also count
  // as "--keep".
  const std::regex word("--[a-z0-9][a-z0-9-]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    names.insert(it->str());
  return names;
}

// The manual and the shell completions are written by hand: each names every
// option kelvaro-batch takes, and the completions offer no other.
TEST(BatchArgumentsTable, TheManualAndTheCompletionsNameEveryOption) {
  // The option table of the program is the measure for all the files below. Its names carry their
  // leading dashes, so they compare directly with what LongNamesIn finds.
  std::set<std::string> table;
  for (const OptionName& o : OptionNames()) table.insert(o.name);
  const std::set<std::string> manual = LongNamesIn(FileText(KELVARO_DATA_DIR "/kelvaro-batch.1"));
  // Checked in one direction only: the manual may mention further words that begin with two
  // dashes.
  for (const std::string& name : table) EXPECT_TRUE(manual.count(name)) << "the manual lacks " << name;

  // Here the sets must be equal, so a surplus name fails as well as a missing one. The whole
  // script is searched, comments included, so a "--word" in a comment counts as an offered option.
  for (const char* script : {"kelvaro-batch.bash", "_kelvaro-batch"})
    EXPECT_EQ(LongNamesIn(FileText(std::string(KELVARO_DATA_DIR "/completion/") + script)), table)
        << script;
  // fish names an option "-s k -l keep-going".
  std::set<std::string> fish;
  const std::string fishText = FileText(KELVARO_DATA_DIR "/completion/kelvaro-batch.fish");
  // The letter is optional and must stand directly before -l. "-s k -l keep-going" gives the
  // groups "k" and "keep-going"; an entry with only "-l rate" leaves the first group unmatched.
  const std::regex entry("(?:-s (\\S) )?-l ([a-z0-9-]+)");
  std::set<std::string> expected;
  // A letter of 0 marks an option that has only a long name. Both sides are brought to one form,
  // "-k --keep-going" or plain "--rate", so a wrong or missing letter in the fish script fails the
  // comparison as surely as a wrong name.
  for (const OptionName& o : OptionNames())
    expected.insert((o.letter != 0 ? std::string("-") + o.letter + " " : "") + o.name);
  for (auto it = std::sregex_iterator(fishText.begin(), fishText.end(), entry);
       it != std::sregex_iterator(); ++it)
    fish.insert(((*it)[1].matched ? "-" + (*it)[1].str() + " " : "") + "--" + (*it)[2].str());
  EXPECT_EQ(fish, expected);
}

}  // namespace
}  // namespace kelvaro::cli
