#include "Application.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Exception.h"
#include "Udp.h"

namespace {
TApplication* current = nullptr;
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

TApplication::TApplication() {
  assert(current == nullptr);
  current = this;
}

TApplication::~TApplication() {
  for (const QPointer<QMessageBox>& box : Boxes) delete box;
  current = nullptr;
}

TApplication& Application() {
  assert(current != nullptr);
  return *current;
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DeliverDatagrams();
}

void TApplication::Terminate() {
  QuitRequestedFlag = true;
  QCoreApplication::postEvent(this, new QEvent(kQuitEvent));
}

bool TApplication::event(QEvent* e) {
  if (e->type() == kQuitEvent) {
    TerminatedFlag = true;
    // A modal dialog runs its own loop (the file dialog) or waits for an
    // answer (an error box); nobody may be there to give it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible()) {
        dialog->reject();
      }
    }
    return true;
  }
  return QObject::event(e);
}

void TApplication::Run(QWidget* mainForm, const std::function<void()>& onShow) {
  mainForm->show();
  Guard(onShow);
  // Our own loop rather than QApplication::exec(): the quit request may be
  // taken by a ProcessMessages() deep inside a handler, and the loop must
  // end once that handler has returned.
  while (!TerminatedFlag) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    DeliverDatagrams();
  }
}

void TApplication::ShowException(const QString& message) {
  // A start from a terminal or a script hears of it too, before the box.
  WriteErrorLine(message);
  if (Display) {
    Display(message);
    return;
  }
  // Not exec(): a handler held open by the box would get no further timer
  // tick while it waits, so the time-out could not fire again. (The end of
  // the program is no reason: a quit closes every open dialog, an exec()'d
  // one as well.)
  auto* box = new QMessageBox(QMessageBox::Critical, Title, message, QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  connect(box, &QDialog::finished, box, &QObject::deleteLater);
  std::erase_if(Boxes, [](const QPointer<QMessageBox>& kept) { return kept.isNull(); });
  Boxes.emplace_back(box);
  box->show();
}

void TApplication::WaitForExceptionBoxes() {
  const auto open = [this] {
    return std::any_of(Boxes.begin(), Boxes.end(), [](const QPointer<QMessageBox>& box) {
      return !box.isNull() && box->isVisible();
    });
  };
  while (!TerminatedFlag && open()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::HandleException(const std::exception_ptr& error) {
  ShowException(MessageOf(error));
}

QString TApplication::MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message;
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QString();
  }
}

void TApplication::RegisterServer(TIdUDPServer* server) { Servers.push_back(server); }

void TApplication::UnregisterServer(TIdUDPServer* server) {
  Servers.erase(std::remove(Servers.begin(), Servers.end(), server), Servers.end());
}

void TApplication::DeliverDatagrams() {
  // A read event may process messages and so reach here again; the copy
  // keeps the walk valid if a server goes away meanwhile.
  const std::vector<TIdUDPServer*> servers = Servers;
  for (TIdUDPServer* server : servers) {
    if (std::find(Servers.begin(), Servers.end(), server) != Servers.end()) {
      server->DeliverUnannounced();
    }
  }
}

void WriteStderrLine(const QString& line) {
  const QByteArray bytes = (line + u'\n').toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
  // The error mark would stay with the stream; the next line tries anew.
  std::clearerr(stderr);
}

void WriteErrorLine(const QString& message) {
  WriteStderrLine(QStringLiteral("zq-update-tool: ") + message);
}

void Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
