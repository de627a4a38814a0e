#pragma once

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
  void setMask(const QString& mask);

  // The list folder: a full path, with a trailing separator only for the root.
  QString directory() const;
  // Reads the list for the folder (nothing selected afterwards; emits
  // changed()). Throws kelvaro::Error when the folder cannot be read.
  void setDirectory(const QString& folder);
  // Empties the entries; keeps the list folder and the mask.
  void clearEntries();

  QStringList entries() const;
  int selectedIndex() const;  // -1 when nothing is selected
  // The selected file's full path, or empty.
  QString fileName() const;

 signals:
  // After every reading of the list, and when the selected entry changes.
  void changed();
};

}  // namespace kelvaro
