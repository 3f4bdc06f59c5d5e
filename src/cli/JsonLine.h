#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// One JSON object as `cellvane-cli monitor --json` prints it on a line: the same bytes as QJsonDocument's
// compact form of a QJsonObject with the same members (key order, numbers, escapes), at the cost of the
// text alone (a QJsonObject pays a lookup and a conversion on every insert, and another pass to write it).
// Keys are literals.
class JsonLine
{
public:
    // Replaces a member of the same key, as QJsonObject::insert does.
    void insert(QLatin1StringView key, const QString &text);
    void insert(QLatin1StringView key, double number);
    void insert(QLatin1StringView key, bool value);
    void insert(QLatin1StringView key, const JsonLine &object);
    // A number, or null when there is none.
    void insert(QLatin1StringView key, std::optional<double> number);
    void insert(QLatin1StringView key, const char *) = delete;
    void remove(QLatin1StringView key);

    QByteArray toJson() const;

private:
    void put(QLatin1StringView key, QByteArray value);

    std::vector<std::pair<QLatin1StringView, QByteArray>> m_members; // by key, each value as written
};
