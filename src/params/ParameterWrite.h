#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One queued single-register write of the parameter page.
struct ParameterWrite
{
    quint8 functionCode = 16;
    quint16 reg = 0;
    quint8 registerCount = 1;
    quint8 packAddress = 0;
    qint32 value = 0; // already encoded for the register
    QString field; // objectName of the field the value came from

    friend bool operator==(const ParameterWrite &, const ParameterWrite &) = default;
};

using WriteList = QList<ParameterWrite>;
