/*
 * Shows a coloured communication log in a read-only text view and saves it as RTF. LogLine and
 * appendPlain both hand their text to queue, which stores it with the colour in effect, and a
 * single-shot timer then lets flush move the waiting lines into the document in one edit. Saving
 * reads the lines back from the document, so the file holds what the view still keeps and not all
 * that was ever logged. The colour, the follow flag and the empty flag are shared by these steps,
 * and clearing resets them together.
 */
#include "link/CommLogPage.h"

#include "app/AtomicFile.h"
#include "link/RtfWriter.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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
    // The document drops its oldest blocks beyond this limit, so the log, and with it the saved
    // file, keeps the newest lines.
    m_view->setMaximumBlockCount(MaxLines);
    QFont font;
    font.setFamilies({ QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                       QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei") });
    font.setPixelSize(12);
    m_view->setFont(font);
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    m_view->setPalette(palette);
    // Lines logged before any colour is chosen, or after a clear, use the palette's text colour.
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
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(m_view, 1);
    layout->addWidget(bottom);

    connect(m_save, &QPushButton::clicked, this, &CommLogPage::BtnMemoSaveClick);
    connect(m_clear, &QPushButton::clicked, this, &CommLogPage::BtnMemoClearClick);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &CommLogPage::flush);
}

QString CommLogPage::filePath() const
{
    return QDir(m_programDir).filePath(FileName);
}

void CommLogPage::LogLine(const QString &text, LogColor color)
{
    // The colour is sticky: after a Red line, a line with None is red too, and so is plain text,
    // until another colour or a clear.
    if (const auto rgb = logRgb(color))
        m_color = *rgb;
    // Only this path asks the view to scroll to the end; appendPlain leaves the position where the
    // user put it.
    m_follow = true;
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
        m_flushTimer.start();
    // The colour is stored with the text now, so a later change of m_color does not recolour lines
    // still waiting.
    m_pending.append({ text, m_color });
    // A burst does not wait for the timer, which keeps the queue from growing past what the view
    // can hold.
    if (m_pending.size() >= MaxLines)
        flush();
}

void CommLogPage::flush()
{
    m_flushTimer.stop();
    if (!m_pending.isEmpty()) {
        // Editing through a separate cursor leaves the view's own cursor alone.
        QTextCursor cursor(m_view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        QTextCharFormat format;
        for (const LogEntry &line : std::as_const(m_pending)) {
            // A fresh format has no foreground set and reports black, so without the isEmpty test
            // a first black line would be taken as already coloured.
            if (format.isEmpty() || toRgb(format.foreground().color()) != line.color)
                format.setForeground(toColor(line.color));
            // The block's own format carries the colour of an empty line.
            if (m_empty)
                cursor.setBlockCharFormat(format);
            else
                cursor.insertBlock(cursor.blockFormat(), format);
            cursor.insertText(line.text, format);
            m_empty = false;
        }
        cursor.endEditBlock();
        m_pending.clear();
    }
    if (m_follow) {
        m_follow = false;
        m_view->moveCursor(QTextCursor::End);
        m_view->ensureCursorVisible();
    }
}

QList<LogEntry> CommLogPage::entries()
{
    // Lines still queued must be in the document before it is read, or a save would miss the
    // latest ones.
    flush();
    QList<LogEntry> lines;
    // An empty document still has one block, which would otherwise be returned as a blank line.
    if (m_empty)
        return lines;
    const QTextDocument *document = m_view->document();
    lines.reserve(document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // flush gives each line one colour, so the first fragment speaks for the whole block; an
        // empty line has no fragment and falls back on the block's format.
        const auto fragment = block.begin();
        const QTextCharFormat format
            = fragment.atEnd() ? block.charFormat() : fragment.fragment().charFormat();
        lines.append({ block.text(), toRgb(format.foreground().color()) });
    }
    return lines;
}

void CommLogPage::BtnMemoSaveClick()
{
    const QString path = filePath();
    QString error;
    if (!AtomicFile::write(path, RtfWriter::toRtf(entries()), &error)) {
        emit errorRequested(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    emit infoRequested(SavedText);
}

void CommLogPage::BtnMemoClearClick()
{
    // The queue goes too, or lines logged before the clear would turn up after it.
    m_flushTimer.stop();
    m_pending.clear();
    m_follow = false;
    m_view->clear();
    m_color = m_defaultColor;
    // The cleared document keeps one blank block; this makes the next flush fill that block
    // instead of adding one below it.
    m_empty = true;
}

void CommLogPage::pageShown()
{
    // Queued lines go in first, so that the end moved to below is the real end.
    flush();
    m_view->moveCursor(QTextCursor::End);
    m_view->ensureCursorVisible();
    m_view->setFocus();
}
