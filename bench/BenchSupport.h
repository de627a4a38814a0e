#pragma once

// What several benchmarks share: a log and a progress that keep nothing, and
// the corpus photos the large benchmark pictures are made from.
#include <string>

#include "engine/Log.h"

namespace kelvaro::bench {

inline const char* const kSourcePhotos[] = {"seeding_by_Clements_Engelhardt.jpg",
                                            "Dragonfly_by_Bolly.jpg",
                                            "forensics_IMG_20200124_231153.jpg"};

struct NullLog : Log {
  void clear() override {}
  void append(const std::string&) override {}
};

struct NullProgress : Progress {
  void start(int) override {}
  void advance() override {}
  void finish() override {}
};

}  // namespace kelvaro::bench
