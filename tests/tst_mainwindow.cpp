/*
 * Checks the main window as a whole: its layout, status bar and font size, what a close asks and
 * saves, and what the next start brings back. Each test that opens TForm_Main gives it a temporary
 * folder for its settings and device list, so the tests share no state. Where a close or start-up
 * may ask something, a responder is set first, as a real message box would wait for an operator.
 * FormCreate is run only where saved settings are to be read back; the other tests look at the
 * window as constructed.
 */
#include "FileSizeLimit.h"
#include "base/IniFile.h"
#include "base/SingleInstance.h"
#include "settings/ProgramSettings.h"
#include "tests/AwaitTask.h"
#include "tests/TestFiles.h"
#include "ui/common/StatusPanel.h"
#include "ui/devices/DeviceTree.h"
#include "ui/monitor/LivePage.h"
#include "ui/overview/OverviewModel.h"
#include "ui/overview/OverviewPage.h"
#include "ui/shell/TForm_Main.h"

#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <QtWidgets>
#include <cerrno>
#include <cstring>

namespace {

// The names are appended directly, so dir must end in a slash.
void copyData(const QString &dir)
{
    const QString source = QStringLiteral(CELLVANE_SOURCE_DIR "/data/");
    for (const QString &name : { u"China.INI"_qs, u"English.INI"_qs })
        QFile::copy(source + name, dir + name);
    // QFile::copy does not create folders, so GIF has to exist before the pictures are copied.
    QDir().mkpath(dir + u"GIF"_qs);
    for (const QString &name : QDir(source + u"GIF"_qs).entryList(QDir::Files))
        QFile::copy(source + u"GIF/"_qs + name, dir + u"GIF/"_qs + name);
}

// Paint events of the widgets it watches.
struct PaintCount : QObject
{
    // Counts by object. A widget that has not been painted has no entry, and value() then gives 0.
    QHash<QObject *, int> paints;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // Returning false passes the event on, so the watched widget still paints itself.
        return false;
    }
};

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shell()
    {
        // Declared before the window so that it is destroyed after it: the folder must outlive the
        // window that uses it.
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/');
        copyData(path);
        TForm_Main window(path);
        window.context().dialogs().setResponder(
            [](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), u"CELLVANE_15-16S V 2.2.0"_qs);
        QCOMPARE(window.size(), QSize(TForm_Main::DesignWidth, TForm_Main::DesignHeight));
        // Centred on the desktop, give or take a frame the platform adds after showing.
        const QPoint offCentre
            = window.frameGeometry().center() - window.screen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 4,
                 qPrintable(u"%1,%2"_qs.arg(offCentre.x()).arg(offCentre.y())));

        // The order matters as well as the names: the numbers do not run in sequence, and the loop
        // below compares the page at each index.
        const QStringList sheets { u"cxTabSheet4"_qs, u"cxTabSheet3"_qs, u"cxTabSheet7"_qs, u"cxTabSheet6"_qs,
                                   u"cxTabSheet2"_qs, u"cxTabSheet5"_qs, u"cxTabSheet1"_qs,
                                   // The overview, after the seven designed pages.
                                   u"cxTabSheet8"_qs };
        QTabWidget *pages = window.findChild<QTabWidget *>(u"cxPageControl1"_qs);
        QVERIFY(pages);
        QCOMPARE(pages->count(), sheets.size());
        for (int i = 0; i < sheets.size(); ++i)
            QCOMPARE(pages->widget(i)->objectName(), sheets.at(i));
        // The window opens on the first page, the live monitor, whose tab text is checked next.
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(pages->tabText(0).contains(u"BMS实时监控"_qs));

        QVERIFY(window.findChild<QPushButton *>(u"BtnSearDevice"_qs));
        QVERIFY(window.findChild<QTreeWidget *>(u"pnCheckTree1"_qs));
        QLabel *panelInfo = window.findChild<QLabel *>(u"PanelInfo"_qs);
        // The window is on screen here, so not visible means that the label itself, or something
        // around it, is hidden.
        QVERIFY(panelInfo && !panelInfo->isVisible());
        QCOMPARE(window.findChild<QLabel *>(u"BarInfoPanel0"_qs)->text(), u"Com states"_qs);
        QVERIFY(!window.findChild<QLabel *>(u"LabelBar"_qs)->isVisible());
    }

    // The keyboard reaches every button and tick box of every page with Tab, and the focus shows.
    void everyButtonTakesTheTabFocus()
    {
        QTemporaryDir dir;
        TForm_Main window(dir.path() + QLatin1Char('/'));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList unreachable;
        // Qt's own parts (a grid's corner, an edit's clear button) have no name and are no stops of their
        // own.
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            // The policy is a set of bits. Qt::StrongFocus includes Qt::TabFocus and passes, while
            // Qt::ClickFocus and Qt::NoFocus do not. findChildren also returns the buttons of
            // pages that are not in front, so no page has to be opened.
            if (!button->objectName().isEmpty() && !(button->focusPolicy() & Qt::TabFocus))
                unreachable << button->objectName();
        }
        QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(u", "_qs)));
        // The focus rule may be set on the window or on the whole application; either one reaches
        // the buttons.
        QVERIFY(window.styleSheet().contains(u"QPushButton:focus"_qs)
                || qApp->styleSheet().contains(u"QPushButton:focus"_qs));
    }

    // The message panel changes its text twice a poll: that repaints the panel, not the bar around it.
    void statusPanelsRepaintAlone()
    {
        QTemporaryDir dir;
        TForm_Main window(dir.path() + QLatin1Char('/'));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto panel = [&](int i) { return window.findChild<QLabel *>(u"BarInfoPanel%1"_qs.arg(i)); };
        QCOMPARE(panel(0)->width(), 130);
        QCOMPARE(panel(2)->width(), 300);
        QCOMPARE(panel(3)->width(), 200);
        // Handles the events still waiting from the show before counting starts.
        QCoreApplication::processEvents();

        // Declared after the window, so it is destroyed first; Qt then removes it as a filter from
        // the widgets.
        PaintCount count;
        QStatusBar *bar = window.statusBar();
        for (QObject *watched : { static_cast<QObject *>(bar), static_cast<QObject *>(panel(0)),
                                  static_cast<QObject *>(panel(2)), static_cast<QObject *>(panel(3)) })
            watched->installEventFilter(&count);
        // The first text also flushes whatever the window still had to repaint after showing.
        const QStringList texts { u"Read Pack 1 Data 39 count "_qs, u"Read Pack 12 Data 39 count "_qs,
                                  u"Read Data OK"_qs, u"1Read Data OverTime"_qs };
        // The texts differ in length, from 12 characters to 27, so a panel that changed its width
        // with its text would disturb the bar.
        for (const QString &text : texts) {
            count.paints.clear();
            window.context().statusBar().setPanel3(text);
            // A repaint is only queued when the text changes. QTRY_VERIFY runs the event loop
            // until it has happened, so the zero counts below are read after the paint and not
            // before it.
            QTRY_VERIFY(count.paints.value(panel(3)) > 0);
            QCOMPARE(panel(3)->text(), text);
            if (text == texts.first())
                continue;
            QCOMPARE(count.paints.value(bar), 0);
            QCOMPARE(count.paints.value(panel(0)), 0);
            QCOMPARE(count.paints.value(panel(2)), 0);
        }

        // A port state longer than its panel shows shortened in the middle, whole in the tooltip; the bar
        // keeps every panel, the clock too, inside the window.
        const QString state = u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0:Error!"_qs;
        window.context().statusBar().setPortState(state);
        QCOMPARE(panel(0)->width(), 130);
        // The shortening must spare the end, since that is where the state of the port stands.
        QVERIFY(panel(0)->text().endsWith(u":Error!"_qs) && panel(0)->text() != state);
        QCOMPARE(panel(0)->toolTip(), state);
        QCOMPARE(StatusPanel::fullText(panel(0)), state);
        const QString recordState
            = u"历史记录暂停：数据库无法写入（磁盘已满），已记录的 1234 行在日志文件中等待，"
              u"磁盘有空间后自动写入数据库"_qs;
        StatusPanel::show(panel(1), recordState);
        // Lets the layout settle before the positions are measured.
        QCoreApplication::processEvents();
        QCOMPARE(panel(1)->toolTip(), recordState);
        QVERIFY(bar->width() <= window.width());
        // right() is the last pixel inside the panel, so it must be below the width of the bar and
        // not just equal to it.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(panel(i)->geometry().right() < bar->width(), qPrintable(QString::number(i)));
        // The clock shows whole.
        QVERIFY(panel(4)->width() >= panel(4)->fontMetrics().horizontalAdvance(panel(4)->text()));
        QCOMPARE(panel(3)->width(), 200);
    }

    void fontsFollowTheSize()
    {
        QTemporaryDir dir;
        TForm_Main window(dir.path() + QLatin1Char('/'));
        window.show();
        // The operator cannot resize the window; a desktop that forces another size can.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        // setFixedSize moves the minimum and the maximum together; a plain resize would be held
        // back by the old limits.
        window.setFixedSize(TForm_Main::DesignWidth * 2, TForm_Main::DesignHeight * 2);
        QCOMPARE(window.font().pixelSize(), 24);
        window.setFixedSize(TForm_Main::DesignWidth * 5, TForm_Main::DesignHeight * 5);
        // The font stops growing at 48. Twice the design size gives 24, so five times would give
        // 60 if it went on in proportion.
        QCOMPARE(window.font().pixelSize(), 48);
    }

    void closeAsksFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/');
        TForm_Main window(path);
        QStringList asked;
        // The responder captures this by reference, so changing it later changes the reply to the
        // next question.
        QMessageBox::StandardButton answer = QMessageBox::No;
        window.context().dialogs().setResponder(
            [&](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
                asked << text;
                return answer;
            });
        window.show();
        // Counts from here on, so it has to exist before the first close.
        QSignalSpy quit(&window, &TForm_Main::quitRequested);

        window.close();
        // Compares the whole list, so a second question would fail too.
        QCOMPARE(asked, QStringList { u"您确认退出本系统吗?"_qs });
        QVERIFY(window.isVisible());
        QCOMPARE(quit.count(), 0);
        // A refused close must not write the settings file; it first appears after the accepted
        // one below.
        QVERIFY(!QFile::exists(window.context().programIni()));

        answer = QMessageBox::Yes;
        window.close();
        QCOMPARE(quit.count(), 1);
        QVERIFY(window.context().closing());
        QFile ini(window.context().programIni());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(ini.readAll());
        const QStringList keys { u"VERISON"_qs,
                                 u"DATAREADSET"_qs,
                                 u"State_Query_Cycle"_qs,
                                 u"InitializationTimeout"_qs,
                                 u"StateQueryTimeout"_qs,
                                 u"SetParametersTimeout"_qs,
                                 u"CELLJZ"_qs,
                                 u"CELLPC"_qs,
                                 u"TEMPJZ"_qs,
                                 u"TEMPPC"_qs,
                                 u"ISJZ"_qs,
                                 u"ISBOOT"_qs,
                                 u"COM"_qs,
                                 u"BAUTE"_qs,
                                 u"PACKID"_qs };
        // Each key must stand after the one before it. A missing key gives -1, which is not above
        // last either, so one check covers both absence and wrong order.
        qsizetype last = -1;
        for (const QString &key : keys) {
            const qsizetype at = text.indexOf(key + QLatin1Char('='));
            QVERIFY2(at > last, qPrintable(key));
            last = at;
        }
        QVERIFY(!text.contains(u"Password"_qs));
    }

    // The overview's columns the technician chose come back after a close, also the first start's choice.
    void overviewColumnsComeBack()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/');
        // Closes a window with every question answered Yes, so the close goes through and saves
        // the columns.
        const auto closed = [](TForm_Main &window) {
            window.context().dialogs().setResponder(
                [](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
                    return QMessageBox::Yes;
                });
            window.show();
            window.close();
        };
        {
            TForm_Main window(path);
            auto *overview = window.findChild<OverviewPage *>();
            // No settings exist yet, so the first window starts with the default columns hidden.
            QCOMPARE(overview->hiddenColumns(), OverviewPage::defaultHiddenColumns());
            overview->setHiddenColumns({ OverviewModel::Soh });
            closed(window);
        }
        {
            TForm_Main window(path);
            // The saved columns are there only once FormCreate has finished, so it runs before
            // they are compared.
            finish(window.FormCreate());
            window.show();
            auto *overview = window.findChild<OverviewPage *>();
            QCOMPARE(overview->hiddenColumns(), QList<int> { OverviewModel::Soh });
            // Goes back to the defaults on purpose: the third window then shows that choosing the
            // defaults is saved as well and replaces the earlier choice of Soh alone.
            overview->setHiddenColumns(OverviewPage::defaultHiddenColumns());
            closed(window);
        }
        TForm_Main window(path);
        finish(window.FormCreate());
        window.show();
        QCOMPARE(window.findChild<OverviewPage *>()->hiddenColumns(), OverviewPage::defaultHiddenColumns());
    }

    void fullDiskAtCloseKeepsFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/');
        // The exact bytes are compared after the close, so a file that was cut short or rewritten
        // would be noticed.
        const QByteArray settings = QByteArrayLiteral("[CONFIG]\nPassword=pbkdf2-sha256$kept\n");
        const QByteArray tree = QByteArrayLiteral("COM9\r\n\tPack1\r\n");
        QVERIFY(writeAll(path + u"COMLIST.INI"_qs, tree));
        TForm_Main window(path);
        const QString ini = window.context().programIni();
        // Written after the window is made, since the window's context supplies the path.
        QVERIFY(writeAll(ini, settings));
        QStringList said;
        window.context().dialogs().setResponder(
            [&](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
                said << text;
                return QMessageBox::Yes;
            });
        auto *devices = window.findChild<DeviceTree *>(u"pnCheckTree1"_qs);
        QVERIFY(devices);
        // Makes the tree differ from the file with COM9, so the unchanged file shows that the old
        // content was kept and not just written again.
        devices->addPackNode(devices->addPortNode(u"COM3"_qs), u"Pack4"_qs);
        window.show();
        QSignalSpy quit(&window, &TForm_Main::quitRequested);
        {
            // The limit is set only around the close. Both files need more than 8 bytes, so saving
            // either one fails, and the block ends before the files are read back.
            const FileSizeLimit limit(8);
            QVERIFY(limit.isSet());
            window.close();
        }
        // Failing to save does not hold the program open: it reports and still quits.
        QCOMPARE(quit.count(), 1);
        QCOMPARE(readAll(ini), settings);
        QCOMPARE(readAll(path + u"COMLIST.INI"_qs), tree);
        const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
        // The order counts: first the question, then the settings file, then the device list, each
        // failure with the system's own reason. Passing both values to one arg call keeps a % in
        // the path from being taken for a placeholder.
        QCOMPARE(said,
                 (QStringList { u"您确认退出本系统吗?"_qs,
                                u"无法保存设置文件 \"%1\"：%2"_qs.arg(QDir::toNativeSeparators(ini), reason),
                                u"无法保存设备列表文件 \"%1\"：%2"_qs.arg(
                                    QDir::toNativeSeparators(path + u"COMLIST.INI"_qs), reason) }));
    }

    void savedPortSurvivesTheExtraPortsFill()
    {
        // With no serial port listed by the system the port list starts empty, and the extra ports are
        // the first entries it gets; the saved choice must still win, and be saved again at the close.
        // First the real start-up with the ports this machine lists.
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/');
        copyData(path);
        TForm_Main window(path);
        window.context().dialogs().setResponder(
            [](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
                return QMessageBox::Yes;
            });
        const QString first = path + u"ttyV0"_qs;
        const QString second = path + u"ttyV1"_qs;
        const QString ini = window.context().programIni();
        // %1 is the second port and %2 the first, so the file asks for COM=ttyV1 but lists ttyV0
        // first among the extra ports. A list that simply kept its first entry would show the
        // wrong one.
        QVERIFY(
            writeAll(ini,
                     u"[CONFIG]\nISBOOT=0\n[MONITOR]\nCOM=%1\nBAUTE=19200\nPACKID=5\nExtraPorts=%2,%1\n"_qs
                         .arg(second, first)
                         .toUtf8()));
        finish(window.FormCreate());
        auto *comBox = window.findChild<QComboBox *>(u"COMBOX"_qs);
        // The port that was not chosen must be in the list too.
        QVERIFY(comBox->findText(first) >= 0);
        QCOMPARE(comBox->currentText(), second);
        QCOMPARE(window.settings().port, second);
        QCOMPARE(window.findChild<QComboBox *>(u"PACKID"_qs)->currentText(), u"5"_qs);
        QCOMPARE(window.findChild<QComboBox *>(u"ComBaudRate"_qs)->currentText(), u"19200"_qs);

        // The same start-up steps where the system lists no port, whatever this machine lists.
        LivePage *live = window.findChild<LivePage *>();
        // Leaves the list empty. A QComboBox selects the first entry added to an empty list by
        // itself, which would be ttyV0 here.
        live->fillPortList({});
        // Reads the settings from the file again, so the steps below start from the saved port
        // whatever emptying the list did to them.
        window.settings() = ProgramSettings::load(IniFile(ini));
        live->applyMonitorSettings(window.settings());
        // Exactly the two extra ports, neither of them twice.
        QCOMPARE(comBox->count(), 2);
        QCOMPARE(comBox->currentText(), second);
        // The settings are checked besides the box, because they must not have taken over the port
        // that was selected for a moment while the list filled.
        QCOMPARE(window.settings().port, second);

        window.close();
        QVERIFY(window.context().closing());
        // On failure the whole file is printed, which shows the port that was saved instead.
        QVERIFY2(readAll(ini).contains((u"COM="_qs + second).toUtf8()), readAll(ini).constData());
    }

    void secondInstanceRefused()
    {
        QTemporaryDir dir;
        // A lock file of its own keeps this test apart from a copy of the program that may be
        // running on the machine.
        const QString lock = dir.path() + u"/cellvane.lock"_qs;
        SingleInstance first(lock);
        QVERIFY(first.acquire());
        // The first instance is still alive here and holds the lock, so the second is refused even
        // within the same process.
        SingleInstance second(lock);
        QVERIFY(!second.acquire());
    }
};

// The slots run in the order they are declared, but each makes its own temporary folder, so one
// can also be run alone.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
