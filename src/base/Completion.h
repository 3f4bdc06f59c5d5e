#pragma once

#include <QObject>

// Something awaited that ends once: a pause, the end of a search. finish() says finished() the first
// time only.
class Completion : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFinished() const { return m_finished; }
    void finish();

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
};
