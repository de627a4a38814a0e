#pragma once

#include <QByteArray>
#include <QStringList>

class QCoreApplication;

namespace kelvaro::program {

// The window's texts are written in Chinese; English is their one translation.
enum class Language { Chinese, English };

// The language of the window: the override (KELVARO_LANGUAGE, "zh" or "en")
// when it names one, else the first of the desktop's UI languages, in their
// order, that is Chinese or English. Any other language, C and POSIX
// included, gives the texts as written.
Language ChooseLanguage(const QByteArray& override, const QStringList& uiLanguages);

// Chooses from KELVARO_LANGUAGE and QLocale::system(), and installs the
// English translation (embedded in the program) when that is the choice.
// Call once, after the application is made and before any window.
Language InstallTranslation(QCoreApplication& app);

}  // namespace kelvaro::program
