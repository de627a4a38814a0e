/*
 * Compares folder names through functions looked up at run time in a shared module. The call
 * operator runs load() while order_ is null; load() finds three functions and makes the one order
 * object that later comparisons reuse and the destructor frees. The last function builds the
 * module's absolute path from the running program's location.
 */
#include "cli/LoadedNaturalOrder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "cli/BatchArguments.h"
#include "engine/PathText.h"

namespace kelvaro::cli {

namespace {

[[noreturn]] void CannotLoad(const std::string& path, const std::string& why) {
  throw Refusal("kelvaro-batch: " + path + ": cannot load the order of folder names (" + why + ")");
}

}  // namespace

LoadedNaturalOrder::~LoadedNaturalOrder() {
  // A non-null order_ implies delete_ is set, since load() checks the functions before making the
  // order.
  if (order_) delete_(order_);
}

void LoadedNaturalOrder::load() {
  if (path_.empty())
    throw Refusal("kelvaro-batch: cannot load the order of folder names (the program's own folder is unknown)");
  // Never unloaded: Qt Core registers handlers that run at exit.
  void* module = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) CannotLoad(path_, dlerror());
  auto make = reinterpret_cast<KelvaroNaturalOrderNew>(dlsym(module, KELVARO_NATURAL_ORDER_NEW));
  less_ = reinterpret_cast<KelvaroNaturalOrderLess>(dlsym(module, KELVARO_NATURAL_ORDER_LESS));
  delete_ = reinterpret_cast<KelvaroNaturalOrderDelete>(dlsym(module, KELVARO_NATURAL_ORDER_DELETE));
  if (!make || !less_ || !delete_) CannotLoad(path_, "not the module of this version");
  order_ = make();
  if (!order_) CannotLoad(path_, "no collator");
}

bool LoadedNaturalOrder::operator()(const std::string& a, const std::string& b) {
  if (!order_) load();
  const int less = less_(order_, a.data(), a.size(), b.data(), b.size());
  // Negative means failure, so it must be caught before the result becomes a bool, where -1 would
  // read as "less".
  if (less < 0) CannotLoad(path_, "the comparison failed");
  return less != 0;
}

std::string NaturalOrderModuleBesideProgram(const std::string& relativeFolder) {
  // Never a path relative to the working folder, from which code would be
  // loaded that came with the pictures.
  char self[PATH_MAX];
  // readlink adds no terminating null; the length n bounds the text instead.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0 || self[0] != '/') return {};
  const std::string program(self, static_cast<std::size_t>(n));
  return FolderPrefix(program) + relativeFolder + "/" KELVARO_NATURAL_ORDER_MODULE;
}

}  // namespace kelvaro::cli
