#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// The help file is an HTML page whose anchors are the help contexts ("1000" to "5000").
// Its name: the executable's path with the extension replaced by ".html"; an installed program
// finds it under ../share/doc/brisklet when it is not beside the executable.
QString HelpFileForExecutable(const QString &executablePath);
void SetApplicationHelpFile(const QString &fileName);
QString ApplicationHelpFile();

// The program's own help viewer: one window, reused, opened at the anchor of a context.
class THelpWindow : public QWidget
{
    Q_OBJECT
public:
    THelpWindow();
    // Shows the help file at the context's anchor; 0 shows the contents (the top). A missing
    // help file is reported in a message box.
    void ShowContext(int context);
    QTextBrowser *Browser;
    // The context shown last.
    int Context = 0;
};

// Shows the help for a context in the one help window, which opens centred on the owner (the main
// window) when one is set and shown.
void ShowHelpContext(int context);
void SetHelpOwner(QWidget *owner);
// The help window, once it was opened.
THelpWindow *HelpViewer();
// The context of the control that got the key (the focused one), else of its window; 0 when
// none carries one.
int HelpContextFor(QObject *receiver);
