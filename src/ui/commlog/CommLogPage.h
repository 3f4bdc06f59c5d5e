#pragma once

#include "link/LogColor.h"
#include "storage/LogSpill.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextBlock;

// Page 5 of the main window: the communication log with its Save and Clear buttons.
// Messages for the operator go out as signals; the main window shows them in its boxes.
class CommLogPage : public QWidget
{
    Q_OBJECT

public:
    // The view holds the latest lines; older ones are kept on disk for Save (LogSpill), so a long session
    // keeps every line while its memory and speed stay those of a short one.
    static constexpr int ViewLines = 8000;
    // New lines reach the view at most this long after they are written, many at a time; a hidden view
    // takes them less often, and at once when it is shown.
    static constexpr int FlushDelayMs = 200;
    static constexpr int HiddenFlushDelayMs = 1000;
    static inline const QString FileName = QStringLiteral("work_Communication.txt");
    static inline const QString SavedText = QStringLiteral("Data Save to work_Communication.txt OK!");
    // The time of writing put before each line while the time box is ticked: "hh:mm:ss.zzz ".
    static constexpr int TimePrefixLength = 13;

    explicit CommLogPage(const QString &programDir, QWidget *parent = nullptr);

    // The lines the view holds, oldest first; lines still on their way are put into the view first.
    QList<LogEntry> entries();
    // Lines kept for Save in all: those that left the view and those it holds.
    qint64 keptLines();
    QString filePath() const;

public slots:
    void LogLine(const QString &text, LogColor color);
    void appendPlain(const QString &text);
    void BtnMemoSaveClick();
    void BtnMemoClearClick();
    void pageShown();

signals:
    void infoRequested(const QString &text);
    void errorRequested(const QString &text);

private:
    struct Pending
    {
        LogEntry line;
        int msecsOfDay = 0; // when it was written
    };

    void queue(const QString &text);
    void flush();
    void insert(QList<Pending> lines);
    bool atEnd() const;
    void showEnd();
    void showTimes(bool shown);
    // Pause: lines still come in, the view stays where it is until the pause ends.
    void setPaused(bool paused);
    // Finds the next line holding the find box's text (from the top again after the last), Ctrl+F there.
    bool findNext();
    // Only the lines that hold the filter text (a pack, a port) and, with "errors only", the red ones.
    void applyFilter();
    bool passesFilter(const QTextBlock &block) const;

    QString m_programDir;
    QPlainTextEdit *m_view = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_clear = nullptr;
    QCheckBox *m_times = nullptr;
    QPushButton *m_pause = nullptr;
    QLineEdit *m_find = nullptr;
    QLineEdit *m_filter = nullptr;
    QCheckBox *m_errorsOnly = nullptr;
    bool m_paused = false;
    LogRgb m_defaultColor;
    LogRgb m_color;
    QList<Pending> m_pending;
    LogSpill m_spill;
    QTimer m_flushTimer;
    bool m_empty = true;
    bool m_timesShown = false;
    qint64 m_utcOffsetMs = 0; // local time minus UTC, taken at each batch
};
