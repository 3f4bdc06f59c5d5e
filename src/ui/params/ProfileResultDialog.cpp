/*
 * Turns the outcomes of one profile run into a read-only table, all of it built once in the
 * constructor. The outcomes are only read there: nothing of the list is kept, so a new run needs a
 * new dialog. A summary line counts the verified packs, then each outcome becomes one row, its
 * wording taken from ProfileApply so that state and detail texts have one source.
 */
#include "ui/params/ProfileResultDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

ProfileResultDialog::ProfileResultDialog(const QString &profilePath,
                                         const QList<ProfileApply::Outcome> &outcomes, bool chinese,
                                         QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProfileResults"));
    const auto pick = [chinese](const MessagePair &pair) { return chinese ? pair.zh : pair.en; };
    setWindowTitle(pick({ QStringLiteral("参数文件写入结果"), QStringLiteral("Profile Results") }));

    int verified = 0;
    // Only Verified counts here, the same test that keeps a result cell from turning red below, so
    // the summary and the colours agree.
    for (const ProfileApply::Outcome &o : outcomes)
        verified += o.state == ProfileApply::Outcome::State::Verified ? 1 : 0;
    auto *summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("ProfileSummary"));
    // Both texts get their arguments in the same order: file name, packs, verified. The English
    // one swaps %2 and %3 to read naturally, so 3 verified out of 5 gives "3 of 5 packs verified".
    summary->setText(pick({ QStringLiteral("%1：%2 个电池组中 %3 个核对一致")
                                .arg(QFileInfo(profilePath).fileName())
                                .arg(outcomes.size())
                                .arg(verified),
                            QStringLiteral("%1: %3 of %2 packs verified")
                                .arg(QFileInfo(profilePath).fileName())
                                .arg(outcomes.size())
                                .arg(verified) }));

    m_table = new QTableWidget(int(outcomes.size()), 4, this);
    m_table->setObjectName(QStringLiteral("ProfileResultTable"));
    m_table->setHorizontalHeaderLabels({ pick({ QStringLiteral("电池组"), QStringLiteral("Pack") }),
                                         pick({ QStringLiteral("结果"), QStringLiteral("Result") }),
                                         pick({ QStringLiteral("已写入"), QStringLiteral("Written") }),
                                         pick({ QStringLiteral("说明"), QStringLiteral("Details") }) });
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < outcomes.size(); ++row) {
        const ProfileApply::Outcome &o = outcomes.at(row);
        // Stays blank when no writes were planned, rather than showing "0/0"; 4 acknowledged of 6
        // planned shows "4/6".
        const QString written
            = o.planned > 0 ? QStringLiteral("%1/%2").arg(o.written).arg(o.planned) : QString();
        const QStringList cells { o.device.entry, pick(ProfileApply::stateText(o.state)), written,
                                  ProfileApply::detailText(o, chinese) };
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            // The tooltip repeats the whole text, which stays readable when the column is too
            // narrow for it.
            item->setToolTip(cells.at(column));
            if (column == 1 && o.state != ProfileApply::Outcome::State::Verified)
                item->setForeground(Qt::red);
            // The table takes ownership of the item.
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();

    // The Close button has the reject role, so its click arrives as rejected, not accepted.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);
    resize(760, 320);
}
