// Nothing left untranslated: lupdate, run on a copy of the translation file
// against the sources, finds no text without its English; and the file the
// build embeds in the program gives those translations.
#include <QDir>
#include <QFile>
#include <QProcess>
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

// The texts of the sources (and of `extra`) that the translation file has
// no English for, as lupdate finds them on a copy of it.
QStringList Untranslated(const QStringList& extra = {}) {
  QTemporaryDir dir;
  const QString copy = dir.filePath("kelvaro_en.ts");
  if (!QFile::copy(QStringLiteral(KELVARO_TS_FILE), copy)) return {"cannot copy the translation file"};
  QStringList arguments = {"-silent", "-locations", "none"};
  for (const char* folder : {"app", "platform"})
    arguments << QDir(QStringLiteral(KELVARO_SOURCE_DIR)).filePath(QString::fromLatin1(folder));
  arguments << extra << "-ts" << copy;
  QProcess lupdate;
  lupdate.start(QStringLiteral(KELVARO_LUPDATE), arguments);
  if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0)
    return {"lupdate failed: " + QString::fromLocal8Bit(lupdate.readAllStandardError())};
  const QList<Message> messages = ReadTs(copy);
  if (messages.isEmpty()) return {"the updated file cannot be read"};
  QStringList missing;
  for (const Message& m : messages) {
    // Kept for texts that other code still to come brings; not compiled.
    if (m.type == QLatin1String("vanished") || m.type == QLatin1String("obsolete")) continue;
    const bool empty = m.translations.isEmpty() || m.translations.contains(QString());
    if (m.type == QLatin1String("unfinished") || empty) missing << m.context + ": " + m.source;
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

QTEST_GUILESS_MAIN(tst_Translations)
#include "tst_translations.moc"
