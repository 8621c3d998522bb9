#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisklet"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brisklet"));
    window.resize(632, 332);
    window.show();
    return QApplication::exec();
}
