// The pack simulator as the program meets it: a real QSerialPort on the slave side of its pseudo-terminal.

#include "link/ModbusFrame.h"
#include "sim/PackSimulator.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <tuple>

using namespace ModbusFrame;
using namespace Qt::Literals::StringLiterals;

// Sends requests through a serial port to a simulator in the same process and compares the reply
// bytes with the simulator's own state. init() opens one simulated port with packs at addresses 1
// and 3 and connects the client to it; transact() exchanges raw bytes, and readRegisters() builds
// on it to check a reply and extract its words. Client and simulator objects live in one thread,
// so the tests wait with calls that keep the event loop running. Pack behaviour over time is
// tested on a SimPack without a port, and the command line tool as a separate process.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void liveBlockRead();
    void identityRead();
    void writeThenReadBack_data();
    void writeThenReadBack();
    void deleteRecords();
    void exceptionReplies_data();
    void exceptionReplies();
    void silentPackAndUnknownAddressStayQuiet();
    void framing_data();
    void framing();
    void faults_data();
    void faults();
    void clockRunsFromWrittenTime();
    void slaveReopenLeavesSimulatorIdle();
    void liveBlockEvolves_data();
    void liveBlockEvolves();
    void commandLineTool();
    void commandLineToolRejectsBadOptions_data();
    void commandLineToolRejectsBadOptions();

private:
    // Sends the request and collects bytes until at least `expected` arrived or the deadline passed.
    static QByteArray transact(QSerialPort &serial, const QByteArray &request, qsizetype expected);
    static QList<quint16> readRegisters(QSerialPort &serial, quint8 address, quint16 start, quint16 count);
    static bool openSerial(QSerialPort &serial);
    QByteArray transact(const QByteArray &request, qsizetype expected)
    {
        return transact(*m_serial, request, expected);
    }
    QList<quint16> readRegisters(quint8 address, quint16 start, quint16 count)
    {
        return readRegisters(*m_serial, address, start, count);
    }

    std::unique_ptr<PackSimulator> m_sim;
    std::unique_ptr<QSerialPort> m_serial;
};

void TestSimulator::init()
{
    m_sim = std::make_unique<PackSimulator>();
    // This is port index 0, so the tests reach the packs as pack(0, 1) and pack(0, 3).
    SimPort &port = m_sim->addPort({ 1, 3 });
    QVERIFY2(port.isOpen(), qPrintable(port.errorString()));
    m_serial = std::make_unique<QSerialPort>();
    m_serial->setPortName(port.slavePath());
    QVERIFY(openSerial(*m_serial));
}

void TestSimulator::cleanup()
{
    // The client closes its end before the simulator takes the pseudo-terminal away.
    m_serial.reset();
    m_sim.reset();
}

// A pseudo-terminal does not itself hold bytes back to the baud rate set here. The paced row of
// faults() sets a rate on the simulator's side for that.
bool TestSimulator::openSerial(QSerialPort &serial)
{
    serial.setBaudRate(QSerialPort::Baud9600);
    serial.setDataBits(QSerialPort::Data8);
    serial.setParity(QSerialPort::NoParity);
    serial.setStopBits(QSerialPort::OneStop);
    return serial.open(QIODevice::ReadWrite);
}

QByteArray TestSimulator::transact(QSerialPort &serial, const QByteArray &request, qsizetype expected)
{
    // Drops leftovers of an earlier exchange, which would otherwise be taken for the start of this
    // reply.
    serial.readAll();
    serial.write(request);
    // The callers judge what arrived; a short reply is their failure to report.
    std::ignore = QTest::qWaitFor([&serial, expected] { return serial.bytesAvailable() >= expected; }, 2000);
    // Returns whatever has arrived, which may be more or less than expected, so callers compare
    // the exact size.
    return serial.readAll();
}

// A reply consists of address, function, byte count, two bytes per register and two CRC bytes: 23
// registers make 51 bytes with a byte count of 46. A wrong size, CRC or byte count gives an empty
// list. An exception reply has five bytes, fewer than awaited here, so it uses up the full two
// seconds first.
QList<quint16> TestSimulator::readRegisters(QSerialPort &serial, quint8 address, quint16 start, quint16 count)
{
    const QByteArray reply = transact(serial, readRequest(address, start, count), 5 + 2 * count);
    // The cast matters from 64 registers on: a byte count of 128 would be negative where char is
    // signed.
    if (reply.size() != 5 + 2 * count || !crcMatches(reply) || quint8(reply.at(2)) != 2 * count)
        return {};
    QList<quint16> values;
    for (int i = 0; i < count; ++i)
        values.append(word(reply, 3 + 2 * i));
    return values;
}

void TestSimulator::liveBlockRead()
{
    // 39 registers are 78 data bytes, 4E in the header compared below, and with five bytes of
    // framing 83 in total.
    const QByteArray reply = transact(readRequest(1, 0, 39), 83);
    QCOMPARE(reply.size(), 83);
    QVERIFY(crcMatches(reply));
    QCOMPARE(reply.left(3), QByteArray::fromHex("01034E"));

    int cellSum = 0;
    for (int c = 0; c < 16; ++c) {
        // Register r starts at byte 3 + 2 * r, and the cells begin at register 2, so the first
        // cell is at byte 7.
        const int mv = word(reply, 3 + 2 * (2 + c));
        QVERIFY2(mv >= 3000 && mv <= 3500, qPrintable(QString::number(mv)));
        cellSum += mv;
    }
    // Register 0 carries the cell sum divided by ten and cut to an integer: 16 cells of 3300 would
    // give 5280.
    QCOMPARE(int(word(reply, 3 + 2 * 0)), cellSum / 10);
    QCOMPARE(int(word(reply, 3 + 2 * 36)), 16);
    QCOMPARE(int(word(reply, 3 + 2 * 37)), 1000);
    // A 32-bit value with its high word in the lower register: 5493 * 65536 + 10752 = 360000000.
    const quint32 fullCapacity = (quint32(word(reply, 3 + 2 * 31)) << 16) | word(reply, 3 + 2 * 32);
    QCOMPARE(fullCapacity, 360000000u);
    QCOMPARE(m_sim->pack(0, 1).requestsSeen(), 1);
    QCOMPARE(m_sim->pack(0, 3).requestsSeen(), 0);
}

void TestSimulator::identityRead()
{
    const QList<quint16> regs = readRegisters(3, 105, 23);
    QCOMPARE(regs.size(), 23);
    QByteArray bytes;
    // Each register holds two characters, the first in its high byte.
    for (quint16 r : regs)
        bytes.append(char(r >> 8)).append(char(r & 0xFF));
    // The 46 bytes divide into 24 for the model, 6 for the version and 16 for the serial number.
    // The model text has 12 characters and is filled up with zeros.
    QCOMPARE(bytes.left(24), QByteArray("CV-LFP16S100").append(12, '\0'));
    QCOMPARE(bytes.mid(24, 6), QByteArray("V2.2.0"));
    const QByteArray serial = bytes.mid(30, 16);
    QCOMPARE(serial.size(), 16);
    QVERIFY2(!serial.contains('\0'), serial.constData());
}

void TestSimulator::writeThenReadBack_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("storage interval") << 43 << 1234 << 1234;
    QTest::newRow("cell overvoltage alarm") << 67 << 3550 << 3550;
    QTest::newRow("0 restores cell overvoltage alarm") << 67 << 0 << 3600;
    QTest::newRow("0 restores charging high temperature") << 94 << 0 << 105;
    QTest::newRow("0 restores pack undervoltage alarm") << 64 << 0 << 4640;
    QTest::newRow("0 restores heater off") << 129 << 0 << 60;
    QTest::newRow("anti-theft kept") << 136 << 7 << 7;
    // The counterpart of the restoring rows: here 0 is an ordinary value and must read back as 0.
    QTest::newRow("0 is stored where there is no factory value") << 44 << 0 << 0;
}

void TestSimulator::writeThenReadBack()
{
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, expected);

    // Something else first, so that a restore has to bring the factory value back.
    for (int written : { 1111, value }) {
        const QByteArray request = writeRequest(1, quint16(reg), quint16(written));
        const QByteArray reply = transact(request, 8);
        QCOMPARE(reply.size(), 8);
        QVERIFY(crcMatches(reply));
        // A write is acknowledged with the first six bytes of the request and a new CRC, without
        // the data.
        QCOMPARE(reply.left(6), request.left(6));
    }
    QCOMPARE(readRegisters(1, quint16(reg), 1), QList<quint16> { quint16(expected) });
    // Looks into the pack directly as well, so the result does not rest on the read path alone.
    QCOMPARE(m_sim->pack(0, 1).reg(reg), expected);
}

void TestSimulator::deleteRecords()
{
    SimPack &pack = m_sim->pack(0, 1);
    const int count = pack.recordCount();
    QCOMPARE(count, 120);

    // Records are numbered from 1 and take 28 registers each.
    const QList<quint16> first = readRegisters(1, quint16(SimPack::recordStart(1)), 28);
    QCOMPARE(first.size(), 28);
    // A record keeps the low word of its time first, the reverse of the clock at register 45,
    // where the high word comes first.
    QVERIFY(SimPack::unpackClock((quint32(first[1]) << 16) | first[0]).isValid());
    QVERIFY(first[6] > 4000); // total voltage in 10 mV
    const QList<quint16> last = readRegisters(1, quint16(SimPack::recordStart(count)), 28);
    QCOMPARE(last.size(), 28);
    // The highest number is the newest record, here less than two days old.
    QVERIFY(SimPack::unpackClock((quint32(last[1]) << 16) | last[0])
            > QDateTime::currentDateTime().addDays(-2));
    const QList<quint16> zeros(28, 0);
    // The place after the last record can be read and gives zeros, not an exception.
    QCOMPARE(readRegisters(1, quint16(SimPack::recordStart(count + 1)), 28), zeros);

    // Writing 1 to register 59 deletes the records. It acts as a command and is not kept, as the
    // register reads 0 afterwards.
    QCOMPARE(transact(writeRequest(1, 59, 1), 8).size(), 8);
    QCOMPARE(readRegisters(1, quint16(SimPack::recordStart(1)), 28), zeros);
    QCOMPARE(readRegisters(1, 59, 1), QList<quint16> { 0 });
    QCOMPARE(pack.recordCount(), 0);
}

void TestSimulator::exceptionReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("exceptionFault");
    QTest::addColumn<QByteArray>("expectedStart");

    // Modbus marks an exception by adding 80 hex to the function code and puts the reason in the
    // third byte, so function 04 comes back as 84 with reason 01.
    QByteArray readInputRegisters = QByteArray::fromHex("010400000002");
    appendCrc(readInputRegisters);
    QTest::newRow("unknown function") << readInputRegisters << false << QByteArray::fromHex("018401");
    // The last register requested is ImageSize - 27 + 27 = ImageSize, exactly one past the end.
    QTest::newRow("read past the image")
        << readRequest(1, SimPack::ImageSize - 27, 28) << false << QByteArray::fromHex("018302");
    QTest::newRow("write past the image")
        << writeRequest(1, SimPack::ImageSize, 1) << false << QByteArray::fromHex("019002");
    QTest::newRow("exception fault") << readRequest(1, 0, 39) << true << QByteArray::fromHex("018304");
}

void TestSimulator::exceptionReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, exceptionFault);
    QFETCH(QByteArray, expectedStart);

    if (exceptionFault)
        m_sim->pack(0, 1).faults().exceptionCode = 4;
    const QByteArray reply = transact(request, 5);
    QCOMPARE(reply.size(), 5);
    QVERIFY(crcMatches(reply));
    QCOMPARE(reply.left(3), expectedStart);
}

void TestSimulator::silentPackAndUnknownAddressStayQuiet()
{
    m_sim->pack(0, 3).faults().silent = true;
    QSignalSpy requests(m_sim.get(), &PackSimulator::requestReceived);

    // Replies come in request order, so the answer of pack 1 arriving alone proves the others said nothing.
    const QByteArray ofOne
        = transact(readRequest(3, 0, 39) + readRequest(7, 0, 39) + readRequest(1, 45, 2), 9);
    QCOMPARE(ofOne.size(), 9);
    QCOMPARE(quint8(ofOne.at(0)), 1);
    // The request to the silent pack 3 is reported although it gets no answer. The one to address
    // 7, which is not on this port, is not reported.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).at(1).toInt(), 3);
    QCOMPARE(m_sim->pack(0, 3).requestsSeen(), 1);

    // And nothing trails behind within a short deadline.
    QSignalSpy readyRead(m_serial.get(), &QSerialPort::readyRead);
    QVERIFY(!readyRead.wait(200));
}

void TestSimulator::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");

    const QByteArray read = readRequest(1, 24, 1);
    // The noise ends in 01, the same byte the request starts with, so finding the address byte
    // alone is not enough to find the frame.
    QTest::newRow("noise before the request")
        << QList<QByteArray> { QByteArray::fromHex("FF0010100301") + read };
    QTest::newRow("request in two writes") << QList<QByteArray> { read.left(3), read.mid(3) };
    // Both foreign requests are complete frames of different lengths and have to be passed over as
    // a whole.
    QTest::newRow("request of an unknown address first")
        << QList<QByteArray> { readRequest(9, 0, 39) + writeRequest(12, 40, 3) + read };
    // Five of the eight request bytes, followed directly by the whole request.
    QTest::newRow("broken frame then request") << QList<QByteArray> { read.left(5), read };
}

void TestSimulator::framing()
{
    QFETCH(QList<QByteArray>, writes);

    m_serial->readAll();
    QSignalSpy requests(m_sim.get(), &PackSimulator::requestReceived);
    for (const QByteArray &bytes : writes) {
        m_serial->write(bytes);
        // Flushing and then running the event loop lets the simulator take in one part before the
        // next is written. Otherwise the parts could arrive as one block.
        QVERIFY(m_serial->waitForBytesWritten(500));
        QTest::qWait(0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_serial->bytesAvailable() >= 7, 2000);
    const QByteArray reply = m_serial->readAll();
    QCOMPARE(reply.size(), 7);
    QVERIFY(crcMatches(reply));
    // Noise, fragments and requests to other addresses must not be reported as requests.
    QCOMPARE(requests.size(), 1);
}

void TestSimulator::faults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("arg");

    // arg means something different per row: number of pieces, address in the reply, delay in
    // milliseconds or baud rate. 0 stands for no argument.
    QTest::newRow("pieces") << u"pieces"_s << 3;
    QTest::newRow("extra byte") << u"extra"_s << 0;
    QTest::newRow("wrong address") << u"wrongaddr"_s << 5;
    QTest::newRow("bad crc") << u"badcrc"_s << 0;
    QTest::newRow("late") << u"late"_s << 300;
    QTest::newRow("paced at 9600 baud") << u"paced"_s << 9600;
}

void TestSimulator::faults()
{
    QFETCH(QString, kind);
    QFETCH(int, arg);

    SimPack &pack = m_sim->pack(0, 1);
    // Pacing is a property of the port; the other kinds are faults of a single pack.
    if (kind == u"paced") {
        m_sim->port(0).setBaudRate(arg);
    } else {
        // apply() returns an error text, so an empty string means that the fault was accepted.
        QCOMPARE(pack.faults().apply(kind, arg ? std::optional<int>(arg) : std::nullopt, 1), QString());
        // The gap keeps the pieces apart, so that the client gets more than one readyRead for
        // them.
        pack.faults().pieceGapMs = 100;
    }

    const bool extra = kind == u"extra";
    const qsizetype expected = extra ? 84 : 83;
    m_serial->readAll();
    QSignalSpy readyRead(m_serial.get(), &QSerialPort::readyRead);
    QElapsedTimer elapsed;
    qint64 requestMs = -1;
    // Ends the connection when the test returns. Declared after the variables the lambda captures,
    // it is destroyed before them, so the lambda cannot run on dead references.
    const QObject context;
    connect(m_sim.get(), &PackSimulator::requestReceived, &context, [&] {
        if (requestMs < 0)
            requestMs = elapsed.elapsed();
    });
    elapsed.start();
    m_serial->write(readRequest(1, 0, 39));
    QTRY_VERIFY_WITH_TIMEOUT(m_serial->bytesAvailable() >= expected, 3000);
    const qint64 tookMs = elapsed.elapsed();
    const QByteArray reply = m_serial->readAll();
    QCOMPARE(reply.size(), expected);

    const QByteArray frame = reply.left(83);
    // Only the badcrc row may fail here. A wrong address therefore has to come with a CRC that
    // matches it.
    QCOMPARE(crcMatches(frame), kind != u"badcrc");
    QCOMPARE(quint8(frame.at(0)), kind == u"wrongaddr" ? 5 : 1);
    if (extra)
        QCOMPARE(reply.at(83), '\0');
    // Three pieces are sent but two signals suffice, since neighbouring pieces may be read
    // together.
    if (kind == u"pieces")
        QVERIFY2(readyRead.size() >= 2, qPrintable(QString::number(readyRead.size())));
    // Allows the 300 ms delay to come out 10 ms short, as timers are not exact.
    if (kind == u"late")
        QVERIFY2(tookMs >= 290, qPrintable(QString::number(tookMs)));
    if (kind == u"paced") {
        // The 8 request bytes take 8.3 ms on the line before the pack may act, the 83 reply bytes 86.5 ms
        // more.
        QVERIFY2(requestMs >= 8, qPrintable(QString::number(requestMs)));
        // 91 bytes of ten bits each at 9600 baud take 94.8 ms, rounded down here.
        QVERIFY2(tookMs >= 94, qPrintable(QString::number(tookMs)));
    }
}

void TestSimulator::clockRunsFromWrittenTime()
{
    // 2023-01-21 07:42:15 in the packed form, register 45 high.
    const QByteArray set = setFrame(1, 45, QByteArray::fromHex("5C6A7A8F"));
    QCOMPARE(transact(set, 8).left(6), set.left(6));
    // From the top the packed form has 6 bits of year since 2000, 4 of month, 5 of day, 5 of hour,
    // 6 of minute and 6 of second. 5C6A7A8F splits into 23, 1, 21, 7, 42 and 15.
    const QDateTime written(QDate(2023, 1, 21), QTime(7, 42, 15));

    const auto readClock = [this] {
        const QList<quint16> regs = readRegisters(1, 45, 2);
        // A failed read gives an invalid QDateTime.
        return regs.size() == 2 ? SimPack::unpackClock((quint32(regs[0]) << 16) | regs[1]) : QDateTime();
    };
    const QDateTime first = readClock();
    QVERIFY(first >= written && first <= written.addSecs(2));
    QTRY_VERIFY_WITH_TIMEOUT(readClock() > first, 3000);

    // A date that cannot be leaves the clock running as it was.
    QCOMPARE(transact(setFrame(1, 45, QByteArray::fromHex("5C2A7A8F")), 8).size(), 8); // month 0
    // The impossible date was acknowledged like a good one, so only the clock itself shows that it
    // was not taken.
    QVERIFY(readClock() >= first);
    QVERIFY(readClock() <= written.addSecs(10));
}

void TestSimulator::slaveReopenLeavesSimulatorIdle()
{
    SimPort &port = m_sim->port(0);
    for (int round = 0; round < 3; ++round) {
        m_serial->close();
        // While the program has the port closed the master side must stay quiet, not report a hang-up.
        const int wakeups = port.readWakeups();
        QSignalSpy requests(m_sim.get(), &PackSimulator::requestReceived);
        // No request can come while the port is closed; the wait just runs the event loop for 150
        // ms.
        QVERIFY(!requests.wait(150));
        QCOMPARE(port.readWakeups(), wakeups);

        QVERIFY(openSerial(*m_serial));
        // Register 36 holds the number of cells. Reading it shows that the link works again after
        // the reopen.
        QCOMPARE(readRegisters(1, 36, 1), QList<quint16> { 16 });
    }
    const int wakeups = port.readWakeups();
    QSignalSpy requests(m_sim.get(), &PackSimulator::requestReceived);
    QVERIFY(!requests.wait(150));
    QCOMPARE(port.readWakeups(), wakeups);
}

void TestSimulator::liveBlockEvolves_data()
{
    QTest::addColumn<int>("cells");
    QTest::newRow("16 cells") << 16;
    QTest::newRow("15 cells") << 15;
}

void TestSimulator::liveBlockEvolves()
{
    QFETCH(int, cells);

    SimPack pack(2, cells, 5);
    QCOMPARE(int(pack.reg(36)), cells);
    // Register 17 is the sixteenth cell, 2 + 15, and reads 0 when the pack has 15.
    QCOMPARE(pack.reg(17) == 0, cells == 15);
    QCOMPARE(pack.reg(105) >> 8, quint16('C'));
    // Three registers into the model text are its seventh and eighth characters, the cell count in
    // CV-LFP16S100.
    QCOMPARE(pack.reg(108), quint16(cells == 16 ? ('1' << 8 | '6') : ('1' << 8 | '5')));

    bool charged = false;
    bool discharged = false;
    // The limits start crossed over, so the first step replaces both.
    int socMin = 100;
    int socMax = 0;
    for (int step = 0; step < 2400; ++step) { // twenty simulated minutes
        pack.advance(500);
        int sum = 0;
        for (int c = 0; c < cells; ++c)
            sum += pack.reg(2 + c);
        QCOMPARE(int(pack.reg(0)), sum / 10);
        // The current is a signed value in an unsigned register: 65436 means -100.
        const int current = qint16(pack.reg(1));
        // The low byte of register 25 is the state: 1 goes with a positive current and 2 with a
        // negative one.
        const int state = pack.reg(25) & 0xFF;
        if (state == 1) {
            QVERIFY(current > 0);
            charged = true;
        } else if (state == 2) {
            QVERIFY(current < 0);
            discharged = true;
        }
        for (int t : { 18, 19, 20 })
            QVERIFY(pack.reg(t) >= 20 && pack.reg(t) <= 35);
        socMin = std::min<int>(socMin, pack.reg(24));
        socMax = std::max<int>(socMax, pack.reg(24));
    }
    // Without this the sign checks above could pass by never having run.
    QVERIFY(charged && discharged);
    QVERIFY(socMax > socMin);
}

void TestSimulator::commandLineTool()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString links = dir.filePath(u"links"_s);
    QProcess tool;
    // A fault is given as port, pack address and kind, with ports counted from 1 here, unlike the
    // index 0 used with PackSimulator.
    tool.start(QStringLiteral(CELLVANE_SIM_PATH),
               { u"--port"_s, u"1,3"_s, u"--port"_s, u"2"_s, u"--cells"_s, u"15"_s, u"--records"_s, u"5"_s,
                 u"--link"_s, links, u"--fault"_s, u"1:3:silent"_s });
    QVERIFY(tool.waitForStarted());
    QByteArray out;
    // The condition is evaluated repeatedly. Reading empties the buffer, so each pass appends just
    // the new output.
    QTRY_VERIFY_WITH_TIMEOUT((out += tool.readAllStandardOutput()).count('\n') >= 2, 5000);
    const QString port1 = QDir(links).filePath(u"port1"_s);
    const QString port2 = QDir(links).filePath(u"port2"_s);
    QCOMPARE(QString::fromUtf8(out), u"%1 packs 1,3\n%2 packs 2\n"_s.arg(port1, port2));

    QSerialPort first;
    first.setPortName(port1);
    QVERIFY(openSerial(first));
    // Pack 3 is silent, so only pack 1 answers.
    const QByteArray reply = transact(first, readRequest(3, 36, 1) + readRequest(1, 36, 1), 7);
    QCOMPARE(reply.size(), 7);
    QCOMPARE(quint8(reply.at(0)), 1);
    QCOMPARE(word(reply, 3), 15);
    QSerialPort second;
    second.setPortName(port2);
    QVERIFY(openSerial(second));
    // With --records 5 the sixth place is empty and the fifth is filled.
    QCOMPARE(readRegisters(second, 2, SimPack::recordStart(6), 1), QList<quint16> { 0 });
    QVERIFY(readRegisters(second, 2, SimPack::recordStart(5), 1) != QList<quint16> { 0 });

    tool.terminate();
    QVERIFY(tool.waitForFinished(5000));
    // SIGTERM ends a process abnormally unless it is handled, so a normal exit with code 0 shows
    // that the tool shuts down in order. The links must be gone then as well.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(!QFileInfo(port1).isSymLink());
    QVERIFY(!QFileInfo(port2).isSymLink());
}

void TestSimulator::commandLineToolRejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("cells") << QStringList { u"--cells"_s, u"14"_s };
    QTest::newRow("records") << QStringList { u"--records"_s, u"641"_s };
    QTest::newRow("addresses") << QStringList { u"--port"_s, u"1,1"_s };
    // Port 1 has just pack 1, so the fault names a pack that does not exist.
    QTest::newRow("fault of a missing pack")
        << QStringList { u"--port"_s, u"1"_s, u"--fault"_s, u"1:2:silent"_s };
    QTest::newRow("fault kind") << QStringList { u"--fault"_s, u"1:1:melt"_s };
}

void TestSimulator::commandLineToolRejectsBadOptions()
{
    QFETCH(QStringList, arguments);
    QProcess tool;
    tool.start(QStringLiteral(CELLVANE_SIM_PATH), arguments);
    // With valid options the tool runs until it is terminated, so options accepted by mistake show
    // up here as a time-out.
    QVERIFY(tool.waitForFinished(5000));
    QCOMPARE(tool.exitCode(), 1);
    // Standard output carries the port list, so nothing may appear there when the start fails.
    QVERIFY(tool.readAllStandardOutput().isEmpty());
    QVERIFY(tool.readAllStandardError().startsWith("cellvane-sim: "));
}

// No window is needed, so a QCoreApplication is enough to run the event loop, and no display is
// required.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
