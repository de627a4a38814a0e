// The browsing area's handlers: the folder tree re-reads the file list, the
// file list's selection makes the preview.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QLabel>

#include "app/UnitFormMain.h"
#include "engine/Error.h"
#include "engine/MemoryBudget.h"
#include "engine/PictureIo.h"
#include "engine/Raster.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/FolderRename.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/Preview.h"
#include "platform/shell/PreviewDraw.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/WindowLog.h"

namespace {

// A tree path names a folder to list; the display name of a node without a
// file-system path (计算机) does not, whatever the working folder holds.
bool IsListableFolder(const QByteArray& path) {
  struct stat st;
  return path.startsWith('/') && stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void TFormMain::ShellTreeView1Change() {
  // Anything that goes wrong here (a volume that went away, a folder without
  // the right to read it) leaves the list as far as it got, without a message.
  try {
    FileListBox1->clearEntries();
    readTreeFolder();
  } catch (...) {
    qCWarning(kelvaro::lcWindow, "The folder was not listed: %s",
              kelvaro::ExceptionText(std::current_exception()).c_str());
  }
}

void TFormMain::readTreeFolder() {
  const QByteArray path = ShellTreeView1->nativePath();
  if (path.isEmpty()) return;
  // Also when it is the folder the list already shows. Otherwise the list
  // keeps its folder and its mask.
  if (IsListableFolder(path)) FileListBox1->setNativeDirectory(path);
}

void TFormMain::reportRenameFailure(const QString& name, const QString& newName, int error) {
  QString text = QStringLiteral("无法重命名文件夹“%1”: ").arg(name);
  const QString reason = QString::fromLocal8Bit(std::strerror(error));
  if (!kelvaro::IsFolderName(QFile::encodeName(newName)))
    text += QStringLiteral("名称“%1”无效。").arg(newName);
  else if (error == EEXIST || error == ENOTEMPTY)
    text += QStringLiteral("已有名为“%1”的文件或文件夹。").arg(newName);
  else if (error == EACCES || error == EPERM || error == EROFS)
    text += QStringLiteral("没有权限。(%1)").arg(reason);
  else
    text += reason;
  messages().show(text.toStdString());
}

bool TFormMain::previewPending() const { return previewDraw_->drawing(); }

void TFormMain::FileListBox1Change() {
  try {
    const QSize area = Image1->contentsRect().size();  // Fw x Fh, noted now
    const QByteArray file = FileListBox1->nativeFileName();
    if (file.isEmpty()) return;
    // A draw still under way for an earlier selection is given up.
    previewDraw_->cancel();

    std::shared_ptr<kelvaro::SourcePicture> picture = pictureIo_->load(file.toStdString());
    picture->setSecondThread(processors_ >= 2 ? kelvaro::SourcePicture::SecondThread::WhenItPays
                                              : kelvaro::SourcePicture::SecondThread::Never);
    const int W = picture->width();
    const int H = picture->height();
    LabFile->setText(QStringLiteral("尺寸:%1x%2").arg(W).arg(H));

    const kelvaro::PreviewPlan plan = kelvaro::PlanPreview(W, H, area.width(), area.height());
    switch (plan.show) {
      case kelvaro::PreviewPlan::Show::Picture:
        // No larger than the area: decoded when the view draws it; a decoding
        // error comes from there.
        Image1->setArea(area);
        Image1->setPicture(std::move(picture));
        break;
      case kelvaro::PreviewPlan::Show::Reduced:
        // Drawn off the window thread; the preview before stays until the
        // raster is there, and stays if the draw fails.
        previewDraw_->start(
            [picture = std::shared_ptr<kelvaro::SourcePicture>(std::move(picture)), plan,
             budget = memoryBudget_](const std::atomic<bool>& stop) {
              picture->setStop(&stop);
              // Reserved like a thumbnail of the batch, so that the preview
              // of a huge picture fails at once instead of taking the
              // machine's memory.
              kelvaro::MemoryBudget::Reservation reservation =
                  budget->reserve(picture->memoryNeed(plan.width, plan.height));
              kelvaro::Raster raster(plan.width, plan.height);
              picture->drawOnce(raster);
              return raster;
            },
            [this, area](kelvaro::Raster&& raster) {
              Image1->setArea(area);
              Image1->setRaster(std::move(raster));
            },
            // During a run, the report waits for its end.
            [this](std::exception_ptr error) { reportError(error); });
        break;
      case kelvaro::PreviewPlan::Show::Nothing:
        // No area to reduce into: the factor would have no meaning.
        Image1->setArea(area);
        Image1->clear();
        break;
    }
  } catch (...) {
    reportError(std::current_exception());
  }
}
