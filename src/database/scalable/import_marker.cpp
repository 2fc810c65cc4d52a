/*
 * Writes, reads back and removes the mark of a running import, a small JSON object holding the
 * file's name and the first game id. Reading tells an absent mark from one that cannot be used,
 * and the wording of the notice depends on that difference.
 */
#include "database/scalable/import_marker.h"

#include <system_error>

#include "database/scalable/store_file.h"
#include "json/parser.h"
#include "json/writer.h"
#include "util/number_text.h"

namespace morvex::database {

namespace fs = std::filesystem;

std::expected<void, StoreError> write_import_marker(const fs::path& store_dir, const InterruptedImport& import) {
  json::Value doc = json::Value::object();
  doc.add("file", json::Value::string(import.file_name));
  doc.add("first_game_id", json::Value::unsigned_integer(import.first_game_id));
  return write_store_file(store_dir / kImportMarkerName, json::to_pretty_json(doc));
}

std::optional<FoundMarker> read_import_marker(const fs::path& store_dir) {
  const fs::path file = store_dir / kImportMarkerName;
  std::error_code ec;
  // With `ec` given, a check that fails returns false instead of throwing, so it counts as no
  // mark.
  if (!fs::exists(file, ec)) return std::nullopt;
  FoundMarker found;
  auto text = read_store_text_file(file);
  if (!text) return found;
  auto doc = json::parse(*text);
  if (!doc || !doc->is_object()) return found;
  const json::Value* name = doc->find("file");
  const json::Value* first = doc->find("first_game_id");
  if (name == nullptr || !name->is_string() || first == nullptr || !first->is_number()) return found;
  std::uint64_t id = 0;
  for (char c : first->text()) {
    // Only digits pass, so -1, 1.5 and 1e3 are refused. The bound is tested before multiplying:
    // `id` is then at most 1844674407370955160, and id * 10 + 9 still fits in 64 bits.
    if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10) return found;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Empty text would pass the loop with `id` still 0.
  if (first->text().empty()) return found;
  found.import = InterruptedImport{name->text(), id};
  return found;
}

void remove_import_marker(const fs::path& store_dir) {
  std::error_code ec;
  fs::remove(store_dir / kImportMarkerName, ec);
}

std::string interrupted_import_notice(const FoundMarker& found, std::uint64_t games_kept) {
  if (!found.import) return "An import was interrupted before it ended.";
  return "The import of " + found.import->file_name + " was interrupted; " + util::format_thousands(games_kept) +
         (games_kept == 1 ? " of its games was kept." : " of its games were kept.");
}

}  // namespace morvex::database
