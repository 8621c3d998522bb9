#include "gui/Application.h"

#include <QKeyEvent>
#include <QMessageBox>

#include "gui/FormUtil.h"
#include "gui/Help.h"
#include "manager/StandardError.h"
#include "util/AppException.h"

// Resources of a static library are registered by hand, outside any namespace.
static void InitGuiResources()
{
    Q_INIT_RESOURCE(gui);
}

TBriskletApplication::TBriskletApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    InitGuiResources();
    setApplicationName(QStringLiteral("Brisklet"));
    // The program ends only through its own exits (Exit, the tray's Close, the main window's close
    // box, the end of the session), which save the list first. Closing whichever window happens
    // to be the last one visible (a dialog while the main window sits in the tray) must not.
    setQuitOnLastWindowClosed(false);
    setWindowIcon(QIcon(QStringLiteral(":/brisklet/brisklet.png")));
}

bool TBriskletApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1 &&
            receiver->isWidgetType()) {
            ShowHelpContext(HelpContextFor(receiver));
            return true;
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleEscapedException(std::current_exception());
        return false;
    }
}

void ShowStandardErrorBox(const std::string &message)
{
    ShowMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Brisklet"),
                   QString::fromStdString(StandardErrorText(message)), QMessageBox::Ok);
}

std::string ExceptionMessage(std::exception_ptr error)
{
    return ExceptionText(error);
}
