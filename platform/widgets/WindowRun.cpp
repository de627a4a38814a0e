#include "platform/widgets/WindowRun.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QWidget>

#include "engine/Error.h"
#include "platform/widgets/WindowLog.h"

namespace kelvaro {

namespace {

// Input that may start a handler; held during a run. Wheel turns, hovering
// and the like only scroll or highlight, and go through.
bool IsHeldInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The window's boxes: shown at once when free, else after the run in turn.
class WindowRun::HeldMessages : public UserMessages {
 public:
  explicit HeldMessages(WindowRun& run) : run_(run) {}
  void show(const std::string& text) override {
    run_.whenFree([&boxes = run_.boxes_, text] { boxes.show(text); });
  }
  void showError(const std::string& text) override {
    run_.whenFree([&boxes = run_.boxes_, text] { boxes.showError(text); });
  }

 private:
  WindowRun& run_;
};

// The run thread's side of the log, the progress bar and the boxes: each
// report is posted to the window thread.
class WindowRun::Relay : public Log, public Progress, public Messages {
 public:
  explicit Relay(WindowRun& run) : run_(run) {}
  void clear() override {
    run_.post([&log = run_.log_] { log.clear(); });
  }
  void append(const std::string& line) override {
    run_.post([&log = run_.log_, line] { log.append(line); });
  }
  void start(int maximum) override {
    run_.post([&progress = run_.progress_, maximum] { progress.start(maximum); });
  }
  void advance() override {
    run_.post([&progress = run_.progress_] { progress.advance(); });
  }
  void finish() override {
    run_.post([&progress = run_.progress_] { progress.finish(); });
  }
  // Held, as the run is on when it arrives.
  void show(const std::string& text) override {
    run_.post([&boxes = *run_.held_, text] { boxes.show(text); });
  }

 private:
  WindowRun& run_;
};

WindowRun::WindowRun(QWidget& window, UserMessages& boxes, Log& log, Progress& progress)
    : window_(window),
      boxes_(boxes),
      log_(log),
      progress_(progress),
      held_(std::make_unique<HeldMessages>(*this)),
      relay_(std::make_unique<Relay>(*this)) {
  // Input reaches the application before any widget of the window.
  qApp->installEventFilter(this);
}

WindowRun::~WindowRun() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void WindowRun::whenFree(std::function<void()> call) {
  if (busy())
    heldCalls_.push_back(std::move(call));
  else
    call();
}

void WindowRun::post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void WindowRun::start(std::function<void(const Reports&)> work) {
  // One run at a time: asked for meanwhile, it waits like any handler.
  if (busy()) {
    heldCalls_.push_back([this, work = std::move(work)] { start(work); });
    return;
  }
  // A run started by a call held behind a close stops at once.
  stop_ = closeAfter_;
  dropInput_ = false;
  thread_ = std::jthread([this, work = std::move(work)] {
    std::exception_ptr failure;
    try {
      work(Reports{*relay_, *relay_, *relay_, stop_});
    } catch (...) {
      failure = std::current_exception();
    }
    // The last report: queued behind everything the work reported.
    post([this, failure] { finish(failure); });
  });
  showRunning();
}

void WindowRun::stop() {
  if (running()) stop_ = true;
}

void WindowRun::dropInput() {
  heldInput_.clear();
  dropInput_ = true;
}

bool WindowRun::holdClose() {
  if (!busy()) return false;
  stop();
  if (running()) dropInput();
  closeAfter_ = true;
  return true;
}

void WindowRun::finish(std::exception_ptr failure) {
  // The thread's last act was to post this call: it ends at once.
  thread_.join();
  showFree();
  // What was typed and clicked during the run lands first; the handlers it
  // starts wait behind what is held.
  landing_ = true;
  for (auto& [receiver, event] : std::exchange(heldInput_, {}))
    if (receiver) QCoreApplication::sendEvent(receiver, event.get());
  landing_ = false;
  // Nothing held is carried out after a close, and no box opens before it:
  // the window goes.
  if (closeAfter_) {
    if (failure)
      qCWarning(lcWindow) << "A run stopped by a close failed:" << ExceptionText(failure).c_str();
    heldCalls_.clear();
  } else if (failure) {
    ReportException(boxes_, failure);
  }
  // In order, until a call starts a new run: the rest then waits for that.
  while (!heldCalls_.empty() && !running()) {
    std::function<void()> call = std::move(heldCalls_.front());
    heldCalls_.pop_front();
    try {
      call();
    } catch (...) {
      ReportException(*held_, std::current_exception());
    }
  }
  // A close asked for during the run, after its report.
  if (closeAfter_ && !busy()) {
    closeAfter_ = false;
    QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
  }
}

void WindowRun::showRunning() {
  if (bar_) {
    barBefore_ = {bar_->format(), bar_->isTextVisible()};
    bar_->setFormat(QCoreApplication::translate("WindowRun", "%1/%2 · 按Esc停止").arg("%v", "%m"));
    bar_->setTextVisible(true);
  }
  // The widgets without a pointer of their own take the window's; the log
  // keeps the one it showed, and what is in it keeps its own.
  const auto pin = [this](QWidget* widget, const QCursor& cursor) {
    pointersBefore_.push_back({widget, widget->testAttribute(Qt::WA_SetCursor), widget->cursor()});
    widget->setCursor(cursor);
  };
  if (letThrough_ && !letThrough_->testAttribute(Qt::WA_SetCursor)) pin(letThrough_, letThrough_->cursor());
  pin(&window_, Qt::BusyCursor);
  for (QWidget* widget : window_.findChildren<QWidget*>())
    if (widget->testAttribute(Qt::WA_SetCursor) && widget->window() == &window_ &&
        !(letThrough_ && (widget == letThrough_ || letThrough_->isAncestorOf(widget))))
      pin(widget, Qt::BusyCursor);
}

void WindowRun::showFree() {
  if (bar_) {
    bar_->setFormat(barBefore_.format);
    bar_->setTextVisible(barBefore_.visible);
  }
  for (const Pointer& before : std::exchange(pointersBefore_, {})) {
    if (!before.widget) continue;
    if (before.own)
      before.widget->setCursor(before.cursor);
    else
      before.widget->unsetCursor();
  }
}

bool WindowRun::eventFilter(QObject* watched, QEvent* event) {
  if (!running() || !IsHeldInput(event->type()) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != &window_) return false;
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // What was typed and clicked during the run goes with it.
    if (event->type() == QEvent::KeyPress) {
      stop();
      dropInput();
    }
    return true;
  }
  if (letThrough_ && (widget == letThrough_ || letThrough_->isAncestorOf(widget))) return false;
  if (dropInput_) return true;
  heldInput_.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
  return true;
}

}  // namespace kelvaro
