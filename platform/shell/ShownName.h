#pragma once

#include <string_view>

#include <QByteArray>
#include <QString>

#include "engine/ReadableText.h"

namespace kelvaro {

// A path or name as bytes, shown as text: bytes that are not UTF-8 as \xHH
// (ReadableText). Only for showing; paths are built from the bytes.
inline QString ShownName(const QByteArray& bytes) {
  return QString::fromStdString(
      ReadableText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

}  // namespace kelvaro
