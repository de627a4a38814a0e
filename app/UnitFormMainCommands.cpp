// The two generation commands of the main window.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>

#include "app/UnitFormMain.h"
#include "engine/Error.h"
#include "engine/Generation.h"
#include "engine/NumberConversion.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ShellTreeView.h"

namespace {

std::string Text(const QLineEdit* field) { return field->text().toStdString(); }

std::int32_t Number(const QLineEdit* field) { return kelvaro::StrToInt(Text(field)); }

constexpr int kLandingMs = 100;

}  // namespace

kelvaro::GenerationSettings TFormMain::takeSettings() const {
  using kelvaro::SizeRule;
  kelvaro::GenerationSettings s;
  // Each checked rule sets the rule and reads its own fields; the others stay 0.
  if (rb1->isChecked()) s.request = {SizeRule::ByRate, Number(editRate), 0, 0};
  if (rb2->isChecked()) s.request = {SizeRule::ByHeight, 0, Number(editHH), 0};
  if (rb3->isChecked()) s.request = {SizeRule::ByWidth, 0, 0, Number(editWW)};
  if (rb4->isChecked()) s.request = {SizeRule::Custom, 0, Number(editH), Number(editW)};
  if (rb5->isChecked()) s.request = {SizeRule::FitLongerSide, 0, Number(editQH), Number(editQW)};
  s.naming = rbname2->isChecked() ? kelvaro::NamingRule::KeepNameInFolder
                                  : kelvaro::NamingRule::PrefixInSourceFolder;
  s.prefix = Text(Edit2);
  // Paths as bytes, exactly as on disk: names that are not UTF-8 still open.
  s.customFolder = customFolder().toStdString();
  s.treePath = ShellTreeView1->nativePath().toStdString();
  s.listFolder = FileListBox1->nativeDirectory().toStdString();
  for (const QByteArray& entry : FileListBox1->nativeEntries())
    s.entries.push_back(entry.toStdString());
  if (const int selected = FileListBox1->selectedIndex(); selected >= 0)
    s.selected = static_cast<std::size_t>(selected);
  return s;
}

void TFormMain::SpeedButton1Click() {
  try {
    const kelvaro::GenerationSettings settings = takeSettings();
    kelvaro::RunSingle(settings, *pictureIo_, log_, *messages_, memoryBudget_, processors_ >= 2);
  } catch (...) {
    reportError(std::current_exception());
  }
}

void TFormMain::SpeedButton2Click() {
  std::exception_ptr failure;
  try {
    const kelvaro::GenerationSettings settings = takeSettings();
    // The run keeps the window painting but runs none of its handlers: input,
    // boxes and handler calls that arrive meanwhile wait for the run's end.
    runningBatch_ = true;
    kelvaro::BatchOptions options;
    options.jobs = batchJobs;
    options.processors = processors_;
    options.budget = memoryBudget_;
    options.idle = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    kelvaro::RunBatch(settings, *pictureIo_, log_, *sink_, progress_, options);
  } catch (...) {
    failure = std::current_exception();
  }
  batchEnded(failure);
}

void TFormMain::whenFree(std::function<void()> call) {
  if (busy())
    afterRun_.push_back(std::move(call));
  else
    call();
}

void TFormMain::batchEnded(std::exception_ptr failure) {
  runningBatch_ = false;
  // Input held back during the run waits for the event loop's next wake-up
  // (glib's dispatcher only looks again when woken): wake it now.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    dispatcher->wakeUp();
  if (failure || !afterRun_.empty()) {
    // What was typed during the run (and the close box, which comes as input)
    // lands first: a box opened while it still waits would swallow it.
    // Handlers it starts wait behind what is held. Until nothing is left, as
    // one pass may deliver only the posted events; bounded, in case something
    // keeps posting.
    landingInput_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, kLandingMs);
    landingInput_ = false;
  }
  if (failure) kelvaro::ReportException(*sink_, failure);
  while (!afterRun_.empty()) {
    std::function<void()> call = std::move(afterRun_.front());
    afterRun_.pop_front();
    try {
      call();
    } catch (...) {
      reportError(std::current_exception());
    }
  }
  // A close asked for during the run is carried out now, after its report.
  if (closeAfterBatch_) {
    closeAfterBatch_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}
