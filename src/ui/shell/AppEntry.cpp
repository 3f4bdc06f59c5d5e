#include "ui/shell/AppEntry.h"

#include "base/AppPaths.h"
#include "base/Completion.h"
#include "base/SingleInstance.h"
#include "base/StopSignals.h"
#include "platform/HeapTuning.h"
#include "ui/shell/TForm_Main.h"
#include "ui/shell/TLogoForm.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace AppEntry {

int run(int &argc, char **argv)
{
    HeapTuning::apply();
    QApplication app(argc, argv);
    // SIGTERM and SIGINT (a shutdown, a service manager) close the window as a confirmed quit would.
    StopSignals stopSignals;
    app.setApplicationName(
        AppPaths::baseOf(QCoreApplication::applicationFilePath()).section(QLatin1Char('/'), -1));

    // Before any window, file or port: a second instance only warns and ends.
    SingleInstance instance;
    if (!instance.acquire()) {
        QMessageBox::warning(nullptr, QStringLiteral("提示"), QStringLiteral("系统已经运行！"));
        return 0;
    }

    const QString dir = AppPaths::programDir();
    QString splashError;
    auto splash = std::make_unique<TLogoForm>(dir, &splashError);
    splash->showAndPaint();
    if (!splashError.isEmpty())
        QMessageBox::information(splash.get(), QCoreApplication::applicationName(), splashError);

    TForm_Main window(dir);
    QObject::connect(&window, &TForm_Main::quitRequested, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &window, &TForm_Main::quitConfirmed);
    // The wait window of a start-up search must not end the program when it closes.
    app.setQuitOnLastWindowClosed(false);
    const auto start = [&]() -> Task<> {
        // One turn of the event loop puts the splash on the screen before the start-up work.
        Completion shown;
        QTimer::singleShot(0, &shown, &Completion::finish);
        co_await AwaitFinished<Completion> { shown };
        co_await window.FormCreate();
        splash.reset();
        // A stop asked for during the start-up (SIGTERM) ends the program without showing the window.
        if (!window.context().closing())
            window.show();
    };
    const Task<> starting = start();
    return app.exec();
}

} // namespace AppEntry
