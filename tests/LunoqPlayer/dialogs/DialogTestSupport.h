// Helpers of the dialog tests: acting on a modal dialog while its loop runs,
// and writing a widget's picture into the build folder.
#pragma once

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/UiTestSupport.h"

namespace lunoq::test {

// Calls act(modal widget) once a modal dialog is up, then returns what run()
// (which runs the modal loop) returned.
inline int WhileModal(const std::function<int()>& run, const std::function<void(QWidget*)>& act) {
  QPointer<QTimer> timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer.data(), &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    act(modal);
  });
  timer->start();
  Watchdog watchdog(20, "a modal dialog");
  const int result = run();
  delete timer.data();
  return result;
}

inline QString BuildFile(const char* name) {
#ifdef LUNOQ_BUILD_FOLDER
  const QString folder = QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots");
#else
  const QString folder = QDir::current().filePath("screenshots");
#endif
  QDir().mkpath(folder);
  return QDir(folder).filePath(name);
}

}  // namespace lunoq::test
