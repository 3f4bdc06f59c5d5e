/*
 * Writes a table to a text, CSV, HTML, RTF or xlsx file, row by row. writeStream() picks a Writer
 * for the format, calls begin() once, passes it each row the stream delivers and finishes with
 * end(); a failure or a cancel on the way leads to discard(). The writers work on a file apart
 * from the target, which is replaced only in end(). write() puts a source that hands out blocks of
 * rows behind the same path, and passTexts() turns its strings into the UTF-8 views the writers
 * take.
 */
#include "storage/TableExporter.h"

#include "base/AtomicFile.h"
#include "link/RtfWriter.h"

#include <QFile>
#include <algorithm>
#include <span>
#include <utility>
#include <xlsxwriter.h>

namespace {

using Format = TableExporter::Format;
using Result = TableExporter::Result;

// One file format: a header, rows, an end.
class Writer
{
public:
    // Writers are destroyed through a pointer to this base, and XlsxWriter has a workbook to
    // release then.
    virtual ~Writer() = default;
    // Called once and before any row. When this, row() or end() returns false, error() has the
    // reason and discard() is due.
    virtual bool begin(const QStringList &headers) = 0;
    // A row as UTF-8 texts, as a database gives them.
    virtual bool row(std::span<const QByteArrayView> fields) = 0;
    // True means that the finished file has taken the target's place.
    virtual bool end() = 0;
    virtual QString error() const = 0;
    // Drops the unfinished file. It also follows a begin() that failed, so it has to cope with a
    // writer that is only half set up.
    virtual void discard() = 0;
};

// The texts of a row, for the formats that lay them out.
QStringList texts(std::span<const QByteArrayView> fields)
{
    QStringList texts;
    texts.reserve(qsizetype(fields.size()));
    for (QByteArrayView field : fields)
        texts.append(QString::fromUtf8(field));
    return texts;
}

// The text formats: streamed to a file that replaces the target only when complete.
class TextWriter : public Writer
{
public:
    TextWriter(Format format, const QString &path)
        : m_format(format)
        , m_file(path)
    {
    }

    bool begin(const QStringList &headers) override
    {
        if (!m_file.open())
            return false;
        QByteArray head;
        switch (m_format) {
        case Format::Txt:
        case Format::Csv:
            // The byte order mark makes spreadsheets and editors read the Chinese texts as UTF-8.
            head = "\xEF\xBB\xBF";
            break;
        case Format::Htm:
            head = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Historical "
                   "record</title>\n"
                   "</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n";
            break;
        // writerFor() gives these two formats writers of their own; the cases only complete the
        // switch.
        case Format::Rtf:
        case Format::Xlsx:
            break;
        }
        if (!put(head))
            return false;
        // The header takes the same way as the rows, as UTF-8 views through line(), with only the
        // flag telling them apart.
        const bool written = TableExporter::passTexts(
            [this](std::span<const QByteArrayView> fields) { return line(fields, true); }, headers);
        // Written out at once, so that a file that cannot be written shows before the first row is
        // fetched.
        return written && flush();
    }

    bool row(std::span<const QByteArrayView> fields) override { return line(fields, false); }

    bool end() override
    {
        // Up to 64 KB of rows may still wait in the buffer; they have to be in the file before the
        // closing tags and the commit.
        if (!flush())
            return false;
        if (m_format == Format::Htm && !put("</table>\n</body>\n</html>\n"))
            return false;
        return m_file.commit();
    }

    QString error() const override { return m_file.errorString(); }
    void discard() override { m_file.cancel(); }

private:
    static constexpr qsizetype BufferBytes = 1 << 16;

    // The buffer goes first, or these bytes would overtake the rows waiting in it.
    bool put(const QByteArray &bytes) { return flush() && m_file.write(bytes); }
    bool flush()
    {
        if (m_buffer.isEmpty())
            return true;
        const bool written = m_file.write(m_buffer);
        // Emptied even when the write failed: the caller then discards the whole file, so the rows
        // are not needed for another try.
        m_buffer.clear();
        return written;
    }

    // One line straight from the bytes: no text conversion per field, one write per many lines.
    bool line(std::span<const QByteArrayView> fields, bool header)
    {
        // exchange() hands back the old value and leaves false, so a separator precedes every
        // field but the first.
        bool first = true;
        switch (m_format) {
        case Format::Txt:
            for (QByteArrayView field : fields) {
                if (!std::exchange(first, false))
                    m_buffer += '\t';
                // Only the bytes of this field are changed, from where it starts; the tabs between
                // fields stay. A tab or line break inside a field would shift the columns or split
                // the row, so each becomes a space.
                const qsizetype at = m_buffer.size();
                m_buffer += field;
                for (qsizetype i = at; i < m_buffer.size(); ++i) {
                    char &c = m_buffer[i];
                    if (c == '\t' || c == '\r' || c == '\n')
                        c = ' ';
                }
            }
            m_buffer += "\r\n";
            break;
        case Format::Csv:
            for (QByteArrayView field : fields) {
                if (!std::exchange(first, false))
                    m_buffer += ',';
                // Only a field that holds a separator, a quote or a line break is quoted, with its
                // quotes doubled: 5" pipe becomes "5"" pipe". Testing bytes is enough, as no byte
                // of a multi-byte UTF-8 character equals one of these.
                const bool quoted = std::any_of(field.begin(), field.end(), [](char c) {
                    return c == ',' || c == '"' || c == '\n' || c == '\r';
                });
                if (!quoted) {
                    m_buffer += field;
                    continue;
                }
                m_buffer += '"';
                for (char c : field) {
                    if (c == '"')
                        m_buffer += '"';
                    m_buffer += c;
                }
                m_buffer += '"';
            }
            m_buffer += "\r\n";
            break;
        case Format::Htm:
            m_buffer += "<tr>";
            for (QByteArrayView field : fields) {
                m_buffer += header ? "<th>" : "<td>";
                // As QString::toHtmlEscaped does: the four characters are ASCII, so bytes will do.
                for (char c : field) {
                    switch (c) {
                    case '<':
                        m_buffer += "&lt;";
                        break;
                    case '>':
                        m_buffer += "&gt;";
                        break;
                    case '&':
                        m_buffer += "&amp;";
                        break;
                    case '"':
                        m_buffer += "&quot;";
                        break;
                    default:
                        m_buffer += c;
                    }
                }
                m_buffer += header ? "</th>" : "</td>";
            }
            m_buffer += "</tr>\n";
            break;
        case Format::Rtf:
        case Format::Xlsx:
            break;
        }
        // Checked after a whole line, so the buffer may pass the limit by part of a line. False
        // comes only from a failed write.
        return m_buffer.size() < BufferBytes || flush();
    }

    Format m_format;
    AtomicFile m_file;
    QByteArray m_buffer; // rows not yet written
};

// The RTF table. Its column widths come from the header and the first rows, which wait until there are
// enough of them; the rows after them are streamed.
class RtfTableWriter : public Writer
{
public:
    explicit RtfTableWriter(const QString &path)
        : m_file(path)
    {
    }

    bool begin(const QStringList &headers) override
    {
        // Nothing is written yet: the table's start needs the column widths, and those need rows.
        m_headers = headers;
        return m_file.open();
    }

    bool row(std::span<const QByteArrayView> fields) override
    {
        if (m_started)
            return m_file.write(RtfWriter::tableRow(texts(fields), m_widths, false));
        // Copied into strings, because the views are good only during this call. The row that
        // makes the sample BlockRows long triggers start(), which writes it along with the others.
        m_sample.push_back(texts(fields));
        return qsizetype(m_sample.size()) < TableExporter::BlockRows || start();
    }

    bool end() override
    {
        // A table shorter than BlockRows, or one with no rows, has not been started yet, so its
        // header and waiting rows go out here.
        return (m_started || start()) && m_file.write(RtfWriter::tableEnd()) && m_file.commit();
    }

    QString error() const override { return m_file.errorString(); }
    void discard() override { m_file.cancel(); }

private:
    bool start()
    {
        m_started = true;
        // Fixed from here on: a longer text in a later row no longer widens its column.
        m_widths = RtfWriter::columnWidths(m_headers, m_sample);
        QByteArray head = RtfWriter::tableStart(m_widths) + RtfWriter::tableRow(m_headers, m_widths, true);
        for (const QStringList &texts : m_sample)
            head += RtfWriter::tableRow(texts, m_widths, false);
        m_sample.clear();
        return m_file.write(head);
    }

    AtomicFile m_file;
    QStringList m_headers;
    // The rows that wait for the widths; empty once start() has run.
    std::vector<QStringList> m_sample;
    QList<int> m_widths;
    bool m_started = false;
};

// The workbook, written in constant memory: rows go out in order and are not kept. The library
// writes to a file name, so it gets a new file beside the target, which replaces the target only
// when the workbook is complete.
class XlsxWriter : public Writer
{
public:
    explicit XlsxWriter(const QString &path)
        : m_path(path)
    {
    }

    // Releases what an abandoned export still holds. After a successful end() there is neither a
    // book nor a staged file, so it does nothing.
    ~XlsxWriter() override { discard(); }

    bool begin(const QStringList &headers) override
    {
        const std::optional<QString> staged = AtomicFile::createBeside(m_path, &m_error);
        if (!staged)
            return false;
        m_staged = *staged;
        lxw_workbook_options options {};
        // In this mode the library keeps only the current row, so cells must be written in row
        // order and an earlier row cannot be touched again.
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(m_staged).constData(), &options);
        if (!m_book) {
            m_error = QStringLiteral("cannot create ") + m_staged;
            return false;
        }
        // The formats belong to the workbook: they serve all its sheets and are freed when it is
        // closed.
        m_headerFormat = workbook_add_format(m_book);
        format_set_font_name(m_headerFormat, "Arial");
        format_set_bold(m_headerFormat);
        m_dataFormat = workbook_add_format(m_book);
        format_set_font_name(m_dataFormat, "Arial");
        m_headers = headers;
        return newSheet();
    }

    bool row(std::span<const QByteArrayView> fields) override
    {
        // m_row counts the header too. Were SheetRows 5, a sheet would take the header and 4 rows,
        // and 10 rows would fill three sheets with 4, 4 and 2.
        if (m_row >= TableExporter::SheetRows && !newSheet())
            return false;
        return put(texts(fields), m_dataFormat);
    }

    bool end() override
    {
        // newSheet() sets the widths of the sheet before it, so the last sheet gets its own here,
        // while the book still exists.
        fitColumns();
        const lxw_error result = workbook_close(m_book);
        // workbook_close() frees the book even when it reports an error; a pointer kept here would
        // make discard() close it twice.
        m_book = nullptr;
        if (result != LXW_NO_ERROR) {
            m_error = QString::fromUtf8(lxw_strerror(result));
            return false;
        }
        const bool replaced = AtomicFile::replace(m_staged, m_path, &m_error);
        m_staged.clear();
        return replaced;
    }

    QString error() const override { return m_error; }

    void discard() override
    {
        // Closing is what frees the book, and it writes the staged file as well, so the file can
        // be removed only afterwards.
        if (m_book)
            workbook_close(m_book);
        m_book = nullptr;
        if (!m_staged.isEmpty())
            QFile::remove(m_staged);
        m_staged.clear();
    }

private:
    bool newSheet()
    {
        // The widths of the sheet just filled are set while m_sheet still points to it. For the
        // first sheet there is none, and the call returns at once.
        fitColumns();
        // Without a name the library numbers the sheets itself.
        m_sheet = workbook_add_worksheet(m_book, nullptr);
        if (!m_sheet) {
            m_error = QStringLiteral("cannot add a sheet");
            return false;
        }
        m_row = 0;
        // Each sheet measures its columns anew. The length set here also limits how many cells
        // put() writes in a row.
        m_widths.fill(0, m_headers.size());
        // Each sheet repeats the header, which becomes row 0 and counts toward the widths.
        return put(m_headers, m_headerFormat);
    }

    bool put(const QStringList &texts, lxw_format *format)
    {
        // Fields beyond the header's columns are left out; a row with fewer fields leaves its last
        // cells empty.
        for (qsizetype c = 0; c < texts.size() && c < m_widths.size(); ++c) {
            const QByteArray utf8 = texts.at(c).toUtf8();
            const lxw_error result
                = worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(c), utf8.constData(), format);
            if (result != LXW_NO_ERROR) {
                m_error = QString::fromUtf8(lxw_strerror(result));
                return false;
            }
            // Wide characters take about two columns of width.
            int width = 0;
            // Counted so, 时间A is 2 + 2 + 1 = 5 wide.
            for (const QChar ch : texts.at(c))
                width += ch.unicode() >= 0x1100 ? 2 : 1;
            m_widths[c] = qMax(m_widths[c], width);
        }
        ++m_row;
        return true;
    }

    void fitColumns()
    {
        if (!m_sheet)
            return;
        // Two more than the widest text, which counts for 60 at most: 5 gives 7, and 200 gives 62.
        for (qsizetype c = 0; c < m_widths.size(); ++c)
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), qMin(m_widths[c], 60) + 2.0, nullptr);
    }

    QString m_path;
    QString m_staged; // the new file while it is written
    QString m_error;
    QStringList m_headers;
    QList<int> m_widths;
    // Null before begin() and after end() or discard(), which is how discard() knows whether there
    // is a book to close.
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_headerFormat = nullptr;
    lxw_format *m_dataFormat = nullptr;
    // The next row to write in the current sheet, counted from 0.
    int m_row = 0;
};

} // namespace

QString TableExporter::extension(Format format)
{
    switch (format) {
    case Format::Txt:
        return QStringLiteral("txt");
    case Format::Csv:
        return QStringLiteral("csv");
    case Format::Htm:
        return QStringLiteral("htm");
    case Format::Rtf:
        return QStringLiteral("rtf");
    case Format::Xlsx:
        return QStringLiteral("xlsx");
    }
    return {};
}

std::optional<TableExporter::Format> TableExporter::formatOfName(const QString &fileName)
{
    for (Format format : formats()) {
        // The dot is part of the match, in any case: Data.XLSX is a workbook, while mytxt has no
        // format.
        if (fileName.endsWith(u'.' + extension(format), Qt::CaseInsensitive))
            return format;
    }
    return std::nullopt;
}

QString TableExporter::withExtension(const QString &fileName, const QString &extension)
{
    // As many trailing characters as the extension has, so "mytxt" counts as a txt name.
    if (fileName.right(extension.size()).compare(extension, Qt::CaseInsensitive) == 0)
        return fileName;
    // Another extension is kept and not replaced: report.csv asked for as txt becomes
    // report.csv.txt.
    return fileName + u'.' + extension;
}

namespace {

std::unique_ptr<Writer> writerFor(Format format, const QString &path)
{
    if (format == Format::Xlsx)
        return std::make_unique<XlsxWriter>(path);
    if (format == Format::Rtf)
        return std::make_unique<RtfTableWriter>(path);
    return std::make_unique<TextWriter>(format, path);
}

} // namespace

TableExporter::Result TableExporter::writeStream(Format format, const QString &path,
                                                 const QStringList &headers, qint64 rows,
                                                 const RowStream &stream, const Progress &progress)
{
    const std::unique_ptr<Writer> writer = writerFor(format, path);
    Result result;
    if (!writer->begin(headers)) {
        result.error = writer->error();
        writer->discard();
        return result;
    }
    // The progress callback may be empty; when there is one, its false means cancel. This first
    // call comes before any row is read.
    if (progress && !progress(0, rows)) {
        result.cancelled = true;
        writer->discard();
        return result;
    }
    qint64 done = 0;
    bool failed = false;
    // The sink's false asks the stream to stop. The stream's own result does not tell why, so the
    // reason is kept in failed or result.cancelled.
    const std::optional<QString> streamError = stream([&](std::span<const QByteArrayView> fields) {
        if (!writer->row(fields)) {
            failed = true;
            return false;
        }
        // Every row is counted, but the callback is asked only after each full block. Were
        // BlockRows 500, a table of 1200 rows would report 0, 500 and 1000 on the way and 1200 at
        // the end.
        if (++done % BlockRows == 0 && progress && !progress(done, rows)) {
            result.cancelled = true;
            return false;
        }
        return true;
    });
    if (failed || streamError || result.cancelled) {
        // A writer that refused a row is the cause of the stop, so its text goes before the
        // stream's. A plain cancel leaves the error empty.
        result.error = failed ? writer->error() : streamError.value_or(QString());
        writer->discard();
        return result;
    }
    // The last buffered rows, the closing part and the replacement of the target can still fail
    // here, after every row was accepted.
    if (!writer->end()) {
        result.error = writer->error();
        writer->discard();
        return result;
    }
    // The answer is ignored, because the file is already in place. The count is of the rows
    // written, which may differ from the number announced.
    if (progress)
        progress(done, rows);
    result.ok = true;
    return result;
}

TableExporter::Result TableExporter::write(Format format, const QString &path, const QStringList &headers,
                                           int rows, const RowSource &source, const Progress &progress)
{
    return writeStream(
        format, path, headers, rows,
        [&](const RowSink &sink) -> std::optional<QString> {
            // The last block is cut to what remains: 1200 rows in blocks of 500 would be asked for
            // as 500, 500 and 200.
            for (int first = 0; first < rows; first += BlockRows) {
                for (const QStringList &texts : source(first, qMin(BlockRows, rows - first))) {
                    // Returning no error is enough here: the sink has already noted whether the
                    // writer failed or the user cancelled.
                    if (!passTexts(sink, texts))
                        return std::nullopt;
                }
            }
            return std::nullopt;
        },
        progress);
}

bool TableExporter::passTexts(const RowSink &sink, const QStringList &texts)
{
    // Owns the bytes the views point into, so it has to live until the sink returns; a sink that
    // needs a field longer must copy it.
    std::vector<QByteArray> bytes;
    bytes.reserve(std::size_t(texts.size()));
    for (const QString &text : texts)
        bytes.push_back(text.toUtf8());
    // Made only after the last text is stored, when the byte arrays no longer move.
    const std::vector<QByteArrayView> fields(bytes.begin(), bytes.end());
    return sink(fields);
}
