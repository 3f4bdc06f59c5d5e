#include "present/RecordingTexts.h"

MessagePair RecordingTexts::state(const HistoryRecorder::Summary &now)
{
    const QString lost = QString::number(now.lost);
    if (now.failing || now.memoryOnly > 0) {
        MessagePair text = now.failing
            ? MessagePair { QStringLiteral("历史记录暂停：数据库无法写入，") + QString::number(now.journaled)
                                + QStringLiteral(" 条记录在日志文件中等待"),
                            QStringLiteral("History recording paused: the database cannot be written, ")
                                + QString::number(now.journaled)
                                + QStringLiteral(" rows wait in the journal") }
            : MessagePair { QStringLiteral("历史记录"), QStringLiteral("History recording") };
        if (now.memoryOnly > 0) {
            text.zh += QStringLiteral("，日志文件无法写入：") + QString::number(now.memoryOnly)
                + QStringLiteral(" 条仅在内存中");
            text.en += QStringLiteral(", the journal cannot be written: ") + QString::number(now.memoryOnly)
                + QStringLiteral(" rows in memory only");
        }
        if (now.lost > 0) {
            text.zh += QStringLiteral("，已丢失 ") + lost + QStringLiteral(" 条");
            text.en += QStringLiteral(", ") + lost + QStringLiteral(" lost");
        }
        return text;
    }
    if (now.lost > 0)
        return { QStringLiteral("历史记录：已丢失 ") + lost + QStringLiteral(" 条记录"),
                 QStringLiteral("History recording: ") + lost + QStringLiteral(" rows lost") };
    return {};
}

MessagePair RecordingTexts::failure(const QString &error)
{
    return { QStringLiteral("监控历史记录无法写入数据库：\r") + error
                 + QStringLiteral("\r记录暂存在数据库旁的日志文件中，数据库恢复后按顺序写入。"),
             QStringLiteral("The monitoring history cannot be written to the database:\r") + error
                 + QStringLiteral(
                     "\rRows wait in the journal beside the database and are written in order once "
                     "the database accepts them again.") };
}
