/*
 * Checks the frame builders, the CRC and the bit and hex text helpers against fixed expected
 * values, with no port or event loop involved. A function ending in _data fills a table, and Qt
 * Test runs the test of the same name once per row, fetching the columns by name.
 */
#include "link/ModbusFrame.h"

#include <QtTest>

class tst_ModbusFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crcCheckValue()
    {
        QCOMPARE(ModbusFrame::modbusCrc16(QByteArrayLiteral("123456789")), quint16(0x4B37));
        // An empty range leaves the CRC at its start value, 0xFFFF.
        QCOMPARE(ModbusFrame::modbusCrc16(QByteArrayLiteral("12"), 1, 0), quint16(0xFFFF));
        // Each one-byte frame steps from a different low byte: every step of the table once, against the
        // bit-by-bit computation.
        for (int b = 0; b < 256; ++b)
            QCOMPARE(ModbusFrame::modbusCrc16(QByteArray(1, char(b))),
                     ModbusFrame::crcStep(quint16(0xFFFF ^ b)));
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("expected");
        QTest::newRow("identity probe")
            << ModbusFrame::readRequest(1, 105, 23) << u"01 03 00 69 00 17 D5 D8 "_qs;
        QTest::newRow("live poll") << ModbusFrame::readRequest(1, 0, 39) << u"01 03 00 00 00 27 05 D0 "_qs;
        QTest::newRow("two from 45") << ModbusFrame::readRequest(1, 45, 2) << u"01 03 00 2D 00 02 54 02 "_qs;
        // Register 59 is 00 3B, one register makes 2 data bytes, and the value 1 goes out as 00
        // 01.
        QTest::newRow("delete records")
            << ModbusFrame::writeRequest(1, 59, 1) << u"01 10 00 3B 00 01 02 00 01 63 1B "_qs;
    }
    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, expected);
        // The text has a space after each byte, the last one included.
        QCOMPARE(ModbusFrame::frameHexText(frame), expected);
        QVERIFY(ModbusFrame::crcMatches(frame));
    }

    void setFrameLayout()
    {
        const QByteArray payload = QByteArray::fromHex("00011170");
        const QByteArray frame = ModbusFrame::setFrame(2, 29, payload);
        // 7 bytes of header, 4 of payload and 2 of CRC.
        QCOMPARE(frame.size(), 13);
        // Register 29 is 00 1D; the 4 payload bytes give a count of 2 registers and a byte count
        // of 04.
        QCOMPARE(frame.left(7),
                 QByteArray::fromHex("02100"
                                     "01D000204"));
        QCOMPARE(frame.mid(7, 4), payload);
        QVERIFY(ModbusFrame::crcMatches(frame));
        QCOMPARE(ModbusFrame::setFrame(1, 120, QByteArray(16, 'A')).size(), 25);
    }

    void bits_data()
    {
        QTest::addColumn<QString>("bits");
        QTest::addColumn<quint32>("value");
        QTest::newRow("five") << u"00000101"_qs << 5u;
        QTest::newRow("empty") << QString() << 0u;
        // Read as 10001, which is 16 + 1 = 17.
        QTest::newRow("other characters count as 0") << u"1x2 1"_qs << 17u;
        QTest::newRow("32 bits") << u"10000000000000000000000000000001"_qs << 0x80000001u;
    }
    void bits()
    {
        QFETCH(QString, bits);
        QFETCH(quint32, value);
        QCOMPARE(ModbusFrame::bitsToInt(bits), value);
    }

    void intToBits()
    {
        // The second argument is the width: 5 is padded with leading zeros to 8 digits.
        QCOMPARE(ModbusFrame::intToBits(5, 8), u"00000101"_qs);
        QCOMPARE(ModbusFrame::intToBits(0xF801, 16), u"1111100000000001"_qs);
        QCOMPARE(ModbusFrame::bytesToHex(QByteArrayLiteral("\x01\xab")), u"01AB"_qs);
    }
};

QTEST_APPLESS_MAIN(tst_ModbusFrame)
#include "tst_modbusframe.moc"
