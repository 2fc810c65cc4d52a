/*
 * Checks the date, Elo and ECO texts of a game's header and moves them between edit fields and
 * metadata. The validate functions judge the text alone, and the parse functions run them first
 * and then convert. Single fields go through the commit functions and the header window through
 * save_header_editor; both use the same parsers, so they accept the same texts. A refused text
 * stays in its field with an error and leaves the metadata as it was.
 */
#include "app/move_list/header_fields.h"

#include <algorithm>
#include <charconv>

namespace morvex::app::move_list {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY.MM.DD", where the month and the day may each be "??" (unknown).
bool date_shape(std::string_view text) {
  // The length test comes first because the fixed indices below rely on ten characters.
  if (text.size() != 10 || text[4] != '.' || text[7] != '.') return false;
  for (std::size_t i : {0, 1, 2, 3})
    if (!is_digit(text[i])) return false;
  // Only the shape is judged: "2024.13.01" passes here and is left to the calendar parser, while
  // "2024.1?.01" fails.
  for (std::size_t at : {5, 8}) {
    const std::string_view part = text.substr(at, 2);
    if (part != "??" && !(is_digit(part[0]) && is_digit(part[1]))) return false;
  }
  return true;
}

// The result of from_chars is not looked at, and a number too large for T would leave 0. Callers
// therefore pass only digits, with leading zeros cut and the value or length limited first.
template <class T>
T digits_value(std::string_view digits) {
  T value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

std::optional<std::string> optional_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string_view> validate_date(std::string_view text) {
  if (text.empty() || date_shape(text)) return std::nullopt;
  return kDateFormatError;
}

std::optional<std::string_view> validate_elo(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  // A lone "+" is refused here, as nothing is left after the sign.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return kEloError;
  // Leading zeros are allowed; the value must stay within 4000.
  const auto first = digits.find_first_not_of('0');
  // Only zeros means the value 0, which is within the limit.
  if (first == std::string_view::npos) return std::nullopt;
  digits.remove_prefix(first);
  // Length is tested first, so at most four digits are converted: "0004000" passes, "4001" fails
  // by value and "12345" by length.
  if (digits.size() > 4 || digits_value<std::uint32_t>(digits) > 4000) return kEloError;
  return std::nullopt;
}

std::optional<std::string_view> validate_eco(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // "B90" passes; "b90" and "F12" do not.
  if (text.size() == 3 && text[0] >= 'A' && text[0] <= 'E' && is_digit(text[1]) && is_digit(text[2]))
    return std::nullopt;
  return kEcoError;
}

std::expected<std::optional<game::CalendarDate>, std::string_view> parse_header_date(std::string_view text) {
  if (auto error = validate_date(text)) return std::unexpected(*error);
  if (text.empty() || text == "????.??.??") return std::nullopt;
  auto date = game::parse_calendar_date(text, '.');
  if (!date) return std::unexpected(kDateCalendarError);
  return *date;
}

// An error means the text was refused, and an empty optional means the field was empty. "+0150"
// gives 150, while "000" gives 0, which is not the same as no rating.
std::expected<std::optional<std::uint16_t>, std::string_view> parse_header_elo(std::string_view text) {
  if (auto error = validate_elo(text)) return std::unexpected(*error);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  const auto first = text.find_first_not_of('0');
  if (first == std::string_view::npos) return std::uint16_t{0};
  // Fits 16 bits because validate_elo has limited the value to 4000.
  return digits_value<std::uint16_t>(text.substr(first));
}

std::expected<std::optional<std::string>, std::string_view> parse_header_eco(std::string_view text) {
  if (auto error = validate_eco(text)) return std::unexpected(*error);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string date_text(const game::GameMetadata& metadata) { return game::date_field_text(metadata); }

std::string elo_text(const std::optional<std::uint16_t>& elo) { return elo ? std::to_string(*elo) : std::string(); }

// Checking through the text applies the field's own rules: a stored 5000 fits the type but is
// reported, and a missing rating becomes an empty text, which passes.
std::optional<std::string_view> stored_elo_error(const std::optional<std::uint16_t>& elo) {
  return validate_elo(elo_text(elo));
}

std::optional<std::string_view> stored_eco_error(const std::optional<std::string>& eco) {
  return eco ? validate_eco(*eco) : std::nullopt;
}

namespace {

// No text means there is nothing to commit. A refused text stays in the field beside its error so
// the user can correct it; an accepted one is stored and then both are cleared. An empty text is
// accepted and stores an empty optional, which removes the old value.
template <class Parse, class Store>
void commit(CommittedField& field, Parse parse, Store store) {
  if (!field.text) return;
  auto parsed = parse(*field.text);
  if (!parsed) {
    field.error = std::string(parsed.error());
    return;
  }
  store(std::move(*parsed));
  field.text.reset();
  field.error.reset();
}

}  // namespace

void commit_date(CommittedField& field, game::GameMetadata& metadata) {
  commit(field, parse_header_date, [&](auto value) {
    metadata.date = value;
    metadata.extra_tags.erase("Date");  // a kept text the user replaced
  });
}

void commit_elo(CommittedField& field, std::optional<std::uint16_t>& elo) {
  commit(field, parse_header_elo, [&](auto value) { elo = value; });
}

void commit_eco(CommittedField& field, game::GameMetadata& metadata) {
  commit(field, parse_header_eco, [&](auto value) { metadata.eco = std::move(value); });
}

// Overwrites the window's buffers and clears its errors, but leaves the open flag to the caller.
void fill_header_editor(ToolbarState& toolbar, const game::GameMetadata& metadata) {
  toolbar.header_event = metadata.event.value_or("");
  toolbar.header_site = metadata.site.value_or("");
  toolbar.header_date = date_text(metadata);
  toolbar.header_round = metadata.round.value_or("");
  toolbar.header_white_unknown = metadata.white == kUnknownName;
  toolbar.header_black_unknown = metadata.black == kUnknownName;
  toolbar.header_white = toolbar.header_white_unknown ? std::string() : metadata.white;
  toolbar.header_black = toolbar.header_black_unknown ? std::string() : metadata.black;
  // The toolbar's result index and GameResult must keep the same numbering, since this cast and
  // the one in save_header_editor convert directly between them.
  toolbar.header_result = static_cast<std::size_t>(metadata.result);
  toolbar.header_white_elo = elo_text(metadata.white_elo);
  toolbar.header_black_elo = elo_text(metadata.black_elo);
  toolbar.header_eco = metadata.eco.value_or("");
  toolbar.elo_error.reset();
  toolbar.date_error.reset();
  toolbar.eco_error.reset();
}

// Parses everything into locals before the first write, so one refused field leaves the metadata
// whole and all errors show at once.
bool save_header_editor(ToolbarState& toolbar, game::GameMetadata& metadata) {
  const auto white_elo = parse_header_elo(toolbar.header_white_elo);
  const auto black_elo = parse_header_elo(toolbar.header_black_elo);
  // A date text kept as written (it did not read) stays while it is not edited.
  const bool date_kept = !metadata.date && metadata.extra_tags.contains("Date") &&
                         toolbar.header_date == metadata.extra_tags.at("Date");
  // An empty optional stands for success here, so the kept text is not parsed; it is not stored
  // either, as the date is written only when not kept.
  const auto date = date_kept ? std::expected<std::optional<game::CalendarDate>, std::string_view>(std::nullopt)
                              : parse_header_date(toolbar.header_date);
  const auto eco = parse_header_eco(toolbar.header_eco);
  toolbar.elo_error.reset();
  // Both ratings share one error text, and White's comes first.
  if (!white_elo)
    toolbar.elo_error = std::string(white_elo.error());
  else if (!black_elo)
    toolbar.elo_error = std::string(black_elo.error());
  toolbar.date_error = date ? std::nullopt : std::optional<std::string>(date.error());
  toolbar.eco_error = eco ? std::nullopt : std::optional<std::string>(eco.error());
  if (toolbar.elo_error || toolbar.date_error || toolbar.eco_error) return false;
  metadata.event = optional_text(toolbar.header_event);
  metadata.site = optional_text(toolbar.header_site);
  if (!date_kept) {
    metadata.date = *date;
    metadata.extra_tags.erase("Date");
  }
  metadata.round = optional_text(toolbar.header_round);
  // "?" returns only when it was the stored name and the field is still empty; clearing another
  // name stores an empty text.
  const auto name = [](const std::string& text, bool unknown) {
    return text.empty() && unknown ? std::string(kUnknownName) : text;
  };
  metadata.white = name(toolbar.header_white, toolbar.header_white_unknown);
  metadata.black = name(toolbar.header_black, toolbar.header_black_unknown);
  // An index above 3 becomes 3, the result "*".
  metadata.result = static_cast<game::GameResult>(std::min<std::size_t>(toolbar.header_result, 3));
  metadata.white_elo = *white_elo;
  metadata.black_elo = *black_elo;
  metadata.eco = *eco;
  toolbar.header_editor_open = false;
  return true;
}

// Removes errors whose text now reads but adds none; new ones come from save_header_editor.
void recheck_header_editor(ToolbarState& toolbar) {
  if (toolbar.date_error && parse_header_date(toolbar.header_date)) toolbar.date_error.reset();
  // The shared error goes only when both ratings read.
  if (toolbar.elo_error && parse_header_elo(toolbar.header_white_elo) && parse_header_elo(toolbar.header_black_elo))
    toolbar.elo_error.reset();
  if (toolbar.eco_error && parse_header_eco(toolbar.header_eco)) toolbar.eco_error.reset();
}

}  // namespace morvex::app::move_list
