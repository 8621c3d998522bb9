#pragma once

#include <string>
#include <vector>

#include <QMainWindow>

#include "statuslog/EmailLog.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class TStatusLog;

// The status log window: the log's lines in an editable memo that wraps, with the level menu,
// clear, e-mail, save and print. Created hidden at start-up and kept; closing only hides it.
class TfrmStatus : public QMainWindow, public TEmailLogView
{
    Q_OBJECT
public:
    explicit TfrmStatus(TStatusLog &log);
    ~TfrmStatus() override;

    QPlainTextEdit *Memo1;
    QMenu *mnuStatusLog;
    QMenu *mnuStatusLevel;
    QAction *mnuBasicDebug;
    QAction *mnuDetailedDebug;
    QAction *mnuClear;
    QAction *mnuEmailLog;
    QAction *mnuSaveAs;
    QAction *mnuPrintLog;
    QAction *mnuClose;

    // The memo's lines as the text stands (the user may have edited it); an empty memo has none.
    std::vector<std::string> MemoLines() const;
    // The lines as the memo shows them: a wrapped line counts as several.
    std::vector<std::string> DisplayedLines() const;

    void mnuStatusLevelClick();
    void mnuClearClick();
    void mnuEmailLogClick();
    void mnuSaveAsClick();
    void mnuPrintLogClick();
    // Writes the memo's text to the file: every line followed by CR LF.
    void SaveToFile(const std::string &fileName);

    // ---- TEmailLogView ----
    bool ConfirmDialog(const std::string &caption, const std::string &text) override;
    void ErrorDialog(const std::string &caption, const std::string &text) override;
    void ExecuteEMailSettings() override;
    int LogLineCount() override;
    std::string LogLineAt(int index) override;

    TEmailLog EmailLog;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TStatusLog &Log;
    bool Placed = false;
    // The wrapped lines, kept while the text and the width stay the same (the mail body asks
    // for them line by line).
    std::vector<std::string> WrappedCache;
    int CacheRevision = -1;
    int CacheWidth = -1;
    const std::vector<std::string> &Wrapped();
};

extern TfrmStatus *frmStatus;
