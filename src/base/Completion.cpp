/*
 * Latches the end, then signals it.
 */
#include "base/Completion.h"

void Completion::finish()
{
    if (m_finished)
        return;
    // Set before emitting, so a slot calling finish() again returns early.
    m_finished = true;
    Q_EMIT finished();
}
