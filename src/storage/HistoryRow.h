#pragma once

#include <QList>
#include <QStringList>
#include <optional>

class DecodedValues;
class IdentityList;
class Language;

// One live poll's row of the history, in WorkTable column order: the text each column stores, and beside
// it the figure it was made of (a scaled figure in its unit, a status word as its value), for whoever
// uses the poll as numbers. Made once per poll for the recorder and for the publishers.
class HistoryRow
{
public:
    static HistoryRow of(const DecodedValues &values, const IdentityList &identities,
                         const Language &language);

    const QStringList &texts() const { return m_texts; }
    // Empty for a text column (address, time, status, heater, identity) and for a figure no reply carried.
    std::optional<double> figure(qsizetype column) const { return m_figures.value(column); }
    bool isEmpty() const { return m_texts.isEmpty(); }

    // The identity columns that close the row.
    QString model() const { return m_texts.value(m_texts.size() - 3); }
    QString version() const { return m_texts.value(m_texts.size() - 2); }
    QString serial() const { return m_texts.value(m_texts.size() - 1); }

private:
    void add(const QString &text, std::optional<double> figure = std::nullopt);

    QStringList m_texts;
    QList<std::optional<double>> m_figures;
};
