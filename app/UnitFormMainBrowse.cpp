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
#include "engine/Orientation.h"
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
  QString text = tr("无法重命名文件夹“%1”: ").arg(name);
  const QString reason = QString::fromLocal8Bit(std::strerror(error));
  if (!kelvaro::IsFolderName(QFile::encodeName(newName)))
    text += tr("名称“%1”无效。").arg(newName);
  else if (error == EEXIST || error == ENOTEMPTY)
    text += tr("已有名为“%1”的文件或文件夹。").arg(newName);
  else if (error == EACCES || error == EPERM || error == EROFS)
    text += tr("没有权限。(%1)").arg(reason);
  else
    text += reason;
  messages().show(text.toStdString());
}

bool TFormMain::previewPending() const { return previewDraw_->drawing(); }

namespace {

// The preview's raster of width x height, drawn off the window thread: the
// picture reduced by the whole factor, turned by its orientation first when
// that is not 1.
kelvaro::PreviewDraw::Work PreviewWork(std::shared_ptr<kelvaro::SourcePicture> picture, int width,
                                       int height, int orientation, kelvaro::MemoryBudget* budget) {
  return [picture = std::move(picture), width, height, orientation,
          budget](const std::atomic<bool>& stop) {
    picture->setStop(&stop);
    // Reserved like a thumbnail of the batch, so that the preview of a huge
    // picture fails at once instead of taking the machine's memory. A turned
    // one is decoded whole at its stored size first.
    const std::uint64_t need =
        orientation == 1 ? picture->memoryNeed(width, height)
                         : picture->memoryNeed(picture->width(), picture->height()) +
                               kelvaro::RasterBytes(width, height);
    kelvaro::MemoryBudget::Reservation reservation = budget->reserve(need);
    kelvaro::Raster raster(width, height);
    if (orientation == 1)
      picture->drawOnce(raster);
    else
      kelvaro::DrawTurned(*picture, orientation, raster);
    return raster;
  };
}

}  // namespace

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
    // Shown as the thumbnails are made: turned by its orientation when asked.
    const int orientation = style_.autoOrient ? picture->orientation() : 1;
    const bool swapped = kelvaro::SwapsSides(orientation);
    const int W = swapped ? picture->height() : picture->width();
    const int H = swapped ? picture->width() : picture->height();
    LabFile->setText(tr("尺寸:%1x%2").arg(W).arg(H));

    const kelvaro::PreviewPlan plan = kelvaro::PlanPreview(W, H, area.width(), area.height());
    if (plan.show == kelvaro::PreviewPlan::Show::Nothing) {
      // No area to reduce into: the factor would have no meaning.
      Image1->setArea(area);
      Image1->clear();
    } else if (plan.show == kelvaro::PreviewPlan::Show::Picture && orientation == 1) {
      // No larger than the area: decoded when the view draws it; a decoding
      // error comes from there.
      Image1->setArea(area);
      Image1->setPicture(std::move(picture));
    } else {
      // Drawn off the window thread; the preview before stays until the
      // raster is there, and stays if the draw fails.
      previewDraw_->start(
          PreviewWork(std::move(picture), plan.width, plan.height, orientation, memoryBudget_),
          [this, area](kelvaro::Raster&& raster) {
            Image1->setArea(area);
            Image1->setRaster(std::move(raster));
          },
          // During a run, the report waits for its end.
          [this](std::exception_ptr error) { reportError(error); });
    }
  } catch (...) {
    reportError(std::current_exception());
  }
}
