#pragma once

#include <exception>

#include <QApplication>

// The application object: no exception ever unwinds through Qt's event dispatch. One that
// escapes a handler is passed to the handler installed with SetAppExceptionHandler (the main
// window's HandleAppException once it exists). F1 opens the help of the focused control.
class TBriskletApplication : public QApplication
{
    Q_OBJECT
public:
    TBriskletApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The standard error box: the application title as caption, the message (a full stop appended
// when it ends in a letter or digit), an error icon and OK.
void ShowStandardErrorBox(const std::string &message);
// The message of an escaped exception, for the standard error box.
std::string ExceptionMessage(std::exception_ptr error);
