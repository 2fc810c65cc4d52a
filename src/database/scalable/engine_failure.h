#pragma once
// Kinds of DuckDB failure that the store treats differently from an ordinary
// error result.
//
// A fatal or internal error leaves DuckDB's database object invalidated:
// every later statement on it fails with "database has been invalidated". The
// store cannot go on with that engine; it treats the position index as
// corrupted and builds a fresh engine. A lock conflict on the index file means
// another process holds it: that file is sound and must never be deleted.

#include <string_view>

#include "database/duckdb/connection.h"
#include "database/types/store_error.h"

namespace morvex::database {

// True for DuckDB's fatal and internal error kinds, and for the message of a
// database that an earlier such error invalidated.
bool is_fatal_duck_error(const duckdb::DuckError& error);
// The same test on a message text (DuckDB starts its messages with the kind,
// "FATAL Error: ..." or "INTERNAL Error: ...").
bool is_fatal_duck_message(std::string_view message);
// A StoreError whose DuckDB message is of the fatal kind, or IndexCorrupted.
bool invalidates_engine(const StoreError& error);

// True when a message says that a file lock held by someone else stopped DuckDB.
bool is_lock_conflict_message(std::string_view message);

}  // namespace morvex::database
