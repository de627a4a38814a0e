/*
 * Fills a list widget with the file names a lister returns for one folder and mask, and reports
 * readings and selection changes alike through changed(). Each item carries readable text, which
 * type-ahead matches, and the name's bytes, which paths are built from. While rows are cleared and
 * added, reading_ keeps selectionMoved quiet, so a reading ends in a single signal. Keys gather in
 * typed_, and a match is selected through setSelectedIndex, so it is announced in the same way as
 * a click.
 */
#include "platform/shell/FileListBox.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QKeyEvent>

#include "engine/FileListing.h"
#include "engine/ReadableText.h"
#include "platform/shell/ShownName.h"

namespace kelvaro {

namespace {

constexpr qint64 kTypeAheadPause = 500;  // ms
constexpr int kRowHeight = 16;
// Where an item keeps its name as on disk.
constexpr int kNativeNameRole = Qt::UserRole + 1;

}  // namespace

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent), mask_(QString::fromUtf8(kJpegMask)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setIconSize(QSize(16, 16));
  // elapsed() is meaningful only on a started timer, and now() falls back on it when no clock is
  // set.
  timer_.start();
  connect(this, &QListWidget::itemSelectionChanged, this, &FileListBox::selectionMoved);
}

FileListBox::~FileListBox() = default;

QString FileListBox::mask() const { return mask_; }

void FileListBox::setMask(const QString& mask) { mask_ = mask; }

QString FileListBox::directory() const { return ShownName(directory_); }

void FileListBox::setDirectory(const QString& folder) {
  setNativeDirectory(QFile::encodeName(folder));
}

void FileListBox::setNativeDirectory(const QByteArray& folder) {
  // Cleaned through Latin-1, which maps each byte to one character and back.
  directory_ = folder.isEmpty() ? folder : QDir::cleanPath(QString::fromLatin1(folder)).toLatin1();
  // Emptied before the lister runs: if the reading throws, directory_ already names the new
  // folder, the list is empty and changed() is not emitted.
  clearEntries();
  const std::vector<std::string> names =
      lister_ ? lister_(directory_.toStdString(), mask_.toStdString())
              : ListMatchingFiles(directory_.toStdString(), mask_.toStdString());
  static const QFileIconProvider provider;
  const QIcon glyph = provider.icon(QFileIconProvider::File);
  reading_ = true;
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(glyph, QString::fromStdString(ReadableText(name)));
    item->setData(kNativeNameRole, QByteArray::fromStdString(name));
    item->setSizeHint(QSize(0, rowHeight()));
    addItem(item);
  }
  // Still under reading_, so dropping the current row is not announced apart from the reading
  // itself.
  setCurrentRow(-1, QItemSelectionModel::Clear);
  reading_ = false;
  lastSelected_ = -1;
  emit changed();
}

int FileListBox::rowHeight() const {
  // 16 pixels, or as high as a larger font needs (the desktop's font
  // settings). Measured with the list's own font: the taller Chinese font
  // standing in for it fits the designed rows already.
  return std::max(kRowHeight, fontMetrics().height() + 2);
}

void FileListBox::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  // Each item stores its height as a size hint, so a new font reaches existing rows only by
  // setting the hints again.
  if (event->type() == QEvent::FontChange)
    for (int i = 0; i < count(); ++i) item(i)->setSizeHint(QSize(0, rowHeight()));
}

void FileListBox::clearEntries() {
  reading_ = true;
  clear();
  reading_ = false;
  lastSelected_ = -1;
  // Letters typed for the old entries must not become the start of a search in the next ones.
  typed_.clear();
}

QStringList FileListBox::entries() const {
  QStringList names;
  names.reserve(count());
  for (int i = 0; i < count(); ++i) names << item(i)->text();
  return names;
}

QByteArrayList FileListBox::nativeEntries() const {
  QByteArrayList names;
  names.reserve(count());
  for (int i = 0; i < count(); ++i) names << item(i)->data(kNativeNameRole).toByteArray();
  return names;
}

int FileListBox::selectedIndex() const {
  const QList<QListWidgetItem*> items = selectedItems();
  return items.isEmpty() ? -1 : row(items.front());
}

void FileListBox::setSelectedIndex(int index) {
  // Clears the selection only; the current item that the keyboard moves from stays.
  if (index < 0 || index >= count()) {
    clearSelection();
    return;
  }
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

QString FileListBox::fileName() const { return ShownName(nativeFileName()); }

QByteArray FileListBox::nativeFileName() const {
  const int i = selectedIndex();
  if (i < 0) return {};
  // The root already ends in a slash: "/" and "a.jpg" give "/a.jpg", while "/home/user" gives
  // "/home/user/a.jpg".
  const QByteArray sep = directory_.endsWith('/') ? QByteArray() : QByteArrayLiteral("/");
  return directory_ + sep + item(i)->data(kNativeNameRole).toByteArray();
}

void FileListBox::selectionMoved() {
  if (reading_) return;
  const int i = selectedIndex();
  // Compared with the last row announced, so a repeated signal for the same row emits nothing.
  if (i == lastSelected_) return;
  lastSelected_ = i;
  emit changed();
}

void FileListBox::setLister(Lister lister) { lister_ = std::move(lister); }

void FileListBox::setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

qint64 FileListBox::now() const { return clock_ ? clock_() : timer_.elapsed(); }

void FileListBox::keyboardSearch(const QString& search) {
  if (search.isEmpty()) return;
  const qint64 t = now();
  // With "a" at 1000 ms and "b" at 1300, typed_ is "ab"; a "b" at 1800 is a full 500 ms later and
  // starts afresh.
  if (t - lastKey_ >= kTypeAheadPause) typed_.clear();
  lastKey_ = t;
  typed_ += search;
  searchTyped(typed_.size() == 1);
}

void FileListBox::searchTyped(bool moveOn) {
  if (typed_.isEmpty() || count() == 0) return;
  // A first letter moves on to the next entry with it (so that typing it
  // again steps through them); otherwise the search starts at the current one.
  const int current = selectedIndex();
  const int start = moveOn ? current + 1 : qMax(current, 0);
  for (int k = 0; k < count(); ++k) {
    // Wraps past the end: with 5 rows and row 4 selected, start is 5 and the first row tried is 0.
    // Without a match the selection stays.
    const int i = (start + k) % count();
    if (item(i)->text().startsWith(typed_, Qt::CaseInsensitive)) {
      setSelectedIndex(i);
      scrollToItem(item(i));
      return;
    }
  }
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
    const qint64 t = now();
    if (t - lastKey_ >= kTypeAheadPause) typed_.clear();
    lastKey_ = t;
    // After a pause nothing is left to take off, so the key changes no selection. Otherwise the
    // search runs from the current row, which stays if it matches the shorter text.
    if (!typed_.isEmpty()) {
      typed_.chop(1);
      searchTyped(false);
    }
    event->accept();
    return;
  }
  const QString text = event->text();
  // Shift is let through for capitals. A space is printable too, so it extends the search and does
  // not reach the base class.
  if (!text.isEmpty() && text.at(0).isPrint() &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    keyboardSearch(text);
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace kelvaro
