/*
 * Writes a batch of updates into the controls named in them, in the order given. The member form
 * looks names up in a cache that it rebuilds when one is missing, while the static form searches
 * the widget tree for each update.
 */
#include "ui/common/FieldApplier.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr QLatin1String RedStyle { "background-color: rgb(255,0,0);" };
} // namespace

FieldApplier::FieldApplier(QWidget *root)
    : m_root(root)
{
}

void FieldApplier::rebuild()
{
    m_cache.clear();
    if (!m_root)
        return;
    const auto children = m_root->findChildren<QWidget *>();
    for (QWidget *w : children) {
        // When several controls share a name, the first one found keeps it.
        if (!w->objectName().isEmpty() && !m_cache.contains(w->objectName()))
            m_cache.insert(w->objectName(), w);
    }
}

void FieldApplier::apply(const FieldUpdates &updates)
{
    bool rebuilt = false;
    for (const FieldUpdate &u : updates) {
        // Null for an unknown name and also for a control destroyed since the last scan, so either
        // leads to a rebuild.
        QWidget *w = m_cache.value(u.objectName);
        // One rebuild per call at most: controls that never exist must not cost a scan each.
        if (!w && !rebuilt) {
            rebuild();
            rebuilt = true;
            w = m_cache.value(u.objectName);
        }
        if (w)
            applyTo(w, u);
    }
}

void FieldApplier::apply(QWidget *root, const FieldUpdates &updates)
{
    if (!root)
        return;
    for (const FieldUpdate &u : updates) {
        if (QWidget *w = root->findChild<QWidget *>(u.objectName))
            applyTo(w, u);
    }
}

void FieldApplier::applyTo(QWidget *widget, const FieldUpdate &update)
{
    switch (update.kind) {
    case FieldUpdate::ParameterText:
        // A new parameter value clears the failure mark, then is written like plain text.
        setFieldRed(widget, false);
        [[fallthrough]];
    case FieldUpdate::Text:
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(update.text);
        else if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(update.text);
        break;
    case FieldUpdate::CheckEnable:
        widget->setEnabled(true);
        [[fallthrough]];
    case FieldUpdate::Check:
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setChecked(update.checked);
        break;
    }
}

void FieldApplier::setFieldRed(QWidget *field, bool red)
{
    // The mark is the style sheet itself, compared as a whole. A field with another sheet counts
    // as not red: clearing leaves that sheet alone, but marking replaces it.
    if (!field || isFieldRed(field) == red)
        return;
    field->setStyleSheet(red ? QString(RedStyle) : QString());
}

bool FieldApplier::isFieldRed(const QWidget *field)
{
    return field && field->styleSheet() == RedStyle;
}
