// The window program's command line: --help and --version without a display,
// one line and status 1 without one, and which argument is the path.
#include <QProcess>
#include <QTest>

#include <vector>

#include "app/StartUp.h"

// Starts the built program as a child process with no usable display and checks its exit status
// and both output streams, then calls ReadWindowArguments directly to see which argument becomes
// the path. Qt Test calls the _data function of the same name before each test and runs the test
// once per row, and QFETCH picks the columns by name. The child runs go through RunProgram, which
// turns a finished process into a Run for the test to compare.
class tst_StartUp : public QObject {
  Q_OBJECT
 private slots:
  void answersWithoutADisplay_data();
  void answersWithoutADisplay();
  void onlyTheFirstArgumentThatIsNoOptionIsThePath_data();
  void onlyTheFirstArgumentThatIsNoOptionIsThePath();
};

// The default status of -1 stands for a run that did not finish. No row expects it, so such a run
// fails at the status check.
struct Run {
  int status = -1;
  QByteArray out, err;
};

// The program with no display named anywhere, and the given DISPLAY.
Run RunProgram(const QStringList& args, const QString& display = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child keeps the rest of the test's environment. Left in place, these three would let Qt
  // find a display or another platform plugin, and the result would depend on the machine.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVARO_PROGRAM), args);
  // A program that cannot be started also ends up here, not only one that hangs. The second wait
  // lets the killed child end before its QProcess is destroyed.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  // The exit code means nothing after a crash, so a crash reads as 128, which no row expects.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128, p.readAllStandardOutput(),
          p.readAllStandardError()};
}

void tst_StartUp::answersWithoutADisplay_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("display");
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("out");     // its start
  QTest::addColumn<QByteArray>("err");     // a part of its one line
  QTest::newRow("--help") << QStringList{"--help"} << QString() << 0 << QByteArray("Usage: kelvaro ") << QByteArray();
  QTest::newRow("-h after a path") << QStringList{"/tmp", "-h"} << QString() << 0 << QByteArray("Usage: kelvaro ")
                                   << QByteArray();
  QTest::newRow("--version") << QStringList{"--version"} << QString() << 0
                             << QByteArray("kelvaro " KELVARO_VERSION "\n") << QByteArray();
  QTest::newRow("no display") << QStringList{"/tmp"} << QString() << 1 << QByteArray()
                              << QByteArray("no display (neither DISPLAY nor WAYLAND_DISPLAY is set");
  // No X server answers there: Qt's own fatal message is replaced by one line.
  QTest::newRow("a display that does not answer") << QStringList{"/tmp"} << QStringLiteral(":67") << 1 << QByteArray()
                                                  << QByteArray("no display could be reached");
  // After "--" the word --help is a path, so the program goes on to look for a display and ends
  // with 1 instead of printing its usage.
  QTest::newRow("a folder named --help after --") << QStringList{"--", "--help"} << QString() << 1 << QByteArray()
                                                  << QByteArray("no display (");
}

void tst_StartUp::answersWithoutADisplay() {
  QFETCH(QStringList, args);
  QFETCH(QString, display);
  QFETCH(int, status);
  QFETCH(QByteArray, out);
  QFETCH(QByteArray, err);
  const Run r = RunProgram(args, display);
  QCOMPARE(r.status, status);
  QVERIFY2(r.out.startsWith(out), r.out.constData());
  // An empty err column demands an empty error stream; it does not mean unchecked.
  if (err.isEmpty()) {
    QCOMPARE(r.err, QByteArray());
    if (status == 0 && out.startsWith("Usage")) QVERIFY(r.out.contains("--version"));
  } else {
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.startsWith("kelvaro: ") && r.err.contains(err), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);  // one line
    QVERIFY(r.err.endsWith('\n'));
  }
}

void tst_StartUp::onlyTheFirstArgumentThatIsNoOptionIsThePath_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QByteArray>("path");  // empty: none
  QTest::addColumn<int>("misuse");       // 0: none
  QTest::newRow("none") << QStringList{} << QByteArray() << 0;
  QTest::newRow("one") << QStringList{"a"} << QByteArray("a") << 0;
  QTest::newRow("the first of two") << QStringList{"a", "b"} << QByteArray("a") << 0;
  QTest::newRow("after --, even like an option") << QStringList{"--", "-x", "b"} << QByteArray("-x") << 0;
  QTest::newRow("a lone dash") << QStringList{"-"} << QByteArray("-") << 0;
  QTest::newRow("an unknown option") << QStringList{"-x", "a"} << QByteArray() << 2;
}

void tst_StartUp::onlyTheFirstArgumentThatIsNoOptionIsThePath() {
  QFETCH(QStringList, args);
  QFETCH(QByteArray, path);
  QFETCH(int, misuse);
  std::vector<QByteArray> bytes{"kelvaro"};
  for (const QString& a : args) bytes.push_back(a.toUtf8());
  std::vector<char*> argv;
  // The pointers lead into the arrays held by bytes, so bytes must outlive the call.
  for (QByteArray& b : bytes) argv.push_back(b.data());
  const kelvaro::program::WindowArguments w =
      kelvaro::program::ReadWindowArguments(static_cast<int>(argv.size()), argv.data());
  QCOMPARE(w.path.value_or(QByteArray()), path);
  QCOMPARE(w.misuseStatus.value_or(0), misuse);
}

QTEST_GUILESS_MAIN(tst_StartUp)
#include "tst_startup.moc"
