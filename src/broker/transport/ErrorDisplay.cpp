#include "broker/transport/ErrorDisplay.h"

#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

namespace zevra {

void CallportShowException(const std::exception& E) {
    ShowErrorBox(ExceptionMessage(E));
}

void ShowErrorBox(const QString& text) {
    // An empty caption: the interface shows the system's default title.
    CurrentUserInterface().MessageBox(text, QString(), mb::OK | mb::ICONERROR);
}

} // namespace zevra
