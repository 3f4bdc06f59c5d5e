#pragma once

#include "params/ProfileApply.h"

#include <QDialog>

class QTableWidget;

// The outcome of a profile applied to several packs: one row per pack with its result, the writes
// acknowledged and what differs or went wrong.
class ProfileResultDialog : public QDialog
{
    Q_OBJECT
public:
    ProfileResultDialog(const QString &profilePath, const QList<ProfileApply::Outcome> &outcomes,
                        bool chinese, QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }

private:
    QTableWidget *m_table = nullptr;
};
