#pragma once

#include <QLabel>

// A status-bar panel that never grows past the room it has: a text too long for it shows shortened in the
// middle (a port's path keeps its end, ":Error!"), and the whole text, with any note, is its tooltip.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(const QString &text, QWidget *parent = nullptr);

    // The text and a note for the tooltip; both shown in full whenever they fit.
    void setFullText(const QString &text, const QString &note = QString());
    QString fullText() const { return m_fullText; }
    bool elided() const { return m_elided; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fit();

    QString m_fullText;
    QString m_note;
    bool m_elided = false;
};
