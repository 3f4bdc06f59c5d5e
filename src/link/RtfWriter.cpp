#include "link/RtfWriter.h"

#include <algorithm>

namespace {

// A4 in twips; the short side is the page height, the long side its least width.
constexpr int PageLong = 16838;
constexpr int PageShort = 11906;
constexpr int Margin = 720;
// Table text at 8 pt: one narrow character takes about 100 twips, a wide one twice that, and bold
// headers about a sixth more.
constexpr int TypeHalfPoints = 16;
constexpr int TwipsPerUnit = 100;
constexpr int HeaderPercent = 115;
constexpr int CellGap = 60;
constexpr int MinUnits = 2;
constexpr int MaxUnits = 40;

int textUnits(const QString &text)
{
    int units = 0;
    for (const QChar ch : text)
        units += ch.unicode() >= 0x1100 ? 2 : 1;
    return units;
}

} // namespace

QByteArray RtfWriter::escaped(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u'\\' || unit == u'{' || unit == u'}') {
            out += '\\';
            out += char(unit);
        } else if (unit == u'\t') {
            out += "\\tab ";
        } else if (unit < 0x20) {
            out += "\\'" + QByteArray::number(unit, 16).rightJustified(2, '0');
        } else if (unit < 0x80) {
            out += char(unit);
        } else {
            // RTF takes a signed 16-bit number; surrogate pairs go out as two units, as readers expect.
            // The fallback is written as an escape: some readers take a plain '?' as part of the word.
            out += "\\u" + QByteArray::number(qint16(unit)) + "\\'3f";
        }
    }
    return out;
}

QByteArray RtfWriter::logStart(const QList<LogRgb> &palette)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
                     "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
                     "{\\colortbl ;";
    for (const LogRgb &rgb : palette)
        out += "\\red" + QByteArray::number(rgb.red) + "\\green" + QByteArray::number(rgb.green) + "\\blue"
            + QByteArray::number(rgb.blue) + ';';
    out += "}\n\\pard\\f0\\fs18\n";
    return out;
}

QByteArray RtfWriter::logLine(const LogEntry &line, const QList<LogRgb> &palette)
{
    // Table entry 0 is the reader's default colour, ours start at 1.
    return "\\cf" + QByteArray::number(palette.indexOf(line.color) + 1) + ' ' + escaped(line.text)
        + "\\par\n";
}

QByteArray RtfWriter::logEnd()
{
    return "}\n";
}

void RtfWriter::addColours(QList<LogRgb> &palette, const QList<LogEntry> &lines)
{
    for (const LogEntry &line : lines) {
        if (!palette.contains(line.color))
            palette.append(line.color);
    }
}

QByteArray RtfWriter::toRtf(const QList<LogEntry> &lines)
{
    QList<LogRgb> palette;
    addColours(palette, lines);
    QByteArray out = logStart(palette);
    for (const LogEntry &line : lines)
        out += logLine(line, palette);
    out += logEnd();
    return out;
}

QList<int> RtfWriter::columnWidths(const QStringList &headers, const std::vector<QStringList> &sample)
{
    QList<int> widths;
    widths.reserve(headers.size());
    for (qsizetype c = 0; c < headers.size(); ++c) {
        int units = (textUnits(headers.at(c)) * HeaderPercent + 99) / 100;
        for (const QStringList &row : sample)
            units = std::max(units, textUnits(row.value(c)));
        widths.append(std::clamp(units, MinUnits, MaxUnits) * TwipsPerUnit + 2 * CellGap);
    }
    return widths;
}

QByteArray RtfWriter::tableStart(const QList<int> &widths)
{
    int table = 0;
    for (int w : widths)
        table += w;
    // A page narrower than the table makes word processors squeeze every column to a few characters.
    const int pageWidth = std::max(PageLong, table + 2 * Margin);
    return "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\n\\paperw"
        + QByteArray::number(pageWidth) + "\\paperh" + QByteArray::number(PageShort) + "\\margl"
        + QByteArray::number(Margin) + "\\margr" + QByteArray::number(Margin) + "\\margt"
        + QByteArray::number(Margin) + "\\margb" + QByteArray::number(Margin)
        + "\\landscape\n\\pard\\plain\\f0\\fs" + QByteArray::number(TypeHalfPoints) + '\n';
}

QByteArray RtfWriter::tableRow(const QStringList &texts, const QList<int> &widths, bool header)
{
    // Every row carries its own definition, as readers expect; the header row repeats on each page.
    QByteArray out = "\\trowd\\trgaph" + QByteArray::number(CellGap) + "\\trleft0";
    if (header)
        out += "\\trhdr";
    for (const char *side : { "t", "l", "b", "r", "h", "v" })
        out += QByteArray("\\trbrdr") + side + "\\brdrs\\brdrw10";
    int right = 0;
    for (int w : widths) {
        right += w;
        out += "\\cellx" + QByteArray::number(right);
    }
    out += "\n\\pard\\plain\\intbl\\f0\\fs" + QByteArray::number(TypeHalfPoints) + ' ';
    for (qsizetype c = 0; c < widths.size(); ++c) {
        const QByteArray text = escaped(texts.value(c));
        out += header ? "{\\b " + text + '}' : text;
        out += "\\cell ";
    }
    out += "\\row\n";
    return out;
}

QByteArray RtfWriter::tableEnd()
{
    // A paragraph after the last row closes the table for readers that need one.
    return "\\pard\\plain\\par\n}\n";
}
