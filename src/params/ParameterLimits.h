#pragma once

#include <QString>

// The limits file of the protection parameters: one section per limit with whole-number "min" and "max".
// Read afresh at every lookup, so an edited file counts at the next check without a restart.
class ParameterLimits
{
public:
    struct Range
    {
        int min = 0;
        int max = 0;
    };

    explicit ParameterLimits(const QString &path);

    QString path() const { return m_path; }
    // A missing file, section or entry, or one that is not a whole number, gives 0.
    Range range(const QString &section) const;

private:
    QString m_path;
};
