#include "platform/widgets/EngineTexts.h"

#include <cstddef>
#include <string_view>

#include <QCoreApplication>

namespace kelvaro {

namespace {

// Each template as the engine builds its text: %1 stands for a path (or the
// rest of the line), %n for a count; a template without either is a whole
// message. QT_TRANSLATE_NOOP (and _N_ for a count) marks them for lupdate.
struct Template {
  const char* source;
  bool count = false;
};
constexpr const char* kContext = "EngineText";
const Template kTemplates[] = {
    {QT_TRANSLATE_NOOP("EngineText", "缩略图生成:%1")},
    {QT_TRANSLATE_NOOP("EngineText", "缩略图失败：%1只能缩小！")},
    {QT_TRANSLATE_NOOP("EngineText", "缩略图已存在:%1")},
    {QT_TRANSLATE_NOOP("EngineText", "原文件已移到回收站:%1")},
    {QT_TRANSLATE_N_NOOP("EngineText", "已停止:剩余%n张图片未生成"), true},
    {QT_TRANSLATE_NOOP("EngineText", "没有任何jpg图片需要生成缩略图!")},
    {QT_TRANSLATE_NOOP("EngineText", "保存于同目录下，请输入前缀以区分原图!")},
    {QT_TRANSLATE_NOOP("EngineText", "前缀不能包含“/”!")},
    {QT_TRANSLATE_NOOP("EngineText", "请选择保存目录!")},
    {QT_TRANSLATE_NOOP("EngineText", "源目录和目标目录相同!")},
    {QT_TRANSLATE_NOOP("EngineText", "未选择jpg文件!")},
    {QT_TRANSLATE_NOOP("EngineText", "请输入数字！")},
    {QT_TRANSLATE_NOOP("EngineText", "本程序只提供缩小图片功能！")},
    {QT_TRANSLATE_NOOP("EngineText", "最大尺寸为1000！")},
    {QT_TRANSLATE_NOOP("EngineText", "最小尺寸为1！")},
};

bool IsCount(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// The translation of one template with its argument, or nothing when the
// text is not of that template.
bool Translate(const Template& t, const std::string& text, std::string& shown) {
  const std::string_view source(t.source);
  const std::size_t at = source.find('%');
  if (at == std::string_view::npos) {
    if (text != source) return false;
    shown = QCoreApplication::translate(kContext, t.source).toStdString();
    return true;
  }
  const std::string_view head = source.substr(0, at), tail = source.substr(at + 2);
  if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string_view argument =
      std::string_view(text).substr(head.size(), text.size() - head.size() - tail.size());
  if (t.count) {
    if (!IsCount(argument)) return false;
    shown = QCoreApplication::translate(kContext, t.source, nullptr, std::stoi(std::string(argument)))
                .toStdString();
    return true;
  }
  // The argument goes back in as the bytes it was: a path need not be UTF-8.
  shown = QCoreApplication::translate(kContext, t.source).toStdString();
  const std::size_t place = shown.find("%1");
  if (place == std::string::npos) return false;
  shown.replace(place, 2, argument);
  return true;
}

}  // namespace

std::string ShownEngineText(const std::string& text) {
  // Without a translation the text is the engine's, untouched.
  if (QCoreApplication::translate(kContext, kTemplates[0].source) ==
      QString::fromUtf8(kTemplates[0].source))
    return text;
  std::string shown;
  for (const Template& t : kTemplates)
    if (Translate(t, text, shown)) return shown;
  return text;
}

}  // namespace kelvaro
