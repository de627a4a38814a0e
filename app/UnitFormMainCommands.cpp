// The two generation commands of the main window.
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
  s.style = style_;
  return s;
}

void TFormMain::SpeedButton1Click() {
  try {
    const kelvaro::GenerationSettings settings = takeSettings();
    // Off the window thread, like the batch: a huge picture keeps the window
    // answering, and Escape stops it.
    run_->start([settings, io = pictureIo_, budget = memoryBudget_,
                 secondThread = processors_ >= 2](const kelvaro::WindowRun::Reports& reports) {
      kelvaro::RunSingle(settings, *io, reports.log, reports.messages, budget, secondThread,
                         &reports.stop);
    });
  } catch (...) {
    reportError(std::current_exception());
  }
}

void TFormMain::SpeedButton2Click() {
  try {
    const kelvaro::GenerationSettings settings = takeSettings();
    kelvaro::BatchOptions options;
    options.jobs = batchJobs;
    options.processors = processors_;
    options.budget = memoryBudget_;
    // The engine's batch, its writing included, runs on the run's thread; the
    // window only shows what it reports. Its error goes to the general error
    // report after the run.
    run_->start([settings, options, io = pictureIo_](const kelvaro::WindowRun::Reports& reports) mutable {
      options.stop = &reports.stop;
      kelvaro::RunBatch(settings, *io, reports.log, reports.messages, reports.progress, options);
    });
  } catch (...) {
    reportError(std::current_exception());
  }
}
