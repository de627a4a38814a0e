/*
 * Lets the user pick a folder in a modal dialog and returns its path, as text or as bytes. The
 * picker builds a dialog on the stack for each call, sets the initial folder, runs it through
 * exec() and reads the path from the tree before the dialog is destroyed. Inside the dialog the
 * tree holds the selection, and its changed() signal drives the status line, where ElidePath()
 * shortens the path to the width there is. The byte route avoids a trip through text, so names
 * that do not decode survive.
 */
#include "platform/shell/FolderPicker.h"

#include <sys/stat.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/shell/ShellTreeView.h"

namespace kelvaro {

namespace {

constexpr int kMinWidth = 366;
constexpr int kMinHeight = 340;

}  // namespace

// Widths come from the caller, so the result depends on no particular font. With one unit per
// character and room for 15, "/home/user/pics/2005" (20) first tries four of its five parts, at 19
// too wide both ways, and then returns "/home/.../2005" (14).
QString ElidePath(const QString& path, const std::function<int(const QString&)>& widthOf,
                  int maxWidth) {
  if (widthOf(path) <= maxWidth) return path;
  const QStringList parts = path.split(QLatin1Char('/'));
  const int n = static_cast<int>(parts.size());
  // With fewer than three parts there is no middle to drop, so "/home" comes back whole even when
  // too wide. The empty part before the leading slash counts as one.
  if (n < 3) return path;
  QString shortest;
  // Keep k of the n parts, the first and the last always; for each k the
  // most even split between head and tail first, then ones with a longer tail.
  for (int k = n - 1; k >= 2; --k) {
    for (int t = std::max(1, k / 2); t <= k - 1; ++t) {
      const int h = k - t;
      const QString text = parts.mid(0, h).join(QLatin1Char('/')) + QStringLiteral("/.../") +
                           parts.mid(n - t).join(QLatin1Char('/'));
      if (widthOf(text) <= maxWidth) return text;
      shortest = text;
    }
  }
  // Nothing fitted: this is the last text tried, the first and last parts alone, and may be wider
  // than maxWidth.
  return shortest;
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {
  // The text's own width must not count in the layout, or a long path would push the dialog wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Keeps a folder name that looks like markup from being drawn as rich text.
  setTextFormat(Qt::PlainText);
}

void PathLabel::setPath(const QString& path) {
  // The full path is kept apart from the label's text, so a wider label can bring dropped parts
  // back.
  path_ = path;
  setToolTip(path);
  relayout();
}

QSize PathLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void PathLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  relayout();
}

void PathLabel::relayout() {
  const QFontMetrics metrics = fontMetrics();
  const int room = contentsRect().width();
  setText(ElidePath(path_, [&](const QString& s) { return metrics.horizontalAdvance(s); }, room));
}

// The three widgets are children of the dialog, which deletes them; the raw pointers own nothing.
ShellFolderDialog::ShellFolderDialog(QWidget* parent)
    : QDialog(parent),
      tree_(new ShellTreeView(FolderTreeModel::Options{/*showHidden=*/true}, this)),
      status_(new PathLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setWindowTitle(QStringLiteral("Browse for Folder"));
  setModal(true);
  setSizeGripEnabled(true);
  setMinimumSize(kMinWidth, kMinHeight);
  resize(kMinWidth, kMinHeight);
  tree_->setObjectName(QStringLiteral("folderTree"));
  tree_->setAccessibleName(QCoreApplication::translate("ShellFolderDialog", "文件夹"));
  status_->setObjectName(QStringLiteral("statusLine"));
  okButton()->setText(QStringLiteral("OK"));
  cancelButton()->setText(QStringLiteral("Cancel"));
  okButton()->setDefault(true);
  okButton()->setAutoDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(tree_, 1);
  layout->addWidget(buttons_);

  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected here, before a caller can set the initial folder, so that selection can reach the
  // status line too.
  connect(tree_, &ShellTreeView::changed, this, [this] { status_->setPath(selectedPath()); });
}

ShellFolderDialog::~ShellFolderDialog() = default;

QPushButton* ShellFolderDialog::okButton() const { return buttons_->button(QDialogButtonBox::Ok); }

QPushButton* ShellFolderDialog::cancelButton() const {
  return buttons_->button(QDialogButtonBox::Cancel);
}

// Relative text is made absolute against the working directory, because the byte version accepts
// only paths that start with "/".
void ShellFolderDialog::setInitialFolder(const QString& text) {
  setInitialNativeFolder(text.isEmpty() ? QByteArray()
                                        : QFile::encodeName(QFileInfo(text).absoluteFilePath()));
}

void ShellFolderDialog::setInitialNativeFolder(const QByteArray& path) {
  struct stat st;
  // Tested in this order so that the tree is asked only for a real directory. stat() follows
  // links, so a link to a folder counts; a file, a missing path or one the tree cannot select ends
  // at the Desktop.
  if (path.startsWith('/') && stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      tree_->selectNativePath(path))
    return;
  tree_->selectDesktop();
}

QString ShellFolderDialog::selectedPath() const { return tree_->fileSystemPath(); }

QByteArray ShellFolderDialog::selectedNativePath() const { return tree_->nativeFileSystemPath(); }

void ShellFolderDialog::centreOnScreen() {
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  // For a window, move() places the corner of the frame, hence the frame's rectangle rather than
  // the contents'.
  move(frame.topLeft());
}

std::optional<QByteArray> FolderPicker::chooseNative(QWidget* parent, const QByteArray& initial) {
  const std::optional<QString> chosen = choose(parent, QFile::decodeName(initial));
  // Cancelling stays distinct from an empty path, which is a valid answer for a node without a
  // place on disk.
  if (!chosen) return std::nullopt;
  return QFile::encodeName(*chosen);
}

void FolderPicker::setRenameFailureHandler(RenameFailureHandler) {}

void ShellFolderPicker::setRenameFailureHandler(RenameFailureHandler handler) {
  renameFailed_ = std::move(handler);
}

bool ShellFolderPicker::exec(ShellFolderDialog& dialog) const {
  // An empty std::function would throw when called, so it is not connected. The dialog as context
  // ends the connection along with it.
  if (renameFailed_)
    QObject::connect(dialog.tree(), &ShellTreeView::renameFailed, &dialog, renameFailed_);
  dialog.centreOnScreen();
  return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> ShellFolderPicker::choose(QWidget* parent, const QString& initial) {
  ShellFolderDialog dialog(parent);
  dialog.setInitialFolder(initial);
  if (!exec(dialog)) return std::nullopt;
  return dialog.selectedPath();
}

// Stays in bytes from the initial folder to the answer, unlike the base version, which goes
// through choose().
std::optional<QByteArray> ShellFolderPicker::chooseNative(QWidget* parent,
                                                          const QByteArray& initial) {
  ShellFolderDialog dialog(parent);
  dialog.setInitialNativeFolder(initial);
  if (!exec(dialog)) return std::nullopt;
  return dialog.selectedNativePath();
}

}  // namespace kelvaro
