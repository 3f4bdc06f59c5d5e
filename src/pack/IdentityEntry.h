#pragma once

#include <QString>

// What one pack told about itself, keyed by (Port, PackId).
struct IdentityEntry
{
    QString Port;
    QString PackId;
    QString Model;
    QString Version;
    QString SerialNo;

    friend bool operator==(const IdentityEntry &, const IdentityEntry &) = default;
};
