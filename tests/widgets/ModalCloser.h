#pragma once

#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// Acts on the next modal window that opens, the way a user would, so that a
// test can run code that waits in exec(). If that window is still open when
// the watchdog runs out, it is closed by force and timedOut() tells.
class ModalCloser : public QObject {
 public:
  explicit ModalCloser(std::function<void(QWidget*)> action, int watchdogMs = 5000)
      : action_(std::move(action)), watchdogMs_(watchdogMs) {
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(20);
  }

  bool seen() const { return seen_; }
  bool timedOut() const { return timedOut_; }

 private:
  void tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && !seen_) {
      seen_ = true;
      acted_ = modal;
      clock_.restart();
      action_(modal);
      return;
    }
    if (clock_.elapsed() > watchdogMs_) {
      timedOut_ = true;
      timer_.stop();
      if (modal) modal->close();
      if (QWidget* still = QApplication::activeModalWidget()) still->hide();
    }
    if (seen_ && modal != acted_) timer_.stop();
  }

  std::function<void(QWidget*)> action_;
  int watchdogMs_;
  QTimer timer_;
  QElapsedTimer clock_;
  QWidget* acted_ = nullptr;
  bool seen_ = false;
  bool timedOut_ = false;
};
