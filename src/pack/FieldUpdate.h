#pragma once

#include <QList>
#include <QString>

// One change the decoder asks of a page field, found by its objectName; the decoder never holds a widget.
struct FieldUpdate
{
    enum Kind {
        Text, // set the text
        ParameterText, // set the text and give the field its normal background
        Check, // set a check box or radio button
        CheckEnable, // enable a check box and set it
    };

    QString objectName;
    Kind kind = Text;
    QString text;
    bool checked = false;

    static FieldUpdate textUpdate(const QString &name, const QString &text)
    {
        return { name, Text, text, false };
    }
    static FieldUpdate parameterUpdate(const QString &name, const QString &text)
    {
        return { name, ParameterText, text, false };
    }
    static FieldUpdate checkUpdate(const QString &name, bool checked) { return { name, Check, {}, checked }; }
    static FieldUpdate checkEnableUpdate(const QString &name, bool checked)
    {
        return { name, CheckEnable, {}, checked };
    }

    friend bool operator==(const FieldUpdate &, const FieldUpdate &) = default;
};

using FieldUpdates = QList<FieldUpdate>;
