#pragma once

#include <QMetaType>

// What became of a port: opened, closed by us, or failed (gone, an error, a connection lost).
enum class PortState { Open, Closed, Failed };

Q_DECLARE_METATYPE(PortState)
