#pragma once

#include <string>
#include <vector>

#include "cli/BatchArguments.h"
#include "engine/OutputNaming.h"

namespace kelvaro::cli {

// Lists the pictures of every PATH, in order, and runs the window's pre-checks
// on each source folder as its batch command would. Returns the (Src, Dest)
// pairs, built as that command builds them. Throws Refusal when a PATH cannot
// be read, a pre-check fails or the --out folder is missing; nothing has been
// written then.
std::vector<PathPair> PlanBatch(const BatchArguments& args);

// The text as the general error report words it: a "." is appended unless the
// text is empty or its last character's code is 46 or lower.
std::string ErrorReportText(const std::string& text);

}  // namespace kelvaro::cli
