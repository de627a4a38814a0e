#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace kelvaro {

// The file list: the files of one folder that match the mask.
class FileListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit FileListBox(QWidget* parent = nullptr);
  ~FileListBox() override;

  QString mask() const;
  // Takes effect at the next reading.
  void setMask(const QString& mask);

  // File and folder names are bytes: the list keeps the list folder and each
  // entry exactly as on disk (the native forms, which paths are built from)
  // and shows them as text, bytes that are not UTF-8 as \xHH.

  // The list folder: a full path, with a trailing separator only for the root.
  QString directory() const;
  QByteArray nativeDirectory() const { return directory_; }
  // Reads the list for the folder (nothing selected afterwards; emits
  // changed()). Throws kelvaro::Error when the folder cannot be read.
  void setDirectory(const QString& folder);
  void setNativeDirectory(const QByteArray& folder);
  // Empties the entries; keeps the list folder and the mask.
  void clearEntries();

  QStringList entries() const;
  QByteArrayList nativeEntries() const;
  // The height of a row: 16 pixels, more when the font needs it.
  int rowHeight() const;
  int selectedIndex() const;  // -1 when nothing is selected
  // Selects an entry (-1: none); emits changed() when that changes it.
  void setSelectedIndex(int index);
  // The selected file's full path, or empty.
  QString fileName() const;
  QByteArray nativeFileName() const;

  // Reads the names of a folder's files that match a mask, sorted: the file
  // system's listing, unless a test reads a made-up folder tree instead.
  using Lister = std::function<std::vector<std::string>(const std::string& folder,
                                                        const std::string& mask)>;
  void setLister(Lister lister);

  // Type-ahead: characters typed less than 500 ms apart add up.
  void keyboardSearch(const QString& search) override;
  QString typeAheadText() const { return typed_; }
  // The clock type-ahead measures the pause between keys with (milliseconds);
  // a steady clock unless a test sets one.
  void setClock(std::function<qint64()> clock);

 signals:
  // After every reading of the list, and when the selected entry changes.
  void changed();

 protected:
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void selectionMoved();
  void searchTyped(bool moveOn);
  qint64 now() const;

  QString mask_;
  QByteArray directory_;
  bool reading_ = false;
  int lastSelected_ = -1;
  QString typed_;
  qint64 lastKey_ = 0;
  QElapsedTimer timer_;
  std::function<qint64()> clock_;
  Lister lister_;
};

}  // namespace kelvaro
