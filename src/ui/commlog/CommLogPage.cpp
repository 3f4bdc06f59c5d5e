#include "ui/commlog/CommLogPage.h"

#include "base/AtomicFile.h"
#include "link/RtfWriter.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QVBoxLayout>

namespace {

QColor toColor(LogRgb rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

LogRgb toRgb(const QColor &color)
{
    return { quint8(color.red()), quint8(color.green()), quint8(color.blue()) };
}

// The colour of a line: its first fragment's, or for an empty line the block's own.
LogRgb lineColor(const QTextBlock &block)
{
    const auto fragment = block.begin();
    return toRgb(
        (fragment.atEnd() ? block.charFormat() : fragment.fragment().charFormat()).foreground().color());
}

QString timePrefix(int msecsOfDay)
{
    return QTime::fromMSecsSinceStartOfDay(msecsOfDay).toString(QStringLiteral("hh:mm:ss.zzz "));
}

} // namespace

CommLogPage::CommLogPage(const QString &programDir, QWidget *parent)
    : QWidget(parent)
    , m_programDir(programDir)
{
    setObjectName(QStringLiteral("cxTabSheet5"));

    auto *top = new QFrame(this);
    top->setFixedHeight(8);

    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("ComDataMemo"));
    m_view->setReadOnly(true);
    m_view->setUndoRedoEnabled(false);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // No block limit of the view: insert() keeps ViewLines with one removal per batch, not one per line.
    QFont font;
    font.setFamilies({ QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                       QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei") });
    font.setPixelSize(12);
    m_view->setFont(font);
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    m_view->setPalette(palette);
    m_defaultColor = toRgb(palette.color(QPalette::Text));
    m_color = m_defaultColor;

    auto *bottom = new QFrame(this);
    m_save = new QPushButton(QStringLiteral("Save"), bottom);
    m_save->setObjectName(QStringLiteral("BtnMemoSave"));
    m_clear = new QPushButton(QStringLiteral("Clear"), bottom);
    m_clear->setObjectName(QStringLiteral("BtnMemoClear"));
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addWidget(m_save);
    buttons->addWidget(m_clear);
    m_times = new QCheckBox(QStringLiteral("显示时间"), bottom);
    m_times->setObjectName(QStringLiteral("CBLogTime"));
    buttons->addWidget(m_times);
    buttons->addStretch();
    m_pause = new QPushButton(QStringLiteral("暂停滚动"), bottom);
    m_pause->setObjectName(QStringLiteral("BtnLogPause"));
    m_pause->setCheckable(true);
    buttons->addWidget(m_pause);
    m_filter = new QLineEdit(bottom);
    m_filter->setObjectName(QStringLiteral("EditLogFilter"));
    m_filter->setPlaceholderText(QStringLiteral("过滤 Filter: Pack 3, COM3 ..."));
    m_filter->setClearButtonEnabled(true);
    buttons->addWidget(m_filter);
    m_errorsOnly = new QCheckBox(QStringLiteral("只看错误"), bottom);
    m_errorsOnly->setObjectName(QStringLiteral("CBLogErrors"));
    buttons->addWidget(m_errorsOnly);
    m_find = new QLineEdit(bottom);
    m_find->setObjectName(QStringLiteral("EditLogFind"));
    m_find->setPlaceholderText(QStringLiteral("查找 Find (Ctrl+F)"));
    m_find->setClearButtonEnabled(true);
    buttons->addWidget(m_find);
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    findShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        m_find->setFocus(Qt::ShortcutFocusReason);
        m_find->selectAll();
    });
    auto *findNextShortcut = new QShortcut(QKeySequence::FindNext, this);
    findNextShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findNextShortcut, &QShortcut::activated, this, &CommLogPage::findNext);
    connect(m_find, &QLineEdit::returnPressed, this, &CommLogPage::findNext);
    connect(m_pause, &QPushButton::toggled, this, &CommLogPage::setPaused);
    connect(m_filter, &QLineEdit::textChanged, this, &CommLogPage::applyFilter);
    connect(m_errorsOnly, &QCheckBox::toggled, this, &CommLogPage::applyFilter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(m_view, 1);
    layout->addWidget(bottom);

    connect(m_save, &QPushButton::clicked, this, &CommLogPage::BtnMemoSaveClick);
    connect(m_clear, &QPushButton::clicked, this, &CommLogPage::BtnMemoClearClick);
    connect(m_times, &QCheckBox::toggled, this, &CommLogPage::showTimes);

    m_utcOffsetMs = QDateTime::currentDateTime().offsetFromUtc() * qint64(1000);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &CommLogPage::flush);
}

QString CommLogPage::filePath() const
{
    return QDir(m_programDir).filePath(FileName);
}

void CommLogPage::LogLine(const QString &text, LogColor color)
{
    if (const auto rgb = logRgb(color))
        m_color = *rgb;
    queue(text);
}

void CommLogPage::appendPlain(const QString &text)
{
    queue(text);
}

void CommLogPage::queue(const QString &text)
{
    // Lines reach the view in batches: a visible view re-measures, scrolls and repaints once per edit,
    // which costs far more than the line itself.
    if (!m_flushTimer.isActive())
        m_flushTimer.start(m_view->isVisible() ? FlushDelayMs : HiddenFlushDelayMs);
    // The local time of day from the system clock and an offset taken once per batch: asking for the
    // local time at every line costs more than the line.
    constexpr qint64 MsecsPerDay = 86400000;
    const qint64 local = QDateTime::currentMSecsSinceEpoch() + m_utcOffsetMs;
    m_pending.append({ { text, m_color }, int((local % MsecsPerDay + MsecsPerDay) % MsecsPerDay) });
    if (m_pending.size() >= ViewLines)
        flush();
}

void CommLogPage::showEnd()
{
    m_view->moveCursor(QTextCursor::End);
    m_view->ensureCursorVisible();
    // The caret's line in view can leave the bar short of its end when the last line wraps; at its end,
    // the next lines are followed.
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool CommLogPage::atEnd() const
{
    const QScrollBar *bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void CommLogPage::flush()
{
    m_flushTimer.stop();
    m_utcOffsetMs = QDateTime::currentDateTime().offsetFromUtc() * qint64(1000);
    if (m_pending.isEmpty())
        return;
    // The view follows new lines only while it shows the end. Scrolled back, it stays on the lines it
    // shows, also when the oldest lines give way above them.
    const bool follow = !m_paused && atEnd();
    QTextCursor top = m_view->cursorForPosition(QPoint(0, 0));
    const int topBlock = top.blockNumber();
    insert(std::exchange(m_pending, {}));
    if (follow) {
        showEnd();
    } else if (top.blockNumber() != topBlock) {
        m_view->verticalScrollBar()->setValue(top.block().firstLineNumber());
    }
}

void CommLogPage::insert(QList<Pending> lines)
{
    QTextDocument *document = m_view->document();
    // What the view cannot hold goes to disk as it would have shown.
    const auto shownText = [this](const Pending &p) {
        return m_timesShown ? timePrefix(p.msecsOfDay) + p.line.text : p.line.text;
    };
    QList<LogEntry> leaving;
    if (lines.size() > ViewLines) {
        for (qsizetype i = 0; i < lines.size() - ViewLines; ++i)
            leaving.append({ shownText(lines.at(i)), lines.at(i).line.color });
        lines.remove(0, lines.size() - ViewLines);
    }
    // The oldest lines leave in one removal of their own: in one edit with the new lines at the end,
    // the change would span the whole document, and the view would look at every line again.
    const int excess = (m_empty ? 0 : document->blockCount()) + int(lines.size()) - ViewLines;
    if (excess > 0) {
        QList<LogEntry> oldest;
        oldest.reserve(excess);
        for (QTextBlock block = document->begin(); block.isValid() && oldest.size() < excess;
             block = block.next())
            oldest.append({ block.text(), lineColor(block) });
        m_spill.append(oldest);
        // Cursors move inside edit blocks: a cursor moved outside one lays out the line it lands on, and
        // when that line's number is the one the view last took for its widest line, the view measures
        // every line again, which gives each of them a layout of its own (some 300 bytes a line, until
        // the line leaves).
        QTextCursor cut(document);
        cut.beginEditBlock();
        if (excess >= document->blockCount()) {
            cut.select(QTextCursor::Document);
            m_empty = true;
        } else {
            cut.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        }
        cut.removeSelectedText();
        cut.endEditBlock();
    }
    m_spill.append(leaving);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    const bool filtering = m_errorsOnly->isChecked() || !m_filter->text().trimmed().isEmpty();
    QTextCharFormat format;
    for (const Pending &p : std::as_const(lines)) {
        if (format.isEmpty() || toRgb(format.foreground().color()) != p.line.color)
            format.setForeground(toColor(p.line.color));
        // The block's own format carries the colour of an empty line.
        if (m_empty)
            cursor.setBlockCharFormat(format);
        else
            cursor.insertBlock(cursor.blockFormat(), format);
        cursor.insertText(shownText(p), format);
        cursor.block().setUserState(p.msecsOfDay);
        if (filtering && !passesFilter(cursor.block()))
            cursor.block().setVisible(false);
        m_empty = false;
    }
    cursor.endEditBlock();
}

void CommLogPage::setPaused(bool paused)
{
    m_paused = paused;
    m_pause->setChecked(paused);
    if (!paused) {
        flush();
        showEnd();
    }
}

bool CommLogPage::passesFilter(const QTextBlock &block) const
{
    if (m_errorsOnly->isChecked() && lineColor(block) != *logRgb(LogColor::Red))
        return false;
    const QString text = m_filter->text().trimmed();
    return text.isEmpty() || block.text().contains(text, Qt::CaseInsensitive);
}

void CommLogPage::applyFilter()
{
    flush();
    QTextDocument *document = m_view->document();
    if (!m_empty) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            block.setVisible(passesFilter(block));
    }
    // The view lays the lines out again with the hidden ones left out.
    document->markContentsDirty(0, document->characterCount());
    m_view->viewport()->update();
    if (!m_paused)
        showEnd();
}

bool CommLogPage::findNext()
{
    flush();
    const QString text = m_find->text();
    if (text.isEmpty())
        return false;
    if (m_view->find(text))
        return true;
    // From the top again.
    m_view->moveCursor(QTextCursor::Start);
    return m_view->find(text);
}

void CommLogPage::showTimes(bool shown)
{
    flush();
    if (shown == m_timesShown)
        return;
    // Every line is written again with or without its time; the view keeps its place.
    QList<Pending> lines;
    if (!m_empty) {
        const QTextDocument *document = m_view->document();
        lines.reserve(document->blockCount());
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            lines.append({ { block.text().mid(m_timesShown ? TimePrefixLength : 0), lineColor(block) },
                           block.userState() });
    }
    const bool follow = atEnd();
    const int value = m_view->verticalScrollBar()->value();
    m_view->clear();
    m_empty = true;
    m_timesShown = shown;
    insert(std::move(lines));
    if (follow) {
        showEnd();
    } else {
        m_view->verticalScrollBar()->setValue(value);
    }
}

QList<LogEntry> CommLogPage::entries()
{
    flush();
    QList<LogEntry> lines;
    if (m_empty)
        return lines;
    const QTextDocument *document = m_view->document();
    lines.reserve(document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.append({ block.text(), lineColor(block) });
    return lines;
}

qint64 CommLogPage::keptLines()
{
    flush();
    return m_spill.lineCount() + (m_empty ? 0 : m_view->document()->blockCount());
}

void CommLogPage::BtnMemoSaveClick()
{
    const QString path = filePath();
    const QList<LogEntry> shown = entries();
    const LogRgb red = *logRgb(LogColor::Red);
    const auto note = [&red](const QString &text, qint64 lines, const QString &reason) {
        return LogEntry { text.arg(lines).arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
                          red };
    };
    QList<LogEntry> head;
    if (m_spill.dropped() > 0)
        head.append(note(QStringLiteral("(%1 older lines of this log are not kept%2)"), m_spill.dropped(),
                         m_spill.lastError()));
    QList<LogRgb> palette = m_spill.colours();
    // With lines on disk, red is there for a line telling of older lines that could not be read back.
    RtfWriter::addColours(palette, head);
    if (m_spill.lineCount() > 0 && !palette.contains(red))
        palette.append(red);
    RtfWriter::addColours(palette, shown);
    // Written as it is read: the lines on disk are never all in memory at once.
    AtomicFile file(path);
    bool ok = file.open() && file.write(RtfWriter::logStart(palette));
    for (const LogEntry &line : std::as_const(head))
        ok = ok && file.write(RtfWriter::logLine(line, palette));
    qint64 read = 0;
    QString readError;
    if (ok
        && !m_spill.read(
            [&](const LogEntry &line) {
                ++read;
                ok = ok && file.write(RtfWriter::logLine(line, palette));
            },
            &readError))
        ok = ok
            && file.write(RtfWriter::logLine(
                note(QStringLiteral("(%1 older lines of this log could not be read back%2)"),
                     m_spill.lineCount() - read, readError),
                palette));
    for (const LogEntry &line : shown)
        ok = ok && file.write(RtfWriter::logLine(line, palette));
    ok = ok && file.write(RtfWriter::logEnd()) && file.commit();
    if (!ok) {
        const QString error = file.errorString();
        file.cancel();
        emit errorRequested(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    emit infoRequested(SavedText);
}

void CommLogPage::BtnMemoClearClick()
{
    m_flushTimer.stop();
    m_pending.clear();
    m_spill.clear();
    m_view->clear();
    m_color = m_defaultColor;
    m_empty = true;
}

void CommLogPage::pageShown()
{
    flush();
    showEnd();
    m_view->setFocus();
}
