// What the data server does for the SQLite ODBC driver, which holds every
// value as text and takes a process-wide lock for every allocation.
#pragma once

#include <string_view>

#include "servers/data/LinesOut.h"
#include "servers/data/RowSet.h"

namespace pm::data {

// Writes the number `text` spells as a value of `kind` (Double, Int64,
// Int32 or Int16) is written. Only plain spellings, which every reader
// turns into the same number, are taken: a whole number of at most 18
// digits without leading zeros, a decimal [-]digits[.digits][e[+-]digits]
// read with correct rounding. False, writing nothing, for any other text.
bool putPlainNumber(LinesOut& out, std::string_view text, Kind kind);

// SQLite keeps memory statistics under a process-wide lock, taken for
// every allocation: its driver copies each value out through one, so a
// large result pays more in that lock than in the copies. Nothing here
// reads the statistics. SQLite takes the setting only before its first use
// in the process (later it refuses it, and nothing changes), so it is made
// before the first connection through its driver.
void skipSqliteStatistics();

}  // namespace pm::data
