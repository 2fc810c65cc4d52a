/*
 * Checks how rating, date and ECO texts are read, and the two ways they reach GameMetadata.
 * HeaderEditBuffers keeps a pending text per field, which the commit calls store one at a time;
 * the header editor copies the metadata into ToolbarState, and saving writes all of it back or
 * nothing. Both ways use the same error texts, and a refused text leaves the stored value as it
 * was.
 */
#include "app/move_list/header_fields.h"

#include <gtest/gtest.h>

#include <memory>

namespace morvex::app::move_list {
namespace {

TEST(HeaderFields, EloAcceptance) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> stored;  // when accepted
    bool accepted;
  };
  // An empty text is accepted as no rating, which differs from a stored 0. The limit is on the
  // value, not on the number of digits: 0004000 reads as 4000, while 4001 is refused. "2O00" holds
  // a letter O, and the twenty-digit text exceeds even 64 bits, so it must fail instead of
  // wrapping into range.
  const Case cases[] = {
      {"", std::nullopt, true},   {"0", 0, true},          {"2500", 2500, true},  {"4000", 4000, true},
      {"+5", 5, true},            {"+1500", 1500, true},   {"0004000", 4000, true}, {"4001", {}, false},
      {"25000", {}, false},       {"-5", {}, false},       {"+", {}, false},      {"-", {}, false},
      {"2O00", {}, false},        {" 2000", {}, false},    {"2000 ", {}, false},  {"99999999999999999999", {}, false},
      {"++5", {}, false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_header_elo(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.text;
    // validate_elo answers the other way round: it holds a message when the text is refused, so
    // its has_value is the opposite of the parser's.
    EXPECT_EQ(validate_elo(c.text).has_value(), !c.accepted) << c.text;
    if (parsed && c.accepted) {
      EXPECT_EQ(*parsed, c.stored) << c.text;
    }
    if (!parsed) {
      EXPECT_EQ(parsed.error(), kEloError) << c.text;
    }
  }
}

TEST(HeaderFields, DateAcceptance) {
  struct Case {
    const char* text;
    std::optional<std::string_view> error;
    std::optional<game::CalendarDate> stored;
  };
  // A well-formed text comes before a real day: 2024.13.40 has four, two and two digits split by
  // dots, so it gets the calendar message, while 2024.5.17 names a real day but fails on its
  // shape. 2024 is a leap year and 2023 is not, hence the two results for 02.29.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"2024.05.17", std::nullopt, game::CalendarDate{2024, 5, 17}},
      {"2024.02.29", std::nullopt, game::CalendarDate{2024, 2, 29}},
      {"2024.5.17", kDateFormatError, {}},
      {"2024-03-05", kDateFormatError, {}},
      {"24.03.05", kDateFormatError, {}},
      {"2024.03.05 ", kDateFormatError, {}},
      {"2024.02.30", kDateCalendarError, {}},
      {"2023.02.29", kDateCalendarError, {}},
      {"2024.13.40", kDateCalendarError, {}},
      {"2024.00.10", kDateCalendarError, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_header_date(c.text);
    if (c.error) {
      // ASSERT ends the test before error() is read from a result that holds a value.
      ASSERT_FALSE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed.error(), *c.error) << c.text;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(*parsed, c.stored) << c.text;
    }
  }
}

TEST(HeaderFields, EcoAcceptance) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // Accepted codes run from A00 to E99: one capital letter and exactly two digits. An empty text
  // is accepted as no code.
  const Case cases[] = {{"", true},      {"B07", true},  {"A00", true},  {"E99", true}, {"b07", false},
                        {"F10", false},  {"B7", false},  {"B077", false}, {"B", false}, {"B0x", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(parse_header_eco(c.text).has_value(), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(parse_header_eco(c.text).error(), kEcoError) << c.text;
    }
  }
}

TEST(HeaderFields, CommitStoresOnlyAcceptedTextsAndKeepsTheMessage) {
  // On the heap: GCC 12 wrongly sees an uninitialised optional string in a
  // stack copy of the header here.
  const auto owned = std::make_unique<game::GameMetadata>();
  game::GameMetadata& metadata = *owned;
  metadata.date = game::CalendarDate{2020, 1, 2};
  metadata.eco = "C20";
  metadata.white_elo = 2500;
  HeaderEditBuffers buffers;
  // Typed character by character: nothing is stored until the commit.
  buffers.date.text = "2024.0";
  EXPECT_EQ(metadata.date, (game::CalendarDate{2020, 1, 2}));
  buffers.date.text = "2024.02.30";
  commit_date(buffers.date, metadata);
  EXPECT_EQ(metadata.date, (game::CalendarDate{2020, 1, 2}));
  EXPECT_EQ(buffers.date.error, std::string(kDateCalendarError));
  EXPECT_EQ(buffers.date.text, "2024.02.30");  // the user's text stays to be corrected
  buffers.date.text = "2024.03.05";
  commit_date(buffers.date, metadata);
  EXPECT_EQ(metadata.date, (game::CalendarDate{2024, 3, 5}));
  EXPECT_FALSE(buffers.date.error);
  // After an accepted commit the text is reset to no value, which means that nothing is pending.
  // That differs from the empty string set next, a pending edit that clears the date.
  EXPECT_FALSE(buffers.date.text);
  buffers.date.text = "";
  commit_date(buffers.date, metadata);
  EXPECT_FALSE(metadata.date);

  buffers.white_elo.text = "25000";
  // commit_elo is given the rating itself, not the metadata, so the caller picks whose rating is
  // written.
  commit_elo(buffers.white_elo, metadata.white_elo);
  EXPECT_EQ(metadata.white_elo, std::optional<std::uint16_t>(2500));
  EXPECT_EQ(buffers.white_elo.error, std::string(kEloError));
  buffers.white_elo.text = "+2600";
  commit_elo(buffers.white_elo, metadata.white_elo);
  EXPECT_EQ(metadata.white_elo, std::optional<std::uint16_t>(2600));

  buffers.eco.text = "B";
  commit_eco(buffers.eco, metadata);
  EXPECT_EQ(metadata.eco, std::optional<std::string>("C20"));
  buffers.eco.text = "";
  commit_eco(buffers.eco, metadata);
  EXPECT_FALSE(metadata.eco);

  // No pending text: a commit does nothing.
  CommittedField idle;
  commit_eco(idle, metadata);
  EXPECT_FALSE(idle.error);
}

TEST(HeaderFields, StoredValuesFromElsewhereShowTheirMessage) {
  // These checks take values that are already stored: 4500 fits a uint16_t but exceeds the limit
  // of 4000. A missing value and an empty ECO text give no message.
  EXPECT_EQ(stored_elo_error(std::uint16_t{4500}), std::optional<std::string_view>(kEloError));
  EXPECT_EQ(stored_elo_error(std::uint16_t{4000}), std::nullopt);
  EXPECT_EQ(stored_elo_error(std::nullopt), std::nullopt);
  EXPECT_EQ(stored_eco_error(std::string("B07x")), std::optional<std::string_view>(kEcoError));
  EXPECT_EQ(stored_eco_error(std::string("")), std::nullopt);
  EXPECT_EQ(stored_eco_error(std::nullopt), std::nullopt);
}

TEST(HeaderEditorWindow, FillAndSave) {
  game::GameMetadata metadata;
  metadata.white = "Carlsen";
  metadata.white_elo = 2500;
  metadata.result = game::GameResult::Draw;
  ToolbarState toolbar;
  toolbar.elo_error = "old";
  fill_header_editor(toolbar, metadata);
  EXPECT_EQ(toolbar.header_white, "Carlsen");
  EXPECT_EQ(toolbar.header_white_elo, "2500");
  EXPECT_EQ(toolbar.header_date, "");
  EXPECT_EQ(toolbar.header_result, 2u);
  EXPECT_FALSE(toolbar.elo_error);

  // Every failing field is reported at once, and nothing is written.
  toolbar.header_editor_open = true;
  // The event is valid, but it must not be written while another field fails; the comparison with
  // before would show a partial save.
  toolbar.header_event = "Changed";
  toolbar.header_white_elo = "O";
  toolbar.header_black_elo = "4001";
  toolbar.header_date = "2024.13.40";
  toolbar.header_eco = "F00";
  const game::GameMetadata before = metadata;
  EXPECT_FALSE(save_header_editor(toolbar, metadata));
  EXPECT_EQ(metadata, before);
  EXPECT_TRUE(toolbar.header_editor_open);
  EXPECT_EQ(toolbar.elo_error, std::string(kEloError));
  EXPECT_EQ(toolbar.date_error, std::string(kDateCalendarError));
  EXPECT_EQ(toolbar.eco_error, std::string(kEcoError));
  // Correcting White's rating alone: the message now comes from Black's.
  toolbar.header_white_elo = "0";
  EXPECT_FALSE(save_header_editor(toolbar, metadata));
  EXPECT_EQ(toolbar.elo_error, std::string(kEloError));

  toolbar.header_black_elo = "+1500";
  toolbar.header_date = "2024.03.05";
  toolbar.header_eco = "";
  // An emptied name is stored as an empty string, while an empty ECO text or site becomes no
  // value.
  toolbar.header_white = "";
  // Index 9 names no result, so the save falls back to Unknown; Draw was index 2 above.
  toolbar.header_result = 9;
  EXPECT_TRUE(save_header_editor(toolbar, metadata));
  EXPECT_FALSE(toolbar.header_editor_open);
  EXPECT_EQ(metadata.event, std::optional<std::string>("Changed"));
  EXPECT_FALSE(metadata.site);
  EXPECT_EQ(metadata.white, "");
  EXPECT_EQ(metadata.white_elo, std::optional<std::uint16_t>(0));
  EXPECT_EQ(metadata.black_elo, std::optional<std::uint16_t>(1500));
  EXPECT_EQ(metadata.date, (game::CalendarDate{2024, 3, 5}));
  EXPECT_FALSE(metadata.eco);
  EXPECT_EQ(metadata.result, game::GameResult::Unknown);
}

// "?" is the unknown name: the editor's field starts empty with "?" as its
// placeholder, so typing gives the typed name, and a field left empty keeps
// "?"; a real name emptied stays empty.
TEST(HeaderEditorWindow, UnknownNamesArePlaceholdersNotText) {
  struct Case {
    const char* stored;
    const char* shown;
    bool unknown;
    const char* typed;  // the field's text at Save
    const char* saved;
  };
  const Case cases[] = {
      {"?", "", true, "", "?"},
      {"?", "", true, "Tester, Alice", "Tester, Alice"},
      {"Carlsen", "Carlsen", false, "", ""},
      {"", "", false, "", ""},
      {"??", "??", false, "??", "??"},
  };
  for (const Case& c : cases) {
    game::GameMetadata metadata;
    metadata.white = c.stored;
    metadata.black = c.stored;
    ToolbarState toolbar;
    fill_header_editor(toolbar, metadata);
    EXPECT_EQ(toolbar.header_white, c.shown) << c.stored;
    EXPECT_EQ(toolbar.header_white_unknown, c.unknown) << c.stored;
    EXPECT_EQ(toolbar.header_black_unknown, c.unknown) << c.stored;
    toolbar.header_white = c.typed;
    toolbar.header_black = c.typed;
    ASSERT_TRUE(save_header_editor(toolbar, metadata));
    EXPECT_EQ(metadata.white, c.saved) << c.stored << " " << c.typed;
    EXPECT_EQ(metadata.black, c.saved) << c.stored << " " << c.typed;
  }
}

// A message shown after Save goes as soon as its field reads, before the
// next Save; a field that still does not read keeps it, and no message
// appears while typing.
TEST(HeaderEditorWindow, MessagesClearWhenTheirFieldReads) {
  ToolbarState toolbar;
  toolbar.header_date = "2024.02.30";
  toolbar.header_white_elo = "5000";
  toolbar.header_black_elo = "x";
  toolbar.header_eco = "Z99";
  game::GameMetadata metadata;
  EXPECT_FALSE(save_header_editor(toolbar, metadata));
  // The steps below clear messages, so all three must be set first.
  ASSERT_TRUE(toolbar.date_error && toolbar.elo_error && toolbar.eco_error);
  struct Step {
    const char* date;
    const char* white_elo;
    const char* black_elo;
    const char* eco;
    bool date_error, elo_error, eco_error;
  };
  // The toolbar carries over from step to step, so the rows must run in this order. In the first
  // row White's 500 reads but Black's x does not, so their shared message stays. In the last row
  // the bad texts bring no message back, because recheck_header_editor removes messages and adds
  // none.
  const Step steps[] = {
      {"2024.02.3", "500", "x", "Z9", true, true, true},        // still not read: the messages stay
      {"2024.02.29", "500", "x", "B9", false, true, true},      // the date reads
      {"2024.02.29", "500", "1", "B90", false, false, false},   // both ratings and the code read
      {"2024.02.2x", "5000", "1", "Z", false, false, false},    // typing again adds nothing before Save
  };
  for (const Step& step : steps) {
    toolbar.header_date = step.date;
    toolbar.header_white_elo = step.white_elo;
    toolbar.header_black_elo = step.black_elo;
    toolbar.header_eco = step.eco;
    recheck_header_editor(toolbar);
    EXPECT_EQ(toolbar.date_error.has_value(), step.date_error) << step.date;
    EXPECT_EQ(toolbar.elo_error.has_value(), step.elo_error) << step.black_elo;
    EXPECT_EQ(toolbar.eco_error.has_value(), step.eco_error) << step.eco;
  }
}

}  // namespace
}  // namespace morvex::app::move_list
