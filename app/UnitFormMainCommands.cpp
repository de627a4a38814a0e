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

// A rule's number field; 0 for a number the rule does not read.
std::int32_t Number(const QLineEdit* field) { return field ? kelvaro::StrToInt(Text(field)) : 0; }

}  // namespace

kelvaro::GenerationSettings TFormMain::takeSettings() const {
  kelvaro::GenerationSettings s;
  // The checked rule sets the rule and reads its own fields; the others stay 0.
  for (const SizeRuleControls& r : sizeRules())
    if (r.button->isChecked()) s.request = {r.rule, Number(r.rate), Number(r.height), Number(r.width)};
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
