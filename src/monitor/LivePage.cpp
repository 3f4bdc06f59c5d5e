/*
 * Builds three selectors for port, pack and baud rate, stacked at the top of the page, and gives
 * callers their current texts. The port list is left empty here; the rates come from
 * SerialLink::baudRates, so each one listed is accepted by baudFromText.
 */
#include "monitor/LivePage.h"

#include "link/SerialLink.h"

#include <QComboBox>
#include <QVBoxLayout>

LivePage::LivePage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet4"));
    auto *layout = new QVBoxLayout(this);
    m_comBox = new QComboBox(this);
    m_comBox->setObjectName(QStringLiteral("COMBOX"));
    m_packId = new QComboBox(this);
    m_packId->setObjectName(QStringLiteral("PACKID"));
    for (int i = 1; i <= 16; ++i)
        m_packId->addItem(QString::number(i));
    m_baudRate = new QComboBox(this);
    m_baudRate->setObjectName(QStringLiteral("ComBaudRate"));
    m_baudRate->addItems(SerialLink::baudRates());
    // Must follow addItems: on a box that is not editable, setCurrentText only selects an entry
    // already present.
    m_baudRate->setCurrentText(QStringLiteral("9600"));
    layout->addWidget(m_comBox);
    layout->addWidget(m_packId);
    layout->addWidget(m_baudRate);
    layout->addStretch();
}

QString LivePage::displayedPort() const
{
    return m_comBox->currentText().trimmed();
}

QString LivePage::displayedPack() const
{
    return m_packId->currentText().trimmed();
}

QString LivePage::baudRateText() const
{
    return m_baudRate->currentText();
}
