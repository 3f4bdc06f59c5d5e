#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>
#include <utility>

// What a read reply of the pack's settings carried: its words in register order, as numbers. What each
// register means, and how a page shows it, is the register map's and the page's (PackFields).
struct SettingsReading
{
    QString port;
    QString pack; // the reply's address as decimal text
    int start = 0; // the first register of the reply
    bool displayed = false; // the pack the live page shows
    QList<std::pair<int, quint16>> words; // register, value
    // The serial number, when the reply reached the serial's last register.
    std::optional<QString> serial;
};

Q_DECLARE_METATYPE(SettingsReading)
