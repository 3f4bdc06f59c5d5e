#pragma once

#include <QGroupBox>

class QCheckBox;
class QGridLayout;

// A group box whose title is a tick box: the tick box sits on the top edge of the frame, and whatever
// title the box itself is given (a language file may set one) is covered by it.
class TickGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    TickGroupBox(const QString &boxName, const QString &tickName, const QString &tickCaption,
                 QWidget *parent = nullptr);

    QCheckBox *tickBox() const { return m_tick; }
    // The rows of the group, below the tick box.
    QGridLayout *rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placeTick();

    QCheckBox *m_tick = nullptr;
    QGridLayout *m_rows = nullptr;
};
