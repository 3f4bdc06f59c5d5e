#include "ui/common/StatusBar.h"

#include "ui/common/StatusPanel.h"

void StatusBar::setWidgets(QLabel *labelBar, QLabel *panel0, QLabel *panel3, QProgressBar *progress)
{
    m_labelBar = labelBar;
    m_panel0 = panel0;
    m_panel3 = panel3;
    m_progress = progress;
}

void StatusBar::setLabelBar(const QString &text)
{
    StatusPanel::show(m_labelBar, text);
}

void StatusBar::setPanel3(const QString &text)
{
    StatusPanel::show(m_panel3, text);
}

QString StatusBar::panel3Text() const
{
    return m_panel3 ? m_panel3->text() : QString();
}

void StatusBar::setPortState(const QString &text)
{
    StatusPanel::show(m_panel0, text);
}

void StatusBar::endProgress()
{
    if (m_progress)
        m_progress->hide();
    if (m_labelBar)
        m_labelBar->show();
}
