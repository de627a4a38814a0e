#include "app/Language.h"

#include <optional>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "platform/widgets/WindowLog.h"

namespace kelvaro::program {

namespace {

// "en", "en-GB", "en_US.UTF-8" are English; "zh", "zh-Hans-CN" Chinese.
bool IsLanguage(const QString& name, QLatin1String language) {
  return name == language || name.startsWith(language + QLatin1Char('-')) ||
         name.startsWith(language + QLatin1Char('_')) || name.startsWith(language + QLatin1Char('.'));
}

// The language KELVARO_LANGUAGE names, if it names one.
std::optional<Language> Named(const QByteArray& override) {
  const QByteArray name = override.trimmed().toLower();
  if (name == "en") return Language::English;
  if (name == "zh") return Language::Chinese;
  return std::nullopt;
}

// The locale of messages, as the C library takes it: LC_ALL, else
// LC_MESSAGES, else LANG.
QByteArray MessagesLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const QByteArray value = qgetenv(variable); !value.isEmpty()) return value;
  return {};
}

bool IsPlainC(const QByteArray& locale) {
  return locale.isEmpty() || locale == "C" || locale.startsWith("C.") || locale.startsWith("C@") ||
         locale == "POSIX";
}

}  // namespace

Language ChooseLanguage(const QByteArray& override, const QStringList& uiLanguages) {
  if (const std::optional<Language> named = Named(override)) return *named;
  for (const QString& name : uiLanguages) {
    if (IsLanguage(name, QLatin1String("zh"))) return Language::Chinese;
    if (IsLanguage(name, QLatin1String("en"))) return Language::English;
  }
  return Language::Chinese;
}

Language InstallTranslation(QCoreApplication& app) {
  const QByteArray override = qgetenv("KELVARO_LANGUAGE");
  if (!override.isEmpty() && !Named(override))
    qCWarning(lcWindow) << "KELVARO_LANGUAGE is neither zh nor en; the desktop's language is taken";
  // As gettext: LANGUAGE counts only when the locale of messages is not C
  // (or POSIX), and under C the texts are the sources.
  const Language language =
      ChooseLanguage(override, IsPlainC(MessagesLocale()) ? QStringList() : QLocale::system().uiLanguages());
  if (language == Language::English) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral(":/kelvaro/i18n/kelvaro_en.qm")))
      QCoreApplication::installTranslator(translator);
    else
      qCWarning(lcWindow) << "The English translation is missing; the texts stay Chinese";
  }
  return language;
}

}  // namespace kelvaro::program
