/*
 * Looks up rules and parameter rows by name with linear scans; an unknown name gives nullptr or an
 * empty list, which callers have to expect.
 */
#include "params/ParameterRules.h"

#include "pack/RegisterMap.h"

namespace ParameterRules {

const FieldRule *ruleOfField(QStringView field)
{
    for (const FieldRule &rule : FieldRules) {
        if (rule.field == field)
            return &rule;
    }
    return nullptr;
}

const GroupRule *ruleOfGroup(QStringView group)
{
    for (const GroupRule &rule : GroupRules) {
        if (rule.group == group)
            return &rule;
    }
    return nullptr;
}

QList<const RegisterMap::ParameterField *> fieldsOfGroup(QStringView group)
{
    QList<const RegisterMap::ParameterField *> fields;
    for (const RegisterMap::ParameterField &p : RegisterMap::ParameterTable) {
        if (p.group == group)
            fields.append(&p);
    }
    return fields;
}

QString groupBoxOf(QStringView group)
{
    if (group == ClockTick)
        return QStringLiteral("BCTIME");
    // Drops the two letters "PC", so PC17 gives PG17; the clock is handled first because it would
    // come out as PGTIME.
    return QStringLiteral("PG") + group.mid(2).toString();
}

} // namespace ParameterRules
