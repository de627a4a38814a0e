#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QString>

#include "engine/Log.h"
#include "platform/widgets/MessageBoxes.h"

class QEvent;
class QProgressBar;
class QWidget;

namespace kelvaro {

// A window's one run at a time of a long command, and what waits for it.
//
// The run's work goes on a thread of its own; the window thread only carries
// out what it reports (log lines, the progress bar, boxes), through queued
// calls in the order reported, and never waits for it. While a run is on no
// handler of the window runs: input to its controls, handler calls
// (whenFree) and boxes (messages()) are held, and carried out after the run in
// that order, after the report of the run's error if it failed. Two things
// are not held: Escape, with the focus anywhere in the window, stops the run;
// a close stops it and is carried out after it. Either drops the input held
// and still to come during that run; after a close nothing held is carried
// out and no box opens (the run's error is logged).
class WindowRun : public QObject {
 public:
  // boxes: where the window's boxes and the run's error report are shown;
  // log and progress: the window's own, used on the window thread only.
  WindowRun(QWidget& window, UserMessages& boxes, Log& log, Progress& progress);
  // Stops a run still on and waits for its thread: the thumbnail being
  // written is finished.
  ~WindowRun() override;

  // Input to this widget and its children is never held: the log pane, which
  // starts no handler and must scroll during a run. It keeps its pointer
  // while the held controls show the busy one.
  void letThrough(QWidget* widget) { letThrough_ = widget; }
  // The bar whose text, during a run, gives the count and tells that Escape
  // stops the run; after the run the bar has its own text again.
  void countOn(QProgressBar* bar) { bar_ = bar; }

  // A run is on.
  bool running() const { return thread_.joinable(); }
  // A run is on, or what it held is being carried out.
  bool busy() const { return running() || landing_; }
  // Carries the call out now, or after the run when busy.
  void whenFree(std::function<void()> call);
  // The window's boxes, held while busy.
  UserMessages& messages() { return *held_; }

  // What the work reports through, from its own thread.
  struct Reports {
    Log& log;
    Progress& progress;
    Messages& messages;
    const std::atomic<bool>& stop;  // set by stop()
  };
  // Starts the work on a thread of its own, or after the run when busy(). An
  // exception it throws goes to the general error report after the run.
  void start(std::function<void(const Reports&)> work);
  // Asks the run to stop; nothing when no run is on.
  void stop();
  // For the window's close: true when the close has to wait for the run's
  // end (a run that is on is stopped); the window is closed after it.
  bool holdClose();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class HeldMessages;
  class Relay;
  // Forgets the input held during this run, and holds none for the rest of it.
  void dropInput();
  // While a run is on: the bar's text and the busy pointer.
  void showRunning();
  void showFree();
  // Runs the call on the window thread after everything posted before it.
  void post(std::function<void()> call);
  // On the window thread, after the run's last report.
  void finish(std::exception_ptr failure);

  QWidget& window_;
  UserMessages& boxes_;
  Log& log_;
  Progress& progress_;
  std::unique_ptr<UserMessages> held_;  // a HeldMessages
  std::unique_ptr<Relay> relay_;
  QPointer<QWidget> letThrough_;
  QPointer<QProgressBar> bar_;
  // The bar's text and the pointers as they were before the run.
  struct BarText {
    QString format;
    bool visible = false;
  };
  BarText barBefore_;
  struct Pointer {
    QPointer<QWidget> widget;
    bool own = false;  // set on the widget itself, not taken from its parent
    QCursor cursor;
  };
  std::vector<Pointer> pointersBefore_;

  std::jthread thread_;
  std::atomic<bool> stop_{false};
  bool landing_ = false;
  bool closeAfter_ = false;
  bool dropInput_ = false;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> heldInput_;
  std::deque<std::function<void()>> heldCalls_;
};

}  // namespace kelvaro
