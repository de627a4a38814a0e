/*
 * Tests how errors and messages reach the user: exceptions turned into text, the real modal box,
 * and exceptions that escape an event handler. MessageRecorder stands in for the box where only
 * the text matters. Where the box itself is tested, ModalCloser reads and answers it from a timer
 * while the call that opened it is still waiting. The program has its own main because the last
 * test needs kelvaro::Application as the running application.
 */
#include <new>
#include <stdexcept>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include "engine/Error.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/widgets/ModalCloser.h"
#include "tests/widgets/Recorders.h"

namespace {

// An object whose event handler lets an exception out, as a faulty handler would.
class Throwing : public QObject {
 public:
  bool event(QEvent* e) override {
    // Only the User event throws; the others go to QObject, so the object behaves normally until
    // the test sends that one.
    if (e->type() == QEvent::User) throw kelvaro::Error("Cannot open file \"a.jpg\"");
    return QObject::event(e);
  }
};

}  // namespace

class tst_MessageBoxes : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

  void reportGoesToShowError();
  void realBox_data();
  void realBox();
  void notifyReportsEscapedErrors();
};

void tst_MessageBoxes::reportGoesToShowError() {
  MessageRecorder recorder;
  kelvaro::ReportException(recorder, std::make_exception_ptr(std::bad_alloc()));
  // The exceptions are passed as exception_ptr, so none is thrown in the test itself. The two
  // cases cover a standard exception and the program's own type, and both must land in errors, not
  // messages.
  kelvaro::ReportException(recorder, std::make_exception_ptr(kelvaro::Error("Stream write error")));
  QCOMPARE(recorder.messages.size(), 0u);
  QCOMPARE(recorder.errors,
           (std::vector<std::string>{"Out of memory.", "Stream write error."}));
}

void tst_MessageBoxes::realBox_data() {
  QTest::addColumn<bool>("error");
  QTest::addColumn<int>("how");  // 0: Esc, 1: Enter, 2: close box
  QTest::addColumn<QByteArray>("sent");
  QTest::addColumn<QString>("shown");
  const QByteArray message("请输入数字！");
  QTest::newRow("message closed by Esc") << false << 0 << message << QString::fromUtf8(message);
  QTest::newRow("message closed by Enter") << false << 1 << message << QString::fromUtf8(message);
  QTest::newRow("message closed by the close box")
      << false << 2 << message << QString::fromUtf8(message);
  QTest::newRow("error closed by Enter")
      << true << 1 << QByteArray("JPEG error #42.") << QStringLiteral("JPEG error #42.");
  // A path's bytes that are not UTF-8 (Latin-1 é) are shown readably.
  QTest::newRow("error naming a Latin-1 file")
      << true << 1 << QByteArray("Cannot open file \"/p/caf\xE9.jpg\". No such file.")
      << QStringLiteral("Cannot open file \"/p/caf\\xE9.jpg\". No such file.");
  // A right-to-left override or a line separator in a name would show the
  // path reordered or broken; a line break of the text itself stays.
  QTest::newRow("error naming a file with a right-to-left override")
      << true << 1 << QByteArray("Cannot open file \"/p/photo\xE2\x80\xAEgpj.jpg\".\nNo such file.")
      << QStringLiteral("Cannot open file \"/p/photo\\xE2\\x80\\xAEgpj.jpg\".\nNo such file.");
  QTest::newRow("error naming a file with a line separator")
      << true << 1 << QByteArray("Cannot open file \"/p/a\xE2\x80\xA8" "b.jpg\". No such file.")
      << QStringLiteral("Cannot open file \"/p/a\\xE2\\x80\\xA8b.jpg\". No such file.");
}

// The real box, opened modally and answered by a timer.
void tst_MessageBoxes::realBox() {
  QFETCH(bool, error);
  QFETCH(int, how);
  QFETCH(QByteArray, sent);
  QFETCH(QString, shown);
  QString title, text;
  // Icon and modality start with values that no row expects, so a box that was never read cannot
  // pass the checks below.
  QMessageBox::Icon icon = QMessageBox::Question;
  Qt::WindowModality modality = Qt::NonModal;
  QStringList buttons;
  // Must exist before the box opens, since show and showError return only once it is closed. The
  // action runs inside that wait and copies what it sees into the locals; the comparisons come
  // afterwards, because a failing QCOMPARE in here would leave only the lambda.
  ModalCloser closer([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // A modal window of another kind is left unanswered, so the watchdog closes it and the
    // timedOut check fails.
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    modality = box->windowModality();
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    // Each way of closing comes after the reading, as the box may not outlive the call that opened
    // it.
    if (how == 0) QTest::keyClick(box, Qt::Key_Escape);
    if (how == 1) QTest::keyClick(box, Qt::Key_Return);
    if (how == 2) box->close();
  });
  kelvaro::QtMessages messages(QStringLiteral("Kelvaro V2.0"));
  if (error)
    messages.showError(sent.toStdString());
  else
    messages.show(sent.toStdString());

  QVERIFY(closer.seen());
  QVERIFY2(!closer.timedOut(), "the box did not close");
  QCOMPARE(title, QStringLiteral("Kelvaro V2.0"));
  QCOMPARE(text, shown);
  QCOMPARE(icon, error ? QMessageBox::Critical : QMessageBox::NoIcon);
  QCOMPARE(modality, Qt::ApplicationModal);
  QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
}

void tst_MessageBoxes::notifyReportsEscapedErrors() {
  // The cast succeeds only with the application that main creates; a plain QApplication would give
  // null here.
  auto* app = qobject_cast<kelvaro::Application*>(qApp);
  QVERIFY(app);
  MessageRecorder recorder;
  app->setErrorMessages(&recorder);
  Throwing target;
  QEvent event(QEvent::User);
  // sendEvent delivers at once through the application's notify, so the exception has been caught
  // and recorded when it returns. The result is false because the handler never finished.
  QCOMPARE(QApplication::sendEvent(&target, &event), false);
  app->setErrorMessages(nullptr);
  QCOMPARE(recorder.errors, std::vector<std::string>{"Cannot open file \"a.jpg\""});
}

int main(int argc, char** argv) {
  // Takes the place of QTEST_MAIN, which would create a plain QApplication. It has to exist before
  // the tests run, since they open widgets.
  kelvaro::Application app(argc, argv);
  tst_MessageBoxes test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_MessageBoxes.moc"
