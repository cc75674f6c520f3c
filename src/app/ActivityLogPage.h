#pragma once

// The "Activity Log" page of the main window: the engine's log in a memo the person may edit
// (its text is replaced whenever the log is shown again), with a context menu that copies the
// whole log or saves it as a plain text file readable by its owner alone.

#include <QWidget>

class QAction;

namespace zevra {

class QXLineMemo;

class TActivityLogPage : public QWidget {
    Q_OBJECT
public:
    explicit TActivityLogPage(QWidget* parent = nullptr);

    QXLineMemo* memoActivityLog;
    QAction* ActionCopyLog;
    QAction* ActionSaveLog;

    // The memo's whole text := `log`.
    void ShowLog(const QString& log);
    void CopyLog();
    // Asks for a file name and saves the memo's text there; a failure is said in a box.
    void SaveLogAs();
    // The memo's text as a plain text file (UTF-8, LF); false with the reason when it failed.
    bool SaveLog(const QString& path, QString* why = nullptr) const;
};

} // namespace zevra
