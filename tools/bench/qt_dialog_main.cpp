// The floor of the windows' timings and memory: a bare Qt Widgets program
// that shows one dialog (a label, an edit, OK and Cancel), saves one
// screenshot of it to argv[1] and closes it, as a scripted window does.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("Label width (mm):"));
  layout->addWidget(new QLineEdit("62.0"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  const QString shot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTimer::singleShot(0, &dialog, [&] {
    if (!shot.isEmpty() && !dialog.grab().save(shot, "PNG")) dialog.reject();
    else dialog.accept();
  });
  return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
