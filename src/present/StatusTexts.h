#pragma once

#include "link/PortState.h"
#include "storage/Database.h"

#include <QString>

// The status bar's texts of the engine's events (besides a request's end, RequestTexts).
namespace StatusTexts {

// Panel 3 at start-up: "Access Open ", "Access Closes " (the database is there but did not open), "Access
// Close " (a new one could not be made).
QString databaseOpening(Database::Opening opening);
// Panel 0: "COM3:Open!", "COM3:Close!", "COM3:Error!".
QString portState(const QString &port, PortState state);
// Panel 3 as a reply is taken: "Read Pack 3 Data 39 count ".
QString replyTaken(quint8 address, bool write, int registers);
// Panel 3 during a record download.
QString recordAsked(int retries, int startRegister);
QString recordGivenUp(int requests);

} // namespace StatusTexts
