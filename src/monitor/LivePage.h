/*
 * Declares a widget with three combo boxes, null until they are assigned, and read-only accessors
 * that give port, pack and baud rate as text.
 */
#pragma once

#include <QWidget>

class AppContext;
class QComboBox;

// Page 0: the displayed pack's live values.
class LivePage : public QWidget
{
    Q_OBJECT
public:
    explicit LivePage(AppContext &context, QWidget *parent = nullptr);

    QString displayedPort() const;
    QString displayedPack() const;
    QString baudRateText() const;

private:
    AppContext &m_context;
    QComboBox *m_comBox = nullptr;
    QComboBox *m_packId = nullptr;
    QComboBox *m_baudRate = nullptr;
};
