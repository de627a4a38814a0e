/*
 * Passes the address to QDesktopServices and returns its answer unchanged.
 */
#include "platform/widgets/UrlOpener.h"

#include <QDesktopServices>

namespace kelvaro {

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace kelvaro
