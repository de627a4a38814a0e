#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/ReadableText.h"

// A path as bytes, as the tree shows it (ReadableText).
inline QString ShownPath(const QByteArray& path) {
  return QString::fromStdString(kelvaro::ReadableText(std::string_view(path.constData(), path.size())));
}

// A made-up home folder for the whole test run, so that the folder tree is the
// same everywhere: HOME and XDG_CONFIG_HOME point into a temporary folder
// whose desktop directory is "$HOME/桌面" (set before any tree is built).
class FakeHome {
 public:
  explicit FakeHome(bool withDesktop = true) {
    home_ = QDir::cleanPath(dir_.path());
    qputenv("HOME", QFile::encodeName(home_));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_ + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_ + "/.local/share"));  // its trash too
    QDir(home_).mkpath(".config");
    if (withDesktop) {
      QDir(home_).mkpath(QStringLiteral("桌面"));
      QFile dirs(home_ + "/.config/user-dirs.dirs");
      if (dirs.open(QIODevice::WriteOnly))
        dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n").toUtf8());
    }
  }
  QString home() const { return home_; }
  QString desktop() const { return home_ + QStringLiteral("/桌面"); }

 private:
  QTemporaryDir dir_;
  QString home_;
};

inline void MakeFile(const QString& path, const QByteArray& bytes = "x") {
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
  f.write(bytes);
}
