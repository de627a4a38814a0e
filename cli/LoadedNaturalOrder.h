#pragma once

#include <string>

#include "platform/collation/NaturalOrderModule.h"

namespace kelvaro::cli {

// The window's natural order of folder names, from its module, loaded at the
// first comparison: a run that sorts no folder names never loads Qt Core and
// ICU. Throws Refusal when the module cannot be loaded or fails.
class LoadedNaturalOrder {
 public:
  explicit LoadedNaturalOrder(std::string modulePath) : path_(std::move(modulePath)) {}
  ~LoadedNaturalOrder();
  LoadedNaturalOrder(const LoadedNaturalOrder&) = delete;
  LoadedNaturalOrder& operator=(const LoadedNaturalOrder&) = delete;

  bool operator()(const std::string& a, const std::string& b);

 private:
  void load();

  std::string path_;
  void* order_ = nullptr;
  KelvaroNaturalOrderLess less_ = nullptr;
  KelvaroNaturalOrderDelete delete_ = nullptr;
};

// The module in the folder at relativeFolder from the running program's own
// folder, as the kernel reports the program; empty when that is unknown.
std::string NaturalOrderModuleBesideProgram(const std::string& relativeFolder);

}  // namespace kelvaro::cli
