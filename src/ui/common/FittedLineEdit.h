#pragma once

#include <QLineEdit>

// A line edit that asks its layout for room for its whole text, in its current font: a value, a state
// text or a date never shows cut off when the language, the font size or the text changes. `sample`
// is the widest text it should have room for even while it shows less (or nothing).
class FittedLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit FittedLineEdit(QWidget *parent = nullptr);

    void setSample(const QString &sample);
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    int fittedWidth() const;
    void refit();

    QString m_sample;
    int m_fitted = 0;
};
