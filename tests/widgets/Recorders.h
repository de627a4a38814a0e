#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>
#include <QUrl>

#include "engine/Error.h"
#include "platform/shell/FolderPicker.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/UrlOpener.h"

// Answers every box at once and lists what was shown; onShow sees the
// program's state while a box is open.
class MessageRecorder : public kelvaro::UserMessages {
 public:
  void show(const std::string& text) override {
    messages.push_back(text);
    if (onShow) onShow();
  }
  void showError(const std::string& text) override { errors.push_back(text); }
  std::size_t count() const { return messages.size() + errors.size(); }

  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::function<void()> onShow;
};

// A folder picker with a scripted answer; throws when `failure` is set. With
// nativeAnswer set it answers in bytes (a folder name that is not UTF-8).
class ScriptedPicker : public kelvaro::FolderPicker {
 public:
  std::optional<QByteArray> chooseNative(QWidget* parent, const QByteArray& initial) override {
    if (!nativeAnswer) return FolderPicker::chooseNative(parent, initial);
    nativeInitials.push_back(initial);
    return nativeAnswer;
  }
  std::optional<QString> choose(QWidget*, const QString& initial) override {
    initials.push_back(initial);
    if (!failure.empty()) throw kelvaro::Error(failure);
    return answer;
  }
  std::optional<QString> answer;
  std::string failure;
  std::vector<QString> initials;
  std::optional<QByteArray> nativeAnswer;
  std::vector<QByteArray> nativeInitials;
};

class RecordingOpener : public kelvaro::UrlOpener {
 public:
  bool open(const QUrl& url) override {
    urls.push_back(url);
    return accept;
  }
  bool accept = true;
  std::vector<QUrl> urls;
};
