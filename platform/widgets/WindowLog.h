#pragma once

#include <QLoggingCategory>

namespace kelvaro {

// The window's one logging category ("kelvaro.window"): where an error that
// a handler swallows by design (a folder it could not read, a link the
// desktop would not open, a report that could not be shown) is still written.
// Warnings and above show by default; QT_LOGGING_RULES turns them off.
Q_DECLARE_LOGGING_CATEGORY(lcWindow)

}  // namespace kelvaro
