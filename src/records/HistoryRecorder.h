#pragma once

#include <QObject>
#include <QStringList>

class Database;
class DecodedValues;
class IdentityList;
class Language;
class ReplyDecoder;

// One WorkTable row for every answered live poll, whichever pack it came from.
class HistoryRecorder : public QObject
{
    Q_OBJECT
public:
    HistoryRecorder(ReplyDecoder &decoder, const Language &language, Database &database,
                    QObject *parent = nullptr);

    // The WorkTable text columns of one poll, in table order.
    static QStringList rowValues(const DecodedValues &values, const IdentityList &identities,
                                 const Language &language);

    void AppendHistoryRow();

signals:
    // The database refused a row; said once until a row is stored again.
    void rowRefused(const QString &error);

private:
    ReplyDecoder &m_decoder;
    const Language &m_language;
    Database &m_database;
    bool m_failing = false;
};
