#pragma once

// The real main window in a temporary program folder, with message boxes answered and recorded, and the
// pack simulator on pseudo-terminals.

#include "AwaitTask.h"
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "present/LogTexts.h"
#include "sim/PackSimulator.h"
#include "ui/devices/DeviceTree.h"
#include "ui/monitor/LivePage.h"
#include "ui/monitor/Monitor.h"
#include "ui/shell/TForm_Main.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

class SimWindowFixture
{
public:
    explicit SimWindowFixture(bool withPictures = true)
    {
        const QString source = QStringLiteral(CELLVANE_SOURCE_DIR "/data/");
        for (const QString &name : { QStringLiteral("China.INI"), QStringLiteral("English.INI") })
            QFile::copy(source + name, dir() + name);
        if (withPictures) {
            QDir().mkpath(dir() + QStringLiteral("GIF"));
            for (const QString &name : QDir(source + QStringLiteral("GIF")).entryList(QDir::Files))
                QFile::copy(source + QStringLiteral("GIF/") + name, dir() + QStringLiteral("GIF/") + name);
        }
        window = std::make_unique<TForm_Main>(dir());
        ctx().dialogs().setResponder(
            [this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
                messages << text;
                return QMessageBox::Yes;
            });
        TimingSettings &timing = window->settings().timing;
        timing.initTimeout = 200;
        timing.stateQueryTimeout = 300;
        timing.setParametersTimeout = 300;
        timing.pollCycle = 1;
        ctx().syncEngine();
        sim.setAdvanceInterval(0);
        const auto logLine = [this](const QString &line, LogColor color) {
            if (!keepLog)
                return;
            log << line;
            if (color == LogColor::Red)
                redLog << line;
        };
        QObject::connect(&engine(), &Engine::incident, window.get(), [logLine](const Incident &incident) {
            const LogTexts::Line line = LogTexts::incident(incident);
            logLine(line.text, line.color);
        });
        QObject::connect(&engine(), &Engine::recordRead, window.get(), [logLine](const StoredRecord &record) {
            for (const LogTexts::Line &line : LogTexts::record(record))
                logLine(line.text, line.color);
        });
        QObject::connect(&engine(), &Engine::frameLogged, window.get(),
                         [logLine](const QString &port, const LineFrame &frame) {
                             for (const LogTexts::Line &line : LogTexts::frame(port, frame))
                                 logLine(line.text, line.color);
                         });
        QObject::connect(&ctx(), &AppContext::logLine, window.get(), logLine);
    }

    // A read reply decoded as if it had come from the port, its effects on the window applied.
    void decode(const QByteArray &reply, const PendingRequest &request, const QString &port)
    {
        ctx().syncEngine();
        // The lambda captures this method's arguments by reference, so it must have run by the
        // time decode returns.
        ctx().engine().call([&](Engine &e) { e.decodeReply(reply, request, port); });
        QCoreApplication::processEvents();
    }

    QString dir() const { return m_dir.path() + QLatin1Char('/'); }
    AppContext &ctx() { return window->context(); }
    Engine &engine() { return ctx().engine().engine(); }
    // Takes the first match, as do the next two accessors, so the window must already hold a child
    // of that type.
    DeviceTree &tree() { return *window->findChild<DeviceTree *>(); }
    LivePage &page() { return *window->findChild<LivePage *>(); }
    Monitor &monitor() { return *window->findChild<Monitor *>(); }
    template<typename T> T *find(const QString &name) const { return window->findChild<T *>(name); }
    QString labelBar() const { return find<QLabel>(QStringLiteral("LabelBar"))->text(); }
    QString panel3() const { return find<QLabel>(QStringLiteral("BarInfoPanel3"))->text(); }
    void setEnglish(bool english)
    {
        ctx().language().setName(english ? QStringLiteral("English") : QStringLiteral("China"));
    }

    // A simulated bus with packs at these addresses; the live blocks stay as set.
    QString addBus(const QList<int> &addresses)
    {
        SimPort &port = sim.addPort(addresses);
        // A frozen pack keeps the values a test sets, so they can be compared exactly.
        for (int address : addresses)
            port.pack(address)->setLiveFrozen(true);
        return port.slavePath();
    }
    SimPack &pack(int bus, int address) { return sim.pack(bus, address); }

    // Puts port and packs in the tree, ticked or not, and chooses the port and first pack on the live page.
    QTreeWidgetItem *addToTree(const QString &port, const QList<int> &addresses, bool ticked)
    {
        QTreeWidgetItem *node = tree().addPortNode(port);
        for (int address : addresses)
            tree().addPackNode(node, QStringLiteral("Pack%1").arg(address));
        // Ticked after the packs are added, so whatever reacts to the tick finds them under the
        // port.
        if (ticked)
            node->setCheckState(0, Qt::Checked);
        return node;
    }
    void display(const QString &port, int address)
    {
        auto *comBox = find<QComboBox>(QStringLiteral("COMBOX"));
        // An unlisted text would leave a combo box that is not editable unchanged, so the port is
        // added first, and just once.
        if (comBox->findText(port) < 0)
            comBox->addItem(port);
        comBox->setCurrentText(port);
        find<QComboBox>(QStringLiteral("PACKID"))->setCurrentText(QString::number(address));
    }

    // Until the commands that buttons started have ended (their requests end in signals).
    void settle(int timeoutMs = 60000)
    {
        if (!QTest::qWaitFor([this] { return ctx().commands().commandsRunning() == 0; }, timeoutMs))
            qFatal("a command did not end within %d ms", timeoutMs);
    }

private:
    // Declared first, so the folder exists before the window opens on it and is removed after the
    // window and the simulator are gone.
    QTemporaryDir m_dir;

public:
    PackSimulator sim;
    // Before the window: whatever it tells while it ends still finds them.
    QStringList messages;
    QStringList log;
    QStringList redLog;
    // Off for long runs that read no log lines (they would grow without end).
    bool keepLog = true;
    std::unique_ptr<TForm_Main> window;
};
