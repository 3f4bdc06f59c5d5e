#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Writes a grid's rows to a file as text, comma-separated values, an HTML table, an RTF table or a workbook.
// Rows are pulled in blocks, so memory stays bounded whatever the number of rows.
class TableExporter
{
public:
    enum class Format { Txt, Csv, Htm, Rtf, Xlsx };

    // Rows [first, first + count) as texts, one entry per header.
    using RowSource = std::function<std::vector<QStringList>(int first, int count)>;
    // Rows written so far of the total; false cancels the export.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        QString error;
    };

    static constexpr int BlockRows = 256;
    // The workbook format's own row limit; further rows go on to another sheet.
    static constexpr int SheetRows = 1048576;

    // The save dialog's file types, in order.
    static QList<Format> formats()
    {
        return { Format::Txt, Format::Csv, Format::Htm, Format::Rtf, Format::Xlsx };
    }
    static QString extension(Format format);
    // The format a file name asks for by its extension (".csv", ".XLSX", ...); none for any other name.
    static std::optional<Format> formatOfName(const QString &fileName);
    // Appends "." + extension unless the name already ends with it, compared without case.
    static QString withExtension(const QString &fileName, const QString &extension);

    static Result write(Format format, const QString &path, const QStringList &headers, int rows,
                        const RowSource &source, const Progress &progress = {});

    // The same from rows a database streams as UTF-8 texts, one entry per header: the stream calls the sink
    // for each row until the sink returns false, and gives its own error, if any. `rows`: the number
    // expected, for the progress.
    using RowSink = std::function<bool(std::span<const QByteArrayView> fields)>;
    using RowStream = std::function<std::optional<QString>(const RowSink &sink)>;
    static Result writeStream(Format format, const QString &path, const QStringList &headers, qint64 rows,
                              const RowStream &stream, const Progress &progress = {});
    // Hands a row of texts to a sink as UTF-8; what the sink returns.
    static bool passTexts(const RowSink &sink, const QStringList &texts);
};
