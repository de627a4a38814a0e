/*
 * Defines the declared category, its name and its default lowest level.
 */
#include "platform/widgets/WindowLog.h"

namespace kelvaro {

Q_LOGGING_CATEGORY(lcWindow, "kelvaro.window", QtWarningMsg)

}  // namespace kelvaro
