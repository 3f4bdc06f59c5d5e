#include "SimPort.h"

#include "SimListener.h"
#include "link/ModbusFrame.h"
#include "link/PortAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSim, "cellvane.sim")

SimPort::SimPort(const QList<int> &addresses, const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    for (int address : addresses)
        addPack(address);

    m_clock.start();
    m_gapTimer.setSingleShot(true);
    connect(&m_gapTimer, &QTimer::timeout, this, [this] { parse(true); });
    // Neither a request nor a reply may ever beat the wire or the fault's delay.
    m_requestTimer.setSingleShot(true);
    m_requestTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_requestTimer, &QTimer::timeout, this, [this] { parse(false); });
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimPort::sendNext);

    if (!m_options.listen.isEmpty()) {
        openListener();
        return;
    }
    if (!(m_options.device.isEmpty() ? openPty() : openDevice()))
        return;
    watchLine();
    if (!m_options.linkPath.isEmpty())
        makeLink();
}

SimPort::~SimPort()
{
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).isSymLink())
        QFile::remove(m_linkPath);
    closeLine();
}

bool SimPort::openListener()
{
    // Port 0 asks for any free port, which no program could be told to open.
    const bool anyPort = m_options.listen.endsWith(QStringLiteral(":0"));
    std::optional<PortAddress> address
        = PortAddress::parse(anyPort ? m_options.listen.chopped(1) + u'1' : m_options.listen);
    if (address && anyPort)
        address->port = 0;
    if (!address || !address->isNetwork()) {
        m_error = QStringLiteral("%1: expected tcp://HOST:PORT or mbtcp://HOST:PORT").arg(m_options.listen);
        return false;
    }
    auto *listener
        = new SimListener(address->kind == PortAddress::Kind::ModbusTcp ? SimListener::Framing::Mbap
                                                                        : SimListener::Framing::Rtu,
                          this);
    if (!listener->listen(address->host, address->port)) {
        m_error = listener->errorString();
        delete listener;
        return false;
    }
    m_listener = listener;
    m_slavePath = listener->url();
    connect(listener, &SimListener::received, this, [this](const QByteArray &bytes, int transactionId) {
        ++m_wakeups;
        takeIn(bytes, m_clock.nsecsElapsed(), transactionId);
        parse(false);
        if (m_in.isEmpty())
            m_gapTimer.stop();
        else
            startAt(m_gapTimer, m_lineFreeNs, FrameGapMs);
    });
    return true;
}

void SimPort::makeLink()
{
    const QString link = m_options.linkPath;
    const QFileInfo info(link);
    if (info.isSymLink()) {
        QFile::remove(link);
    } else if (info.exists()) {
        m_error = QStringLiteral("%1 exists and is not a link").arg(link);
        return;
    }
    QDir().mkpath(info.absolutePath());
    if (!QFile::link(m_slavePath, link)) {
        m_error = QStringLiteral("cannot link %1 to %2").arg(link, m_slavePath);
        return;
    }
    m_linkPath = link;
}

QList<int> SimPort::addresses() const
{
    QList<int> list;
    for (const auto &entry : m_packs)
        list.append(entry.first);
    return list;
}

SimPack *SimPort::pack(int address)
{
    const auto it = m_packs.find(address);
    return it == m_packs.end() ? nullptr : it->second.get();
}

SimPack &SimPort::addPack(int address)
{
    auto &slot = m_packs[address];
    slot = std::make_unique<SimPack>(address, m_options.cells, m_options.records);
    return *slot;
}

void SimPort::removePack(int address)
{
    m_packs.erase(address);
}

void SimPort::takeIn(const QByteArray &bytes, qint64 now, int transactionId)
{
    // A pseudo-terminal or a socket hands the bytes over at once; on a line they come one after the other
    // from the moment the first could have been sent.
    const qint64 start = std::max(now, m_lineFreeNs);
    for (qsizetype i = 1; i <= bytes.size(); ++i)
        m_inArrivedNs.push_back(start + wireNs(i));
    m_lineFreeNs = m_inArrivedNs.back();
    m_in.append(bytes);
    if (transactionId >= 0)
        m_transactions.push_back(transactionId);
    emit bytesReceived(bytes);
}

void SimPort::parse(bool dropIncomplete)
{
    // Requests are taken whole by their CRC, whatever their address, so that frames for other
    // slaves on a shared line are skipped as units; anything else is dropped byte by byte.
    while (!m_in.isEmpty()) {
        const quint8 address = quint8(m_in.at(0));
        qsizetype length = 8;
        bool complete = m_in.size() >= 2;
        if (complete && quint8(m_in.at(1)) == ModbusFrame::WriteMultiple) {
            complete = m_in.size() >= 7;
            if (complete)
                length = 9 + quint8(m_in.at(6));
        }
        if (address == 0 || address > 247) {
            dropIn(1);
            continue;
        }
        if (!complete || m_in.size() < length) {
            if (!dropIncomplete)
                return;
            dropIn(1);
            continue;
        }
        const QByteArray frame = m_in.left(length);
        if (!ModbusFrame::crcMatches(frame)) {
            dropIn(1);
            continue;
        }
        const qint64 arrived = m_inArrivedNs[size_t(length - 1)];
        if (arrived > m_clock.nsecsElapsed()) {
            startAt(m_requestTimer, arrived);
            return;
        }
        dropIn(length);
        dispatch(frame, arrived);
    }
}

void SimPort::dropIn(qsizetype count)
{
    m_in.remove(0, count);
    m_inArrivedNs.erase(m_inArrivedNs.begin(), m_inArrivedNs.begin() + count);
}

void SimPort::dispatch(const QByteArray &request, qint64 arrivedNs)
{
    // Requests of a Modbus TCP client come whole and valid, so each one taken here is the next in line.
    int transactionId = -1;
    if (!m_transactions.empty()) {
        transactionId = m_transactions.front();
        m_transactions.pop_front();
    }
    const int address = quint8(request.at(0));
    SimPack *target = pack(address);
    if (!target)
        return; // another slave's request: a bus stays quiet
    if (const auto reply = target->handle(request))
        queueReply(*reply, target->faults(), arrivedNs, transactionId);
    emit requestReceived(address, request);
}

void SimPort::queueReply(const QByteArray &rtuReply, const SimFaults &faults, qint64 fromNs,
                         int transactionId)
{
    const QByteArray reply = m_listener ? m_listener->frameReply(rtuReply, transactionId) : rtuReply;
    if (reply.isEmpty())
        return;
    // Timed from the moment the request was complete on the line, so a late timer tick does not add up;
    // a reply still queued goes out first.
    qint64 due = m_out.empty() ? fromNs : std::max(fromNs, m_out.back().dueNs);
    if (m_listener)
        due += qint64(m_listener->delayMs()) * 1000000;
    const int pieces = faults.pieces > 1 ? int(std::min<qsizetype>(faults.pieces, reply.size())) : 1;
    qsizetype from = 0;
    for (int i = 0; i < pieces; ++i) {
        const qsizetype to = reply.size() * (i + 1) / pieces;
        const QByteArray part = reply.mid(from, to - from);
        from = to;
        const int pauseMs = i == 0 ? faults.lateMs : faults.pieceGapMs;
        // The line behind a gateway carries the RTU frame, not the network's framing of it.
        due += qint64(pauseMs) * 1000000 + wireNs(part.size() * rtuReply.size() / reply.size());
        m_out.push_back({ part, due, i == pieces - 1 });
    }
    if (!m_sendTimer.isActive())
        sendNext();
}

void SimPort::sendNext()
{
    // Writes what is due now and times the rest; the timer runs whenever the queue is not empty.
    while (!m_out.empty()) {
        const Chunk &head = m_out.front();
        if (head.dueNs > m_clock.nsecsElapsed()) {
            startAt(m_sendTimer, head.dueNs);
            return;
        }
        writeOut(head.bytes, head.last);
        m_out.pop_front();
    }
}

void SimPort::startAt(QTimer &timer, qint64 dueNs, int extraMs)
{
    const qint64 leftNs = dueNs - m_clock.nsecsElapsed();
    const qint64 leftMs = leftNs > 0 ? (leftNs + 999999) / 1000000 : 0;
    timer.start(int(leftMs) + extraMs);
}

void SimPort::writeOut(const QByteArray &bytes, bool last)
{
    if (m_listener)
        m_listener->send(bytes, last);
    else
        writeToLine(bytes);
    if (last)
        emit replyWritten();
}

qint64 SimPort::wireNs(qsizetype bytes) const
{
    if (m_options.baud <= 0 || !m_options.device.isEmpty())
        return 0;
    // Ten bits a byte (8N1), rounded up: never quicker than the line.
    const qint64 bits = qint64(bytes) * 10 * 1000000000;
    return (bits + m_options.baud - 1) / m_options.baud;
}
