#pragma once

#include "pack/FieldUpdate.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

// Puts decoded field updates into the controls under one root, found by objectName.
// Controls that do not exist are skipped.
class FieldApplier
{
public:
    explicit FieldApplier(QWidget *root);

    // Applies in order, so that of several checks of one radio group the last one wins.
    void apply(const FieldUpdates &updates);
    // One-off form without a cache.
    static void apply(QWidget *root, const FieldUpdates &updates);

    // The one convention for marking a field as failed, shared by every page.
    static void setFieldRed(QWidget *field, bool red);
    static bool isFieldRed(const QWidget *field);

private:
    static void applyTo(QWidget *widget, const FieldUpdate &update);
    void rebuild();

    QPointer<QWidget> m_root;
    QHash<QString, QPointer<QWidget>> m_cache;
};
