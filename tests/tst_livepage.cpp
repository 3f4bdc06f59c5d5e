/*
 * Checks what the live page shows for a given poll reply. A test builds a reply from a few
 * register values with feed, which passes it to the fixture's decoder, and then reads the widgets
 * back by object name. A fresh fixture showing pack 1 of COM3 is made before each test and each
 * data row, so no text or colour carries over. The replies are always for pack 1, so once another
 * pack is displayed they must leave the page empty. The limits of ReferenceCheck are also tested
 * directly, without a reply.
 */
#include "link/ModbusFrame.h"
#include "pack/LiveFigures.h"
#include "pack/ReplyDecoder.h"
#include "tests/SimWindowFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

namespace {

const QString Port = u"COM3"_qs;
using Registers = QMap<int, quint16>;

// A live poll reply of pack 1 with these registers (the rest 0), decoded as if it came from COM3.
void feed(SimWindowFixture &f, const Registers &registers)
{
    // Three bytes of header, 39 registers of two bytes (78, the byte count) and two bytes of CRC
    // make 83, the last figure of the request below. Changing the register count means changing
    // all of these together.
    QByteArray reply;
    reply.append(char(1)).append(char(3)).append(char(78));
    for (int r = 0; r < 39; ++r) {
        // A register missing from the map is sent as 0. The high byte goes first, so 1234 (0x04D2)
        // becomes 04 D2.
        const quint16 v = registers.value(r);
        reply.append(char(v >> 8)).append(char(v & 0xFF));
    }
    // The CRC is worked out over the bytes already in the reply, so nothing may be added after it.
    ModbusFrame::appendCrc(reply);
    PendingRequest request { ModbusFrame::ReadHolding, 0, 39, 1, 83 };
    f.decode(reply, request, Port);
}

// Cell voltages in mV start at register 2, so cell 1 is in register 2 and cell 16 in register 17.
// An empty list gives an empty map, which feed sends as all zeros.
Registers cells(const QList<int> &mv)
{
    Registers r;
    for (int i = 0; i < mv.size(); ++i)
        r[2 + i] = quint16(mv.at(i));
    return r;
}

QColor base(QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

// Returned as a QImage because images can be compared by content with ==, which pixmaps cannot. A
// label without a picture gives a null image.
QImage pictureOf(const SimWindowFixture &f, const QString &name)
{
    return f.find<QLabel>(name)->pixmap().toImage();
}

} // namespace

class tst_LivePage : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimWindowFixture> f;
    // The pointer belongs to the fixture's window, so it must not be kept after f is replaced or
    // reset.
    QLineEdit *field(const QString &name) const { return f->find<QLineEdit>(name); }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<SimWindowFixture>();
        f->display(Port, 1);
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    }
    // Without this the next init would build its fixture while the old one still exists, as the
    // old one goes only on assignment.
    void cleanup() { f.reset(); }

    void cellCount_data()
    {
        QTest::addColumn<int>("series");
        QTest::newRow("16") << 16;
        QTest::newRow("15") << 15;
        QTest::newRow("0") << 0;
    }

    void cellCount()
    {
        QFETCH(int, series);
        feed(*f, { { 36, quint16(series) } });
        for (int cell = 1; cell <= 16; ++cell) {
            const QString n = QStringLiteral("%1").arg(cell, 2, 10, QLatin1Char('0'));
            const bool shown = cell <= series;
            // isHidden tells whether the widget itself was hidden, whatever its parents do, so the
            // check does not depend on which page is in front.
            QCOMPARE(!field(u"MVCELL"_qs + n)->isHidden(), shown);
            QCOMPARE(!f->find<QLabel>(u"Cell"_qs + n)->isHidden(), shown);
            QCOMPARE(!f->find<QLabel>(u"BANP%1"_qs.arg(cell))->isHidden(), shown);
        }
        // The cell count in register 36 is also shown as plain text, here in MMcycle.
        QCOMPARE(field(u"MMcycle"_qs)->text(), QString::number(series));
    }

    void extremes_data()
    {
        QTest::addColumn<QList<int>>("mv");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("dif");
        QTest::newRow("spread") << QList<int> { 3301, 3299, 3315, 3288 } << u"3.315"_qs << u"3.288"_qs
                                << u"0.027"_qs;
        // The lowest is taken from the cells that are not 0: 3301 - 3290 = 11 mV, where counting
        // the 0 would give 3.301.
        QTest::newRow("a cell at 0 is not the lowest")
            << QList<int> { 3301, 0, 3290 } << u"3.301"_qs << u"3.290"_qs << u"0.011"_qs;
        // With no cell above 0 the lowest is the bare text 0, while the highest and the difference
        // keep three decimals.
        QTest::newRow("all cells 0") << QList<int> {} << u"0.000"_qs << u"0"_qs << u"0.000"_qs;
    }

    void extremes()
    {
        QFETCH(QList<int>, mv);
        Registers r = cells(mv);
        r[0] = 1234; // 12.340 V
        // The register holds 65386, which must be read as a signed number. Both registers count in
        // steps of 0.01, so -150 is -1.500 and 1234 is 12.340.
        r[1] = quint16(-150); // -1.500 A
        feed(*f, r);
        QTEST(field(u"MVCELLMax"_qs)->text(), "max");
        QTEST(field(u"MVCELLMin"_qs)->text(), "min");
        QTEST(field(u"MVCELLDif"_qs)->text(), "dif");
        QCOMPARE(field(u"MMVoltage"_qs)->text(), u"12.340"_qs);
        QCOMPARE(field(u"MMCurrent"_qs)->text(), u"-1.500"_qs);
        QCOMPARE(field(u"MVCELL01"_qs)->text(), mv.isEmpty() ? u"0.000"_qs : u"3.301"_qs);
    }

    void temperatures()
    {
        // Registers 33 and 34 each carry two signed temperatures, high byte first: 25 and 0xFD
        // (-3), then 40 and 7.
        feed(*f,
             { { 18, 31 },
               { 19, quint16(-5) },
               { 20, 41 },
               { 33, quint16(25 << 8 | 0xFD) },
               { 34, 40 << 8 | 7 } });
        QCOMPARE(field(u"Temp01"_qs)->text(), u"25"_qs);
        QCOMPARE(field(u"Temp02"_qs)->text(), u"-3"_qs);
        // The -5 of register 19 is left out of the lowest, but the 41 of register 20 counts for
        // the highest, above the 40 of register 34. The difference is 41 - (-3) = 44.
        QCOMPARE(field(u"Tempminimum"_qs)->text(), u"-3"_qs);
        QCOMPARE(field(u"Tempmaximum"_qs)->text(), u"41"_qs);
        QCOMPARE(field(u"Tempdifimum"_qs)->text(), u"44"_qs);
        QCOMPARE(field(u"TempPCB"_qs)->text(), u"31"_qs);
        QCOMPARE(field(u"Tempinternal"_qs)->text(), u"-5"_qs);
    }

    void indicators_data()
    {
        QTest::addColumn<quint16>("alarm");
        QTest::addColumn<quint16>("protection");
        QTest::addColumn<quint16>("fault");
        QTest::addColumn<QStringList>("yellow");
        QTest::addColumn<QStringList>("red");
        QTest::addColumn<QColor>("voltage");
        const QColor window = QApplication::palette().color(QPalette::Base);
        QTest::newRow("pack overvoltage alarm alone ends in the window colour")
            << quint16(0x0001) << quint16(0) << quint16(0) << QStringList { u"MASP1"_qs } << QStringList {}
            << window;
        QTest::newRow("undervoltage protection")
            << quint16(0) << quint16(0x0004) << quint16(0) << QStringList {} << QStringList { u"MPSP3"_qs }
            << QColor(Qt::red);
        // Bit n lights panel n + 1: 0x2004 has bits 2 and 13, so MASP3 and MASP14, and 0x0020 has
        // bit 5, so MPSP6. That protection does not turn the voltage field red; it stays yellow.
        QTest::newRow("alarm with another protection")
            << quint16(0x2004) << quint16(0x0020) << quint16(0) << QStringList { u"MASP3"_qs, u"MASP14"_qs }
            << QStringList { u"MPSP6"_qs } << QColor(Qt::yellow);
        // 0x0019 has bits 0, 3 and 4. Bit 4 lights panel 4, so the fault panels do not follow the
        // n + 1 rule to the end.
        QTest::newRow("fault bits 0 and 4, bit 3 shows nothing")
            << quint16(0) << quint16(0) << quint16(0x0019) << QStringList {}
            << QStringList { u"MESP1"_qs, u"MESP4"_qs } << window;
    }

    void indicators()
    {
        QFETCH(quint16, alarm);
        QFETCH(quint16, protection);
        QFETCH(quint16, fault);
        QFETCH(QStringList, yellow);
        QFETCH(QStringList, red);
        // A previous poll left everything set.
        feed(*f, { { 26, 0x3FFF }, { 27, 0x3FFF }, { 28, 0x1F } });
        // This poll must also put back each panel and picture it does not set, not just light the
        // new ones.
        feed(*f, { { 26, alarm }, { 27, protection }, { 28, fault } });

        const QColor face = QApplication::palette().color(QPalette::Button);
        const QImage normal = QImage(f->dir() + u"GIF/MS.bmp"_qs);
        // Panel and picture share a number: MASP3 goes with MASI3. There are 14 alarms, 14
        // protections and 4 faults.
        for (const auto &[panelPrefix, imagePrefix, count] :
             { std::tuple(u"MASP"_qs, u"MASI"_qs, 14), std::tuple(u"MPSP"_qs, u"MPSI"_qs, 14),
               std::tuple(u"MESP"_qs, u"MESI"_qs, 4) }) {
            for (int i = 1; i <= count; ++i) {
                const QString panel = panelPrefix + QString::number(i);
                const QImage image = pictureOf(*f, imagePrefix + QString::number(i));
                const QColor colour = f->find<QLabel>(panel)->palette().color(QPalette::Window);
                if (yellow.contains(panel)) {
                    QCOMPARE(colour, QColor(Qt::yellow));
                    QCOMPARE(image, QImage(f->dir() + u"GIF/MSYELLOW.bmp"_qs));
                } else if (red.contains(panel)) {
                    QCOMPARE(colour, QColor(Qt::red));
                    QCOMPARE(image, QImage(f->dir() + u"GIF/MSRed.bmp"_qs));
                } else {
                    QVERIFY2(colour == face, qPrintable(panel));
                    QCOMPARE(image, normal);
                }
            }
        }
        QTEST(base(field(u"MMVoltage"_qs)), "voltage");
    }

    void missingPicturesDoNotStopTheRefresh()
    {
        // Replaces the fixture made by init, so the pack has to be chosen again on the new one.
        f = std::make_unique<SimWindowFixture>(false);
        f->display(Port, 1);
        f->page().ResetIndicators();
        // Bit 1 must still colour panel 2, and the voltage is read back to show that the rest of
        // the page was filled too.
        feed(*f, { { 26, 0x0002 }, { 0, 100 } });
        QCOMPARE(f->find<QLabel>(u"MASP2"_qs)->palette().color(QPalette::Window), QColor(Qt::yellow));
        QVERIFY(f->find<QLabel>(u"MASI2"_qs)->pixmap().isNull());
        QCOMPARE(field(u"MMVoltage"_qs)->text(), u"1.000"_qs);
    }

    void statusTexts_data()
    {
        QTest::addColumn<quint16>("word");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("heater");
        // 0x8020 sets bits 15 and 5; the other two rows have neither bit and expect the heater to
        // be off.
        QTest::newRow("0x8020") << quint16(0x8020) << u"Status5"_qs << u"On"_qs;
        QTest::newRow("0x0003") << quint16(0x0003) << u"Status6"_qs << u"Off"_qs;
        QTest::newRow("0x0004") << quint16(0x0004) << u"Status3"_qs << u"Off"_qs;
    }

    void statusTexts()
    {
        QFETCH(quint16, word);
        QFETCH(QString, key);
        f->setEnglish(true);
        feed(*f, { { 25, word } });
        const QString expected = f->ctx().language().text(u"PUBLIC"_qs, key);
        // A key absent from the language file could otherwise match an empty field and pass.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(field(u"MMStatus"_qs)->text(), expected);
        QTEST(field(u"MMJRM"_qs)->text(), "heater");
    }

    void referenceCheck_data()
    {
        QTest::addColumn<int>("cellMv");
        QTest::addColumn<int>("temp");
        QTest::addColumn<QColor>("cellFont");
        QTest::addColumn<QColor>("tempFont");
        QTest::newRow("inside") << 3205 << 18 << QColor(Qt::black) << QColor(Qt::black);
        // The rows fit 3200 mV give or take 10 and 17 degrees give or take 1, so 3190 and 16 are
        // still inside while 3189 and 15 are not.
        QTest::newRow("lower ends included") << 3190 << 16 << QColor(Qt::black) << QColor(Qt::black);
        QTest::newRow("outside") << 3215 << 19 << QColor(Qt::blue) << QColor(Qt::blue);
        QTest::newRow("just below") << 3189 << 15 << QColor(Qt::blue) << QColor(Qt::blue);
    }

    void referenceCheck()
    {
        QFETCH(int, cellMv);
        QFETCH(int, temp);
        f->window->settings().referenceCheck = true;
        Registers r = cells({ cellMv });
        // The temperature goes in the high byte for Temp01. The low byte stays 0 and becomes
        // Temp02, which is used below.
        r[33] = quint16(temp << 8);
        feed(*f, r);
        QTEST(field(u"MVCELL01"_qs)->palette().color(QPalette::Text), "cellFont");
        QTEST(field(u"Temp01"_qs)->palette().color(QPalette::Text), "tempFont");
        // A temperature of 0 is checked.
        QCOMPARE(field(u"Temp02"_qs)->palette().color(QPalette::Text), QColor(Qt::blue));

        f->page().ResetReferenceFonts();
        QCOMPARE(field(u"Temp02"_qs)->palette().color(QPalette::Text), QColor(Qt::black));
    }

    void referenceFigures()
    {
        const ReferenceCheck check(3200, 10, 17, 1);
        QVERIFY(check.cellInRange(3210));
        QVERIFY(!check.cellInRange(3211));
        QVERIFY(!check.cellInRange(0));
        QCOMPARE(check.tempInRange(-3), std::optional<bool>(false));
        QCOMPARE(check.tempInRange(18), std::optional<bool>(true));
        // The ! asks whether the optional is empty: no temperature gives no verdict. An answer of
        // false would count as a value, which is why the lines above compare with std::optional.
        QVERIFY(!check.tempInRange(std::nullopt));
    }

    void balancing()
    {
        // 0x8005 has bits 0, 2 and 15, so cells 1, 3 and 16. The cell count is 0 in this reply,
        // which hides the labels, but their colour can still be read.
        feed(*f, { { 38, 0x8005 } });
        const QColor window = QApplication::palette().color(QPalette::Base);
        for (int cell = 1; cell <= 16; ++cell) {
            const bool on = cell == 1 || cell == 3 || cell == 16;
            QCOMPARE(f->find<QLabel>(u"BANP%1"_qs.arg(cell))->palette().color(QPalette::Window),
                     on ? QColor(0, 255, 0) : window);
        }
    }

    void otherPackDoesNotRefresh()
    {
        feed(*f, cells({ 3300 }));
        f->display(Port, 2);
        QVERIFY(field(u"MVCELL01"_qs)->text().isEmpty());
        // Still a reply of pack 1, while the page now shows pack 2.
        feed(*f, cells({ 3100 }));
        QVERIFY(field(u"MVCELL01"_qs)->text().isEmpty());
    }

    void clearedWhenThePackChanges()
    {
        feed(*f, { { 0, 5000 }, { 2, 3300 }, { 24, 77 } });
        f->page().showOnline(true);
        f->display(Port, 4);
        for (const QString &name : { u"MMVoltage"_qs, u"MVCELL01"_qs, u"MMSOC"_qs, u"EditONOFF"_qs })
            QVERIFY2(field(name)->text().isEmpty(), qPrintable(name));
    }
};

// QTEST_MAIN creates the application object that the widgets and palettes above need.
QTEST_MAIN(tst_LivePage)
#include "tst_livepage.moc"
