#include "link/RtfWriter.h"

namespace {

void appendEscaped(QByteArray &out, const QString &text)
{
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
            out += "\\u" + QByteArray::number(qint16(unit)) + '?';
        }
    }
}

} // namespace

QByteArray RtfWriter::toRtf(const QList<LogEntry> &lines)
{
    QList<LogRgb> palette;
    QByteArray body;
    for (const LogEntry &line : lines) {
        qsizetype index = palette.indexOf(line.color);
        if (index < 0) {
            index = palette.size();
            palette.append(line.color);
        }
        // Table entry 0 is the reader's default colour, ours start at 1.
        body += "\\cf" + QByteArray::number(index + 1) + ' ';
        appendEscaped(body, line.text);
        body += "\\par\n";
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
                     "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
                     "{\\colortbl ;";
    for (const LogRgb &rgb : palette)
        out += "\\red" + QByteArray::number(rgb.red) + "\\green" + QByteArray::number(rgb.green) + "\\blue"
            + QByteArray::number(rgb.blue) + ';';
    out += "}\n\\pard\\f0\\fs18\n";
    out += body;
    out += "}\n";
    return out;
}
