/*
 * Keeps track of which months of a user's games have been downloaded. One function filters a month
 * list down to those without a record, another writes the record once a month is done, and both
 * build the key with the same helper, so they must agree on its exact form.
 */
#include "database/kv/chesscom_sync_tree.h"

#include <cstdio>
#include <ctime>

namespace morvex::database::kv {

// Zero padding fixes the usual form: year 2024 and month 3 give "/2024/03" after the user name.
// Even the largest values, "/65535/255", fit the 16 bytes with their terminator.
std::string sync_key(const std::string& user, std::uint16_t year, std::uint8_t month) {
  char tail[16];
  std::snprintf(tail, sizeof tail, "/%04u/%02u", static_cast<unsigned>(year), static_cast<unsigned>(month));
  return user + tail;
}

std::expected<std::vector<YearMonth>, StorageError> months_needing_sync(const std::vector<YearMonth>& months,
                                                                        const GameStore& store, const std::string& user,
                                                                        YearMonth current_month) {
  std::vector<YearMonth> needed;
  for (const YearMonth& m : months) {
    if (m == current_month) {
      needed.push_back(m);
      continue;
    }
    auto present = store.get(Tree::ChessComSync, sync_key(user, m.year, m.month));
    if (!present) return std::unexpected(present.error());
    if (!*present) needed.push_back(m);
  }
  return needed;
}

std::expected<void, StorageError> mark_month_synced(GameStore& store, const std::string& user, std::uint16_t year,
                                                    std::uint8_t month, std::uint64_t games_saved,
                                                    std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string text = stamp;
  std::string value;
  auto put_u64 = [&](std::uint64_t v) {
    // Lowest byte first, whatever the machine's byte order: 20, the length of a stamp such as
    // 2024-03-05T07:08:09Z, becomes 0x14 and seven zero bytes.
    for (int i = 0; i < 8; ++i) value += static_cast<char>(v >> (8 * i));
  };
  put_u64(text.size());
  value += text;
  put_u64(games_saved);
  return store.put(Tree::ChessComSync, sync_key(user, year, month), value);
}

}  // namespace morvex::database::kv
