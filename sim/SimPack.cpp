/*
 * Plays one battery pack that answers Modbus RTU requests from an image of 16-bit registers. The
 * constructor fills in settings, thresholds, texts and history records; after that advance() moves
 * current, charge, cells and temperatures on, and recomputeLive() writes them into the image.
 * handle() checks a request, lets answer() read or write the registers and then applies the faults
 * to the finished reply. Charge, cycle count and clock offset live in members beside the image, so
 * a register write has to go through setReg(), which updates both.
 */
#include "SimPack.h"

#include "link/ModbusFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int RegClockHigh = 45;
constexpr int RegClockLow = 46;
constexpr int RegDeleteRecords = 59;
// The Modbus limits for one request. They keep a frame within 256 bytes: 5 + 2 * 125 for a read
// reply and 9 + 2 * 123 for a write are both 255.
constexpr int MaxReadCount = 125;
constexpr int MaxWriteCount = 123;

// s16+50 form of a temperature threshold
constexpr quint16 degrees(int celsius)
{
    // -10 °C becomes 40 and 85 °C becomes 135, so temperatures down to -50 °C need no sign.
    return quint16(celsius + 50);
}

} // namespace

// The random generator is seeded from the address, so a pack draws the same sequence in each run.
// Adding or moving a draw changes the values that come after it.
SimPack::SimPack(int address, int cells, int records)
    : m_address(address)
    , m_cells(std::clamp(cells, 15, 16))
    , m_image(ImageSize, 0)
    , m_rng(quint32(address) * 7919u + 17u)
{
    // Spreads the packs between 35 and 84 %: address 8 gives 56 % 50 = 6, so 41 %.
    m_soc = 35 + (address * 7) % 50;
    m_cycles = quint32(100 + address * 11);
    m_cellOffsetMv.resize(m_cells);
    for (double &offset : m_cellOffsetMv)
        offset = uniform(-15.0, 15.0);
    for (double &t : m_temps)
        t = 24 + m_rng.bounded(4.0);
    // The image must be filled before recomputeLive(), which reads the capacity in register 37 and
    // the balancing difference in register 57.
    initControl();
    initThresholds();
    initIdentity();
    // The same curve as in advance() at time zero, so the current does not jump at the first step.
    // Address 1 starts at about 29 A.
    m_currentA = 40 * std::sin(2 * std::numbers::pi * m_address * 0.13);
    recomputeLive();
    setRecordCount(records);
}

double SimPack::uniform(double lowest, double highest)
{
    return lowest + m_rng.bounded(highest - lowest);
}

void SimPack::initControl()
{
    m_image[22] = 50; // maximum charging current, A
    m_image[23] = 98; // SOH
    m_image[27] = 0;
    m_image[28] = 0;
    m_image[36] = quint16(m_cells);
    m_image[37] = 1000; // 100.0 Ah
    m_image[40] = 0x0003; // both MOSFETs on
    m_image[41] = 0x0FFF;
    m_image[42] = 0x0FFF;
    m_image[43] = 600;
    m_image[44] = 60;
    m_image[47] = 0x0001;
    m_image[48] = quint16(m_cells * 350); // 3.50 V per cell, in 10 mV
    m_image[49] = 95;
    m_image[50] = 90;
    m_image[51] = 3600;
    m_image[52] = 7200;
    m_image[53] = quint16(m_cells * 335);
    m_image[54] = quint16(m_cells * 345);
    m_image[55] = 0;
}

void SimPack::initThresholds()
{
    // Pack thresholds are the cell value times the cell count in units of 10 mV: 2900 mV with 16
    // cells gives 4640, or 46.40 V.
    const auto pack10mV = [this](int cellMv) { return quint16(m_cells * cellMv / 10); };
    m_factory = {
        { 56, 3400 },
        { 57, 30 },
        { 58, 10 }, // balancing start voltage, difference, low capacity
        { 61, 2900 },
        { 62, 2700 },
        { 63, 3000 }, // cell undervoltage
        { 64, pack10mV(2900) },
        { 65, pack10mV(2700) },
        { 66, pack10mV(3000) },
        { 67, 3600 },
        { 68, 3650 },
        { 69, 3400 }, // cell overvoltage
        { 70, pack10mV(3600) },
        { 71, pack10mV(3650) },
        { 72, pack10mV(3400) },
        { 76, 3 },
        { 77, 3 },
        { 78, 60 },
        { 79, 60 }, // overcurrent counts, release times
        { 80, 10500 },
        { 81, 11000 },
        { 83, 15000 },
        { 84, 20000 }, // 105 A, 110 A, 150 A, 200 A
        { 85, 10 },
        { 86, 2 },
        { 87, 10 },
        { 88, 2 },
        { 90, degrees(2) },
        { 91, degrees(0) },
        { 92, degrees(5) }, // charging low temperature
        { 93, degrees(50) },
        { 94, degrees(55) },
        { 95, degrees(45) }, // charging high temperature
        { 96, degrees(-10) },
        { 97, degrees(-20) },
        { 98, degrees(-5) }, // discharging low temperature
        { 99, degrees(55) },
        { 100, degrees(60) },
        { 101, degrees(50) }, // discharging high temperature
        { 102, degrees(85) },
        { 103, degrees(100) },
        { 104, degrees(75) }, // PCB high temperature
        { 128, degrees(0) },
        { 129, degrees(10) }, // heater on, off
        { 130, degrees(-20) },
        { 131, degrees(-25) },
        { 132, degrees(-15) }, // ambient low
        { 133, degrees(60) },
        { 134, degrees(65) },
        { 135, degrees(55) }, // ambient high
        { 136, 0 },
        { 137, 0 }, // anti-theft off
    };
    // The list stays in m_factory as well, because writeRegister() needs the original value after
    // a register has been changed.
    for (const auto &[r, value] : std::as_const(m_factory))
        m_image[r] = value;
}

void SimPack::initIdentity()
{
    setText(105, 12, QStringLiteral("CV-LFP%1S100").arg(m_cells).toLatin1());
    setText(117, 3, QByteArrayLiteral("V2.2.0"));
    // Nine characters and seven digits make 16, which exactly fill the eight registers.
    setText(120, 8, QStringLiteral("CVLFP2406%1").arg(m_address, 7, 10, QLatin1Char('0')).toLatin1());
}

void SimPack::setText(int firstReg, int regCount, const QByteArray &text)
{
    // Two characters per register, the first in the high byte: "V2" becomes 0x5632. A shorter text
    // is filled up with zeros, a longer one is cut.
    for (int i = 0; i < regCount; ++i) {
        const auto byteAt = [&text](int j) { return j < text.size() ? quint8(text.at(j)) : quint8(0); };
        setReg(firstReg + i, quint16((byteAt(2 * i) << 8) | byteAt(2 * i + 1)));
    }
}

bool SimPack::isThreshold(int r)
{
    // These ranges match the registers listed in initThresholds(); a threshold added there has to
    // be added here too.
    return (r >= 56 && r <= 58) || (r >= 61 && r <= 72) || (r >= 76 && r <= 81) || (r >= 83 && r <= 88)
        || (r >= 90 && r <= 104) || (r >= 128 && r <= 137);
}

std::optional<quint16> SimPack::factoryValue(int r) const
{
    for (const auto &[reg, value] : m_factory) {
        if (reg == r)
            return value;
    }
    return std::nullopt;
}

quint16 SimPack::reg(int r) const
{
    if (r < 0 || r >= ImageSize)
        return 0;
    // The clock words are worked out from the running time at each read; what the image holds for
    // them is not used.
    if (r == RegClockHigh || r == RegClockLow) {
        const quint32 word = packClock(clock());
        return r == RegClockHigh ? quint16(word >> 16) : quint16(word & 0xFFFF);
    }
    return m_image.at(r);
}

void SimPack::setReg(int r, quint16 value)
{
    if (r < 0 || r >= ImageSize)
        return;
    switch (r) {
    case RegClockHigh:
    case RegClockLow: {
        // A lone word is joined with the other half of the running clock; an impossible date is ignored.
        const quint32 now = packClock(clock());
        const quint32 word
            = r == RegClockHigh ? (quint32(value) << 16) | (now & 0xFFFF) : (now & 0xFFFF0000u) | value;
        const QDateTime time = unpackClock(word);
        if (time.isValid())
            setClock(time);
        return;
    }
    // These cases keep the members and derived registers in step with the image. Without them the
    // next recomputeLive() would overwrite a written charge or cycle count with the old one.
    case 24:
        m_soc = value;
        break;
    case 29:
        m_cycles = (quint32(value) << 16) | m_image[30];
        break;
    case 30:
        m_cycles = (m_cycles & 0xFFFF0000u) | value;
        break;
    case 37:
        setFullCapacity(value);
        break;
    default:
        break;
    }
    m_image[r] = value;
}

void SimPack::writeRegister(int r, quint16 value)
{
    if (r == RegDeleteRecords) {
        if (value == 1)
            clearRecords();
        return; // a command, nothing is kept
    }
    // Writing 0 to a threshold restores its factory value: 0 to register 57 stores 30. Registers
    // outside the factory list take the 0 as it is.
    if (value == 0) {
        if (const auto factory = factoryValue(r)) {
            setReg(r, *factory);
            return;
        }
    }
    setReg(r, value);
}

void SimPack::setFullCapacity(quint16 designTenthsAh)
{
    // 0.1 Ah is 100 mA for 3600 s, hence 360000. A design capacity of 1000 gives 360000000, stored
    // as 0x1575 and 0x2A00, high word first.
    const quint32 full = quint32(designTenthsAh) * 360000u; // 0.1 Ah in mA·s
    m_image[31] = quint16(full >> 16);
    m_image[32] = quint16(full & 0xFFFF);
}

QDateTime SimPack::clock() const
{
    return QDateTime::currentDateTime().addMSecs(m_clockOffsetMs);
}

void SimPack::setClock(const QDateTime &time)
{
    // Only the difference to the system time is kept, so the pack's clock runs on by itself after
    // it is set.
    m_clockOffsetMs = QDateTime::currentDateTime().msecsTo(time);
}

quint32 SimPack::packClock(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // From the top: 6 bits of year since 2000, 4 of month, 5 of day, 5 of hour, 6 of minute and 6
    // of second. 2024-06-01 12:30:15 gives 0x6182C78F. The year field reaches to 2063.
    return (quint32((d.year() - 2000) & 0x3F) << 26) | (quint32(d.month()) << 22) | (quint32(d.day()) << 17)
        | (quint32(t.hour()) << 12) | (quint32(t.minute()) << 6) | quint32(t.second());
}

QDateTime SimPack::unpackClock(quint32 word)
{
    const QDate d(2000 + int(word >> 26), int((word >> 22) & 0xF), int((word >> 17) & 0x1F));
    const QTime t(int((word >> 12) & 0x1F), int((word >> 6) & 0x3F), int(word & 0x3F));
    // The bit fields can hold values no date has, such as month 13 or second 60; these give an
    // invalid QDateTime, which the callers test for.
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

void SimPack::setRecordCount(int count)
{
    // Clearing sets m_recordCount to 0, so it has to come before the new count. With three records
    // they lie 30, 20 and 10 minutes back.
    clearRecords();
    m_recordCount = std::clamp(count, 0, MaxRecords);
    // Oldest first, ten minutes apart, the newest a little before now.
    const QDateTime now = clock();
    for (int k = 1; k <= m_recordCount; ++k)
        fillRecord(k, now.addSecs(-600LL * (m_recordCount - k + 1)));
}

void SimPack::clearRecords()
{
    // Records occupy the end of the image, so everything from the first one on is zeroed.
    std::fill(m_image.begin() + recordStart(1), m_image.end(), quint16(0));
    m_recordCount = 0;
}

void SimPack::fillRecord(int k, const QDateTime &time)
{
    // Repeated entries weight the choice: of nine, state 1 comes twice and state 2 three times.
    // State 1 gets a positive current, state 2 a negative one and the rest none.
    static constexpr quint16 states[] = { 0, 1, 1, 2, 2, 2, 4, 8, 32 };
    const int base = recordStart(k);
    const quint32 stamp = packClock(time);
    const auto s8pair = [](int a, int b) { return quint16((quint8(qint8(a)) << 8) | quint8(qint8(b))); };

    const quint16 state = states[m_rng.bounded(int(std::size(states)))];
    const double currentA = state == 1 ? uniform(5.0, 45.0) : state == 2 ? -uniform(5.0, 60.0) : 0.0;
    const int soc = 20 + m_rng.bounded(80);
    int totalMv = 0;
    for (int c = 0; c < 16; ++c) {
        quint16 mv = 0;
        // With 15 cells the sixteenth slot stays 0 and adds nothing to the total. At 50 % a cell
        // lies between 3280 and 3320 mV.
        if (c < m_cells)
            mv = quint16(3200 + 2 * soc + m_rng.bounded(-20, 21));
        totalMv += mv;
        m_image[base + 12 + c] = mv;
    }
    // In a record the low word of the time comes first, the reverse of the clock registers 45 and
    // 46.
    m_image[base + 0] = quint16(stamp & 0xFFFF);
    m_image[base + 1] = quint16(stamp >> 16);
    m_image[base + 2] = state;
    // About one record in ten gets a single bit set, among bits 0 to 13.
    m_image[base + 3] = m_rng.bounded(10) == 0 ? quint16(1u << m_rng.bounded(14)) : 0;
    m_image[base + 4] = 0;
    m_image[base + 5] = 0;
    m_image[base + 6] = quint16(totalMv / 10);
    // Hundredths of an ampere in two's complement: -12.34 A is stored as 64302.
    m_image[base + 7] = quint16(qint16(std::lround(currentA * 100)));
    m_image[base + 8] = quint16(soc);
    for (int i = 0; i < 3; ++i)
        m_image[base + 9 + i] = s8pair(20 + m_rng.bounded(15), 20 + m_rng.bounded(15));
}

void SimPack::advance(int msecs)
{
    if (m_frozen || msecs <= 0)
        return;
    const double dt = msecs / 1000.0;
    m_timeS += dt;

    // Charge and discharge take turns, five minutes each.
    const double phase = 2 * std::numbers::pi * (m_timeS / 600.0 + m_address * 0.13);
    // A full swing takes 600 s, and the address shifts its phase so that the packs do not move
    // together. The noise adds at most half an ampere.
    m_currentA = 40 * std::sin(phase) + uniform(-0.5, 0.5);
    // A written capacity of 0 counts as 0.1 Ah, which keeps the next line from dividing by zero.
    const double capacityAh = std::max(1, int(m_image[37])) / 10.0;
    m_soc = std::clamp(m_soc + m_currentA * dt / 3600.0 / capacityAh * 100.0, 0.0, 100.0);

    for (double &offset : m_cellOffsetMv)
        offset = std::clamp(offset + uniform(-0.6, 0.6), -25.0, 25.0);
    for (double &t : m_temps)
        t = std::clamp(t + uniform(-0.15, 0.15) + std::abs(m_currentA) * 0.0005, 20.0, 35.0);

    // Now and then an alarm comes up for a few seconds.
    if (m_alarmLeftS > 0) {
        // While an alarm is up no new one is drawn. Otherwise the chance is dt / 90 per step, 1 in
        // 180 at half a second, so one comes after about 90 s on average whatever the step length.
        m_alarmLeftS -= dt;
        if (m_alarmLeftS <= 0)
            m_image[26] = 0;
    } else if (m_rng.bounded(1.0) < dt / 90.0) {
        static constexpr int bits[] = { 1, 4, 6, 10 };
        m_image[26] = quint16(1u << bits[m_rng.bounded(int(std::size(bits)))]);
        m_alarmLeftS = 5 + m_rng.bounded(10.0);
    }
    recomputeLive();
}

void SimPack::recomputeLive()
{
    int state = 0;
    if (m_currentA >= 2)
        state = 1;
    else if (m_currentA <= -2)
        state = 2;
    // A cycle is counted when charging follows discharging. m_lastState skips the idle state, so
    // the pause while the current passes through zero does not hide the change.
    if (state == 1 && m_lastState == 2)
        ++m_cycles;
    if (state != 0)
        m_lastState = state;

    int totalMv = 0;
    int maxMv = 0;
    int minMv = 65535;
    QVector<int> cellMv(m_cells);
    for (int c = 0; c < m_cells; ++c) {
        // At 50 % and 40 A charging this is 3200 + 100 + 32 = 3332 mV before the cell's own
        // offset.
        const double mv = 3200 + 2 * m_soc + 0.8 * m_currentA + m_cellOffsetMv[c];
        cellMv[c] = int(std::lround(std::clamp(mv, 3000.0, 3500.0)));
        totalMv += cellMv[c];
        maxMv = std::max(maxMv, cellMv[c]);
        minMv = std::min(minMv, cellMv[c]);
    }
    for (int c = 0; c < 16; ++c)
        m_image[2 + c] = c < m_cells ? quint16(cellMv[c]) : 0;

    quint16 balancing = 0;
    // Balancing runs only while charging and once the spread reaches register 57. With 3350 mV
    // highest, 3315 lowest and a limit of 30, the cells from 3345 mV up get their bit.
    if (state == 1 && maxMv - minMv >= m_image[57]) {
        for (int c = 0; c < m_cells; ++c) {
            if (cellMv[c] >= maxMv - 5)
                balancing |= quint16(1u << c);
        }
    }

    const auto temp = [this](int i) { return int(std::lround(m_temps[i])); };
    const auto s8pair = [](int a, int b) { return quint16((quint8(qint8(a)) << 8) | quint8(qint8(b))); };
    const int capacityTenths = m_image[37];

    m_image[0] = quint16(totalMv / 10);
    m_image[1] = quint16(qint16(std::lround(m_currentA * 100)));
    m_image[18] = quint16(temp(0));
    m_image[19] = quint16(temp(1));
    // Adding 0.5 before the cut rounds to the nearest degree, which works because the temperatures
    // stay positive.
    m_image[20] = quint16(*std::max_element(std::begin(m_temps), std::end(m_temps)) + 0.5);
    // Percent times tenths of Ah, over 1000, gives whole Ah: 50 % of 1000 is 50.
    m_image[21] = quint16(std::lround(m_soc * capacityTenths / 1000.0));
    m_image[24] = quint16(std::lround(m_soc));
    // The state takes only the low byte; the high byte keeps what was written to it.
    m_image[25] = quint16((m_image[25] & 0xFF00) | state);
    m_image[29] = quint16(m_cycles >> 16);
    m_image[30] = quint16(m_cycles & 0xFFFF);
    setFullCapacity(m_image[37]);
    m_image[33] = s8pair(temp(2), temp(3));
    m_image[34] = s8pair(temp(4), temp(5));
    m_image[38] = balancing;
}

QByteArray SimPack::exceptionReply(quint8 function, quint8 code) const
{
    QByteArray reply;
    reply.append(char(m_address));
    reply.append(char(function | 0x80));
    reply.append(char(code));
    ModbusFrame::appendCrc(reply);
    return reply;
}

std::optional<QByteArray> SimPack::handle(const QByteArray &request)
{
    // A frame that is too short, meant for another address or has a wrong CRC gets no reply and is
    // not counted. A silent pack does count the request.
    if (request.size() < 4 || quint8(request.at(0)) != m_address || !ModbusFrame::crcMatches(request))
        return std::nullopt;
    ++m_requestsSeen;
    m_lastRequest = request;
    if (m_faults.silent)
        return std::nullopt;

    const quint8 function = quint8(request.at(1));
    QByteArray reply = m_faults.exceptionCode != 0 ? exceptionReply(function, quint8(m_faults.exceptionCode))
                                                   : answer(request);
    // The CRC is made anew, so that only the address is wrong. This must come before the CRC is
    // spoiled, or it would be mended again; the extra byte goes behind both.
    if (m_faults.answerAs != 0) {
        reply[0] = char(m_faults.answerAs);
        reply.chop(2);
        ModbusFrame::appendCrc(reply);
    }
    if (m_faults.badCrc)
        reply[reply.size() - 1] = char(reply.at(reply.size() - 1) ^ 0xFF);
    if (m_faults.extraByte)
        reply.append(char(0));
    return reply;
}

QByteArray SimPack::answer(const QByteArray &request)
{
    using namespace ModbusFrame;
    const quint8 function = quint8(request.at(1));
    // Modbus exception codes: 1 for an unknown function, 2 for registers outside the image, 3 for
    // a wrong count or length.
    if (function != ReadHolding && function != WriteMultiple)
        return exceptionReply(function, 0x01);
    if (request.size() < 8)
        return exceptionReply(function, 0x03);
    const int start = word(request, 2);
    const int count = word(request, 4);

    if (function == ReadHolding) {
        if (request.size() != 8 || count < 1 || count > MaxReadCount)
            return exceptionReply(function, 0x03);
        if (start + count > ImageSize)
            return exceptionReply(function, 0x02);
        QByteArray reply;
        reply.reserve(5 + 2 * count);
        reply.append(char(m_address));
        reply.append(char(function));
        reply.append(char(2 * count));
        for (int r = start; r < start + count; ++r) {
            const quint16 value = reg(r);
            reply.append(char(value >> 8));
            reply.append(char(value & 0xFF));
        }
        appendCrc(reply);
        return reply;
    }

    const int byteCount = request.size() > 6 ? quint8(request.at(6)) : -1;
    // All checks come before the first register is written, so a refused write changes nothing.
    // Two registers need byte count 4 and 13 bytes in all.
    if (count < 1 || count > MaxWriteCount || byteCount != 2 * count || request.size() != 9 + byteCount)
        return exceptionReply(function, 0x03);
    if (start + count > ImageSize)
        return exceptionReply(function, 0x02);

    // The two clock words are taken together so that a two-word write never passes through a wrong date.
    std::optional<quint16> clockHigh;
    std::optional<quint16> clockLow;
    for (int i = 0; i < count; ++i) {
        const int r = start + i;
        const quint16 value = word(request, 7 + 2 * i);
        if (r == RegClockHigh)
            clockHigh = value;
        else if (r == RegClockLow)
            clockLow = value;
        else
            writeRegister(r, value);
    }
    if (clockHigh || clockLow) {
        const quint32 now = packClock(clock());
        const quint32 joined = (quint32(clockHigh.value_or(quint16(now >> 16))) << 16)
            | clockLow.value_or(quint16(now & 0xFFFF));
        if (const QDateTime time = unpackClock(joined); time.isValid())
            setClock(time);
    }

    // A write is confirmed by its first six bytes, address, function, start and count, with a new
    // CRC.
    QByteArray reply = request.left(6);
    appendCrc(reply);
    return reply;
}
