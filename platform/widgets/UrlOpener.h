#pragma once

#include <QUrl>

namespace kelvaro {

// Hands an address to the desktop's default handler (browser, mail program).
// The windows are given one, so tests do not start a browser.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the desktop accepted the request.
  virtual bool open(const QUrl& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
 public:
  bool open(const QUrl& url) override;
};

}  // namespace kelvaro
