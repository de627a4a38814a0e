// Nothing left untranslated: lupdate, run on a copy of the translation file
// against the sources, finds no text without its English; every Chinese word
// of the engine lies in a template the window translates its lines by; and
// the file the build embeds in the program gives those translations.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// One message of a translation file.
struct Message {
  QString context;
  QString source;
  QStringList translations;  // one, or the numerus forms
  QString type;              // "", "unfinished", "vanished", "obsolete"
  bool numerus = false;
};

QList<Message> ReadTs(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<Message> messages;
  QString context;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) context = xml.readElementText();
    else if (xml.name() == QLatin1String("message"))
      messages.append({context, {}, {}, {}, xml.attributes().value("numerus") == QLatin1String("yes")});
    else if (xml.name() == QLatin1String("source") && !messages.isEmpty())
      messages.last().source = xml.readElementText();
    else if (xml.name() == QLatin1String("translation") && !messages.isEmpty()) {
      messages.last().type = xml.attributes().value("type").toString();
      if (!messages.last().numerus) messages.last().translations << xml.readElementText();
    } else if (xml.name() == QLatin1String("numerusform") && !messages.isEmpty())
      messages.last().translations << xml.readElementText();
  }
  return xml.hasError() ? QList<Message>{} : messages;
}

// The translation file as lupdate leaves a copy of it after reading the
// sources (and `extra`); empty, with the reason in `error`, when it fails.
QList<Message> Updated(const QStringList& extra, QString& error) {
  QTemporaryDir dir;
  const QString copy = dir.filePath("kelvaro_en.ts");
  if (!QFile::copy(QStringLiteral(KELVARO_TS_FILE), copy)) {
    error = "cannot copy the translation file";
    return {};
  }
  QStringList arguments = {"-silent", "-locations", "none"};
  for (const char* folder : {"app", "platform"})
    arguments << QDir(QStringLiteral(KELVARO_SOURCE_DIR)).filePath(QString::fromLatin1(folder));
  arguments << extra << "-ts" << copy;
  QProcess lupdate;
  lupdate.start(QStringLiteral(KELVARO_LUPDATE), arguments);
  if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0) {
    error = "lupdate failed: " + QString::fromLocal8Bit(lupdate.readAllStandardError());
    return {};
  }
  const QList<Message> messages = ReadTs(copy);
  if (messages.isEmpty()) error = "the updated file cannot be read";
  return messages;
}

// Kept for texts that other code still to come brings; not compiled.
bool Gone(const Message& m) {
  return m.type == QLatin1String("vanished") || m.type == QLatin1String("obsolete");
}

// The texts of the sources (and of `extra`) that the translation file has
// no English for, as lupdate finds them on a copy of it.
QStringList Untranslated(const QStringList& extra = {}) {
  QString error;
  const QList<Message> messages = Updated(extra, error);
  if (messages.isEmpty()) return {error};
  QStringList missing;
  for (const Message& m : messages) {
    if (Gone(m)) continue;
    const bool empty = m.translations.isEmpty() || m.translations.contains(QString());
    if (m.type == QLatin1String("unfinished") || empty) missing << m.context + ": " + m.source;
  }
  return missing;
}

// The engine's string literals that hold more than ASCII (its Chinese words)
// and are part of no template the window translates the engine's texts by:
// each piece of a line the engine joins ("已停止:剩余", "张图片未生成") lies
// inside its template ("已停止:剩余%n张图片未生成").
QStringList EngineWordsWithoutTemplate(const QString& folder) {
  QString error;
  QStringList templates;
  for (const Message& m : Updated({}, error))
    if (m.context == QLatin1String("EngineText") && !Gone(m)) templates << m.source;
  if (templates.isEmpty()) return {"no EngineText templates: " + error};
  // "…", with \" and \\ inside.
  static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
  QStringList missing;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({"*.cpp", "*.h"}, QDir::Files)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) return {"cannot read " + file.fileName()};
    int number = 0;
    for (const QByteArray& bytes : file.readAll().split('\n')) {
      ++number;
      const QString line = QString::fromUtf8(bytes);
      if (line.trimmed().startsWith(QLatin1String("//"))) continue;
      for (const QRegularExpressionMatch& match : literal.globalMatch(line)) {
        const QString text = match.captured(1);
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        const bool covered = std::any_of(templates.begin(), templates.end(),
                                         [&](const QString& t) { return t.contains(text); });
        if (!ascii && !covered) missing << name + ":" + QString::number(number) + ": " + text;
      }
    }
  }
  return missing;
}

}  // namespace

class tst_Translations : public QObject {
  Q_OBJECT
 private slots:
  void everyTextHasItsEnglish();
  void aTextLeftOutIsFound();
  void theEmbeddedFileGivesTheTranslations();
  void everyEngineTextHasItsTemplate();
  void anEngineTextLeftOutIsFound();
};

void tst_Translations::everyTextHasItsEnglish() {
  // Every message of the file itself is finished, also those the sources
  // here do not have yet.
  const QList<Message> messages = ReadTs(QStringLiteral(KELVARO_TS_FILE));
  QVERIFY(messages.size() > 50);
  for (const Message& m : messages) {
    QVERIFY2(m.type.isEmpty(), qPrintable(m.context + ": " + m.source + " is " + m.type));
    QVERIFY2(!m.translations.isEmpty() && !m.translations.contains(QString()), qPrintable(m.source));
  }
  const QStringList missing = Untranslated();
  QVERIFY2(missing.isEmpty(), qPrintable("No English for:\n" + missing.join('\n')));
}

// The check itself: a new text in a source, with no English yet, is reported.
void tst_Translations::aTextLeftOutIsFound() {
  QTemporaryDir dir;
  const QString planted = dir.filePath("Planted.cpp");
  QFile file(planted);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("#include <QCoreApplication>\n"
             "QString Planted() { return QCoreApplication::translate(\"Planted\", \"新的文字\"); }\n");
  file.close();
  QCOMPARE(Untranslated({planted}), QStringList{QStringLiteral("Planted: 新的文字")});
}

// The program's embedded file is the translation file compiled: every
// message translates to its English through it.
void tst_Translations::theEmbeddedFileGivesTheTranslations() {
  QTranslator translator;
  QVERIFY(translator.load(QStringLiteral(":/kelvaro/i18n/kelvaro_en.qm")));
  const QList<Message> messages = ReadTs(QStringLiteral(KELVARO_TS_FILE));
  QVERIFY(!messages.isEmpty());
  for (const Message& m : messages) {
    const QByteArray context = m.context.toUtf8(), source = m.source.toUtf8();
    if (!m.numerus) {
      QCOMPARE(translator.translate(context, source), m.translations.value(0));
      continue;
    }
    // English has two forms: one, and any other count.
    QCOMPARE(translator.translate(context, source, nullptr, 1), m.translations.value(0));
    QCOMPARE(translator.translate(context, source, nullptr, 2), m.translations.value(1));
  }
}

// The engine writes its log lines and messages in Chinese, without Qt; the
// window translates them by the templates of EngineText. Every Chinese word
// the engine has is in one of them.
void tst_Translations::everyEngineTextHasItsTemplate() {
  const QStringList missing =
      EngineWordsWithoutTemplate(QDir(QStringLiteral(KELVARO_SOURCE_DIR)).filePath("engine"));
  QVERIFY2(missing.isEmpty(), qPrintable("No template for:\n" + missing.join('\n')));
}

// The check itself: a new Chinese line in the engine is reported; its
// comments, and what a template holds, are not.
void tst_Translations::anEngineTextLeftOutIsFound() {
  QTemporaryDir dir;
  QFile file(dir.filePath("Planted.cpp"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("// \"缩略图\" in a comment\n"
             "std::string A(const std::string& p) { return \"缩略图生成:\" + p + \"-->\"; }\n"
             "std::string B(int n) { return \"已停止:剩余\" + std::to_string(n) + \"张图片未生成\"; }\n"
             "std::string C(const std::string& p) { return \"缩略图已改名:\" + p; }\n");
  file.close();
  QCOMPARE(EngineWordsWithoutTemplate(dir.path()), QStringList{QStringLiteral("Planted.cpp:4: 缩略图已改名:")});
}

QTEST_GUILESS_MAIN(tst_Translations)
#include "tst_translations.moc"
