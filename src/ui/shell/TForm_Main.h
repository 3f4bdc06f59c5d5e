#pragma once

#include "base/Language.h"
#include "engine/EngineThread.h"
#include "settings/ProgramSettings.h"
#include "ui/common/AppContext.h"
#include "ui/common/FieldApplier.h"

#include <QMainWindow>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QStatusBar;
class QLineEdit;
class DeviceTree;
class Monitor;
class LivePage;
class ParameterPage;
class ControlPage;
class RecordPage;
class HistoryPage;
class CommLogPage;
class SettingsPage;
class OverviewPage;

// The main window: owns the engine, the timers, the shared state and the pages for the whole run.
class TForm_Main : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int DesignWidth = 1180;
    static constexpr int DesignHeight = 633;

    explicit TForm_Main(const QString &programDir, QWidget *parent = nullptr);
    ~TForm_Main() override;

    // Start-up work that needs the event loop (the pack search may run here); called once, while the splash
    // shows, and ends when its pause and search have ended.
    Task<> FormCreate();
    // The search button's command: runs on after the click until the search has ended.
    Task<> BtnSearDeviceClick();

    AppContext &context() { return m_context; }
    ProgramSettings &settings() { return m_settings; }
    QTabWidget *pageControl() const { return m_pages; }

    // Writes the settings and the tree, ends every wait and the event loop. The operator has confirmed.
    void shutDown();
    // Quitting without the question (SIGTERM): rows committed, files saved, as after a "yes".
    void quitConfirmed();

Q_SIGNALS:
    // The whole program should end now (after a confirmed close).
    void quitRequested();

public Q_SLOTS:
    void cxPageControl1Change(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildStatusBar();
    // Fixed sizes for the panels, in the window's current font.
    void fitStatusPanels();
    void FormShow();
    void FormResize();
    void Timer1Timer();
    void loadSettings();
    void saveSettings();
    void applyTimingSettings();
    void showRecordState(const HistoryRecorder::Summary &state, const QString &error);
    void connectEngine();
    void connectPages();
    // The live page's port, baud rate and pack into the settings.
    void takeLiveChoice();

    QString m_programDir;
    ProgramSettings m_settings;
    Language m_language;
    EngineThread m_engine;
    AppContext m_context;
    FieldApplier m_fieldApplier;
    QTimer m_timer1;
    bool m_shown = false;
    bool m_closing = false;

    QPushButton *m_btnSearDevice = nullptr;
    QLabel *m_panelInfo = nullptr;
    DeviceTree *m_tree = nullptr;
    Monitor *m_monitor = nullptr;
    QTabWidget *m_pages = nullptr;
    LivePage *m_livePage = nullptr;
    ParameterPage *m_parameterPage = nullptr;
    ControlPage *m_controlPage = nullptr;
    RecordPage *m_recordPage = nullptr;
    HistoryPage *m_historyPage = nullptr;
    CommLogPage *m_commLogPage = nullptr;
    SettingsPage *m_settingsPage = nullptr;
    OverviewPage *m_overviewPage = nullptr;
    QLabel *m_panels[5] = {};
    QLabel *m_labelBar = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLineEdit *m_editSetTime = nullptr;
    QFont m_baseFont;
};
