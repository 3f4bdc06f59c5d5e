#pragma once

#include "base/MessagePair.h"
#include "storage/HistoryRecorder.h"

// What the window tells of the recording: the lasting indication and the message of its first failure.
namespace RecordingTexts {

// Empty while it records and nothing was lost.
MessagePair state(const HistoryRecorder::Summary &summary);
// The message to the operator when recording first fails.
MessagePair failure(const QString &error);

} // namespace RecordingTexts
