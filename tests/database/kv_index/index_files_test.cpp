// The files of the on-disk position index: headers, searches, groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "database/kv_index/index_files.h"
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;
using morvex::testing::TempDir;
using morvex::testing::read_file;
using morvex::testing::write_file;

// Builds a run file by hand: 4 bytes of magic, 4 of version, 8 of count, then 26 bytes per entry.
// The count in the header and the number of entries appended are separate arguments, so a case can
// make the two disagree.
std::string run_bytes(std::uint32_t magic, std::uint32_t version, std::uint64_t count, std::size_t entries) {
  std::string b;
  put_u32(b, magic);
  put_u32(b, version);
  put_u64(b, count);
  for (std::size_t i = 0; i < entries; ++i) append_entry(b, IndexEntry{i, 0, i, 0});
  return b;
}

TEST(SortedRunTest, HeaderValidation) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: opens
  };
  // Integers are stored low byte first, so the text "KIRR" reads back as 0x5252494B, while a valid
  // file starts with the bytes "RRIK".
  std::string kirr = run_bytes(kRunMagic, 1, 0, 0);
  kirr.replace(0, 4, "KIRR");
  // Two entries need 16 + 2 * 26 = 68 bytes; with the 8 extra ones the file has 76 and must still
  // open.
  std::string longer = run_bytes(kRunMagic, 1, 2, 2) + "trailing";
  // Expected texts pin the byte offset of the field at fault: 0 for magic, 4 for version, 8 for
  // count. In the overflow case 2^63 * 26 is a multiple of 2^64, so a plain 64-bit product would
  // wrap to 0 and ask for just 16 bytes, which the 42-byte file has. The size check therefore has
  // to notice the overflow before it compares.
  const std::vector<Case> cases = {
      {"header only, no entries", run_bytes(kRunMagic, 1, 0, 0), ""},
      {"extra bytes are ignored", longer, ""},
      {"too short", "RRIK1234",
       "Index format error at byte offset 0: expected at least 16 bytes for header, got 8 bytes total file size"},
      {"magic", kirr, "Index format error at byte offset 0: expected magic 0x4B495252 (KIRR), got 0x5252494B"},
      {"version", run_bytes(kRunMagic, 2, 0, 0), "Index format error at byte offset 4: expected version 1, got version 2"},
      {"one byte short", run_bytes(kRunMagic, 1, 3, 3).substr(0, 16 + 26 * 3 - 1),
       "Index format error at byte offset 8: expected 94 bytes for 3 entries, got 93 bytes file size"},
      {"count overflows", run_bytes(kRunMagic, 1, 1ull << 63, 1),
       "Index format error at byte offset 8: expected more than 18446744073709551615 bytes for 9223372036854775808 "
       "entries, got 42 bytes file size"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path path = dir / "run_000001.dat";
    write_file(path, c.bytes);
    auto run = SortedRun::open(path);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a run that opened.
      EXPECT_TRUE(run.has_value()) << c.name << ": " << run.error().display();
    } else {
      // Stops before error() is read from a run that did open, which would be undefined; the
      // remaining cases are then not run.
      ASSERT_FALSE(run.has_value()) << c.name;
      EXPECT_EQ(run.error().display(), c.error) << c.name;
    }
  }
  auto missing = SortedRun::open(dir / "absent.dat");
  ASSERT_FALSE(missing.has_value());
  // The end of the text is the system's own wording for a file that does not exist.
  EXPECT_EQ(missing.error().display(), "Index I/O error: opening sorted run file " + (dir / "absent.dat").string() +
                                           ": No such file or directory");
}

TEST(SortedRunTest, SearchReturnsEveryEqualEntry) {
  TempDir dir;
  std::vector<IndexEntry> entries;
  for (std::uint64_t i = 0; i < 100; ++i) entries.push_back({i, 1, i, 0});
  // 500 entries share hash 1000 and differ in game id, a long stretch of equal keys that a search
  // must return whole, wherever in the stretch it first lands.
  for (std::uint64_t g = 0; g < 500; ++g) entries.push_back({1000, 2, g, static_cast<std::uint16_t>(g % 7)});
  for (std::uint64_t i = 0; i < 37; ++i) entries.push_back({2000 + i, 1, i, 0});
  // A run is kept in entry_less order: hash, then game id, then ply. The three loops already push
  // in that order, so the sort changes nothing here, but it keeps the input valid if the loops are
  // edited.
  std::sort(entries.begin(), entries.end(), entry_less);
  const fs::path path = dir / "run_000007.dat";
  ASSERT_TRUE(write_run_file(path, entries).has_value());
  EXPECT_FALSE(fs::exists(dir / "run_000007.tmp"));
  auto run = SortedRun::open(path);
  ASSERT_TRUE(run.has_value());
  // The number is taken from the file name: run_000007.dat gives 7.
  EXPECT_EQ(run->number(), 7u);
  EXPECT_EQ(run->search(1000).value().size(), 500u);
  EXPECT_EQ(run->search(5).value(), (std::vector<IndexEntry>{{5, 1, 5, 0}}));
  // 999 falls in the gap between the keys 99 and 1000, and UINT64_MAX lies past the last key,
  // 2036: a miss inside the range and one beyond its end.
  EXPECT_TRUE(run->search(999).value().empty());
  EXPECT_TRUE(run->search(UINT64_MAX).value().empty());
  // An empty run is searched without being mapped.
  write_file(dir / "run_000008.dat", run_bytes(kRunMagic, 1, 0, 0));
  auto empty = SortedRun::open(dir / "run_000008.dat");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->search(1).value().empty());
}

TEST(OffsetTableTest, Validation) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // One complete table of 32 bytes: magic, version 7, a count of 1, and the pair (42, 0) at 16
  // bytes per pair. Unlike a run file, which refuses version 2, a table is expected to open with
  // this version.
  std::string seven;
  put_u32(seven, kOffsetsMagic);
  put_u32(seven, 7);
  put_u64(seven, 1);
  put_u64(seven, 42);
  put_u64(seven, 0);
  std::string huge = seven;
  // Overwrites the count at bytes 8 to 15 with 2^63 - 1, low byte first. Times 16 plus the header,
  // that wraps to exactly 0 in 64 bits, a size that would let the 32-byte file through if the
  // overflow were missed.
  huge.replace(8, 8, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8));
  const std::vector<Case> cases = {
      {"version 7 accepted", seven, ""},
      {"short", "XRIK", "Index format error at byte offset 0: expected at least 16 bytes for offset table header, got 4 bytes"},
      {"magic", "KIRX" + seven.substr(4), "Index format error at byte offset 0: expected magic 0x4B495258 (KIRX), got 0x5852494B"},
      {"entries cut", seven.substr(0, 31), "Index format error at byte offset 16: expected 32 bytes for 1 entries, got 31 bytes"},
      {"count overflows", huge,
       "Index format error at byte offset 16: expected more than 18446744073709551615 bytes for 9223372036854775807 "
       "entries, got 32 bytes"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir / "t.offsets", c.bytes);
    auto table = read_offset_table(dir / "t.offsets");
    if (c.error.empty()) {
      // The table is dereferenced below, so a failed read has to end the test here.
      ASSERT_TRUE(table.has_value()) << c.name;
      EXPECT_EQ(*table, (OffsetTable{{42, 0}}));
    } else {
      ASSERT_FALSE(table.has_value()) << c.name;
      EXPECT_EQ(table.error().display(), c.error) << c.name;
    }
  }
}

TEST(OffsetTableTest, LargeTablesReadBackAsWritten) {
  // More pairs than one read slice, with keys and offsets using every byte.
  OffsetTable pairs;
  // The products wrap around 2^64, so keys do not ascend: the key for 2 is smaller than the key
  // for 1. The comparison at the end thus also proves that pairs come back in the order written,
  // not sorted by key.
  for (std::uint64_t i = 0; i < 200'003; ++i) pairs.emplace_back(i * 0x9E3779B97F4A7C15ull, i * 0x0101010101010101ull + 7);
  TempDir dir;
  ASSERT_TRUE(write_offset_table(dir / "t.offsets", pairs).has_value());
  auto table = read_offset_table(dir / "t.offsets");
  ASSERT_TRUE(table.has_value()) << table.error().display();
  EXPECT_EQ(*table, pairs);
}

// A file written in parts: the first through the writer, later ones copied
// into the tail it reserved for them, side by side and in any order.
TEST(FileWriterTest, LaterPartsLandInTheReservedTail) {
  TempDir dir;
  // The extra 17 bytes leave a short last piece when the file is copied in steps of a power of
  // two.
  std::string big(3 * 1024 * 1024 + 17, '\0');  // more than one copy step
  // The pattern repeats every 251 bytes, a prime, so a piece placed a power of two too early or
  // too late does not match by chance.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  write_file(dir / "part1", "first later part");
  write_file(dir / "part2", "");
  write_file(dir / "part3", big);
  FileWriter out(dir / "whole");
  out.buffer() += "head, buffered";
  // Declarators are evaluated left to right, so the reservations follow one another: 14 bytes are
  // still in the buffer, hence the first part starts at 14, the second at 14 + 16 = 30, and the
  // empty one takes no room, so the third starts at 30 too.
  const std::uint64_t at1 = out.reserve_tail(16), at2 = out.reserve_tail(0), at3 = out.reserve_tail(big.size());
  EXPECT_EQ(at1, 14u);
  EXPECT_EQ(at2, 30u);
  EXPECT_EQ(at3, 30u);
  // Reserved bytes count towards the size before anything has been copied into them.
  EXPECT_EQ(out.size(), 30 + big.size());
  // One result slot per copy, so the two threads write to different objects and need no lock.
  std::expected<void, IndexError> copied[3];
  // This copy runs while the main thread copies the two others through the same descriptor. Each
  // is given its own offset, so none may depend on the file position they share.
  std::thread t3([&] { copied[2] = copy_file_into(dir / "part3", out.descriptor(), out.path(), at3); });
  copied[0] = copy_file_into(dir / "part1", out.descriptor(), out.path(), at1);
  copied[1] = copy_file_into(dir / "part2", out.descriptor(), out.path(), at2);
  // Joined before the results are read, and before an assertion can return: destroying a thread
  // that is still joinable ends the program.
  t3.join();
  for (const auto& c : copied) ASSERT_TRUE(c.has_value()) << c.error().display();
  // Text added after the reservations belongs behind them, at offset 30 + 3145745, not behind the
  // head.
  out.buffer() += "tail";
  ASSERT_TRUE(out.finish().has_value());
  EXPECT_EQ(read_file(dir / "whole"), "head, buffered" + std::string("first later part") + big + "tail");
}

TEST(FileWriterTest, CopyAndSyncFailuresNameTheirFile) {
  TempDir dir;
  FileWriter out(dir / "whole");
  auto copied = copy_file_into(dir / "missing", out.descriptor(), out.path(), 0);
  ASSERT_FALSE(copied.has_value());
  // Position 0 means the text starts with this prefix; the system's reason after it is left open.
  EXPECT_EQ(copied.error().display().find("Index I/O error: opening " + (dir / "missing").string()), 0u)
      << copied.error().display();
  write_file(dir / "present", "x");
  // The file that exists comes first, so the error has to name the path that failed and not simply
  // the first of the list.
  const fs::path paths[] = {dir / "present", dir / "gone"};
  auto synced = sync_files(paths);
  ASSERT_FALSE(synced.has_value());
  EXPECT_NE(synced.error().display().find("syncing file " + (dir / "gone").string()), std::string::npos)
      << synced.error().display();
  const fs::path present[] = {dir / "present"};
  EXPECT_TRUE(sync_files(present).has_value());
}

// Tier files with two pawn structures: 10 -> {100, 200}, 20 -> {300}.
void write_tiers(const fs::path& dir, bool truncate_last_group, bool offsets) {
  std::string t1 = encode_tier1_group(10, std::vector<std::uint64_t>{100, 200});
  // The size before the next group is appended is that group's start, which is what the offset
  // table stores for it.
  const std::uint64_t second1 = t1.size();
  t1 += encode_tier1_group(20, std::vector<std::uint64_t>{300});
  std::string t2 = encode_tier2_group(100, std::vector<PositionHit>{{1, 0}, {2, 4}});
  const std::uint64_t second2 = t2.size();
  t2 += encode_tier2_group(200, std::vector<PositionHit>{{3, 1}});
  const std::uint64_t third2 = t2.size();
  t2 += encode_tier2_group(300, std::vector<PositionHit>{{4, 2}, {5, 2}});
  // Cuts into the group of position 300 alone. Its offset, taken earlier, still points at its
  // first byte, so a reader finds the group but not all of its bytes.
  if (truncate_last_group) t2.resize(t2.size() - 3);
  write_file(dir / "tier1.idx", t1);
  write_file(dir / "tier2.idx", t2);
  if (offsets) {
    ASSERT_TRUE(write_offset_table(dir / "tier1.offsets", {{10, 0}, {20, second1}}).has_value());
    ASSERT_TRUE(write_offset_table(dir / "tier2.offsets", {{100, 0}, {200, second2}, {300, third2}}).has_value());
  }
}

TEST(TierReaderTest, SearchesWithAndWithoutOffsetTables) {
  // Both ways of finding a group must give the same counts and the same hits, so one set of
  // expectations serves for both.
  for (const bool offsets : {true, false}) {
    SCOPED_TRACE(offsets ? "with offset tables" : "walking the files");
    TempDir dir;
    write_tiers(dir.path(), false, offsets);
    auto tiers = TierReader::open(dir.path(), true);
    ASSERT_TRUE(tiers.has_value()) << tiers.error().display();
    EXPECT_EQ((*tiers)->tier1_groups(), 2u);
    EXPECT_EQ((*tiers)->tier2_groups(), 3u);
    EXPECT_EQ((*tiers)->search_position(100, 10), (std::vector<PositionHit>{{1, 0}, {2, 4}}));
    EXPECT_TRUE((*tiers)->search_position(100, 20).empty());  // the group of 20 does not list 100
    EXPECT_TRUE((*tiers)->search_position(999, 10).empty());
    // Goes through both tiers: tier 1 gives positions 100 and 200 for structure 10, and tier 2
    // gives two hits for the first and one for the second, joined in that order.
    EXPECT_EQ((*tiers)->search_pawn_structure(10), (std::vector<PositionHit>{{1, 0}, {2, 4}, {3, 1}}));
    EXPECT_TRUE((*tiers)->search_pawn_structure(15).empty());
  }
}

TEST(TierReaderTest, TruncatedGroupsReadAsEmptyAndMissingFilesAsEmptyTiers) {
  TempDir dir;
  write_tiers(dir.path(), true, true);
  auto tiers = TierReader::open(dir.path(), true);
  ASSERT_TRUE(tiers.has_value());
  // A group cut short gives no hits at all, neither an error nor the part that could still be
  // read; the group before it is not affected.
  EXPECT_TRUE((*tiers)->search_position(300, 20).empty());
  EXPECT_EQ((*tiers)->search_position(200, 10), (std::vector<PositionHit>{{3, 1}}));
  // An offset that points within 12 bytes of the end finds nothing.
  const auto size = fs::file_size(dir / "tier2.idx");
  // Structure 10 still lists position 200 in tier 1, so the empty result below comes from the
  // offset in tier 2. The directory is opened again to read the new table.
  ASSERT_TRUE(write_offset_table(dir / "tier2.offsets", {{100, 0}, {200, size - 11}}).has_value());
  auto near_end = TierReader::open(dir.path(), true);
  ASSERT_TRUE(near_end.has_value());
  EXPECT_TRUE((*near_end)->search_position(200, 10).empty());
  // A damaged offset table fails the open.
  write_file(dir / "tier1.offsets", "junk");
  EXPECT_FALSE(TierReader::open(dir.path(), true).has_value());

  TempDir none;
  auto empty = TierReader::open(none.path(), true);
  ASSERT_TRUE(empty.has_value());
  // A directory without tier files opens as an index with no groups, unlike one with a damaged
  // table.
  EXPECT_EQ((*empty)->tier2_groups(), 0u);
  EXPECT_TRUE((*empty)->search_pawn_structure(10).empty());
}

TEST(TombstoneFileTest, RoundTripAndDamagedFiles) {
  TempDir dir;
  ASSERT_TRUE(write_tombstones(dir.path(), {{7, 3}, {2, kHideEverywhere}}).has_value());
  EXPECT_EQ(read_tombstones(dir.path()).value(), (Tombstones{{7, 3}, {2, kHideEverywhere}}));
  // Without the run numbers (the short form) every entry stays hidden.
  std::string short_form;
  // The short form is a 4-byte magic, an 8-byte count and 8 bytes per game id: 20 bytes for one
  // game.
  put_u32(short_form, kTombstoneMagic);
  put_u64(short_form, 1);
  put_u64(short_form, 9);
  write_file(dir / "tombstones.bin", short_form);
  EXPECT_EQ(read_tombstones(dir.path()).value(), (Tombstones{{9, kHideEverywhere}}));
  // 11 bytes are one less than magic and count need, the second has a wrong magic, and the third
  // lacks the last byte of its game id. Each reads as an empty set, not as an error.
  for (const std::string& damaged : {std::string("KIRT1234567"), "XXXX" + short_form.substr(4), short_form.substr(0, 19)}) {
    write_file(dir / "tombstones.bin", damaged);
    EXPECT_TRUE(read_tombstones(dir.path()).value().empty());
  }
  // Writing an empty set removes the file, here the damaged one left by the loop.
  ASSERT_TRUE(write_tombstones(dir.path(), {}).has_value());
  EXPECT_FALSE(fs::exists(dir / "tombstones.bin"));
}

TEST(RunFilesTest, ListingKeepsOnlyDatFilesInNumberOrder) {
  TempDir dir;
  // The files are empty because the listing goes by name. The ending is matched with its case, so
  // .DAT is left out. Compared as text, run_1000000 would come before run_999999; the numbers
  // decide instead.
  for (const char* name : {"run_000010.dat", "run_000002.dat", "run_000001.tmp", "run_000003.DAT", "run_1000000.dat",
                           "run_999999.dat"}) {
    write_file(dir / name, "");
  }
  std::vector<std::string> names;
  for (const fs::path& p : list_run_files(dir.path())) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"run_000002.dat", "run_000010.dat", "run_999999.dat", "run_1000000.dat"}));
  EXPECT_TRUE(list_run_files(dir / "absent").empty());
  // Numbers are padded to at least six digits and longer ones are kept whole.
  EXPECT_EQ(run_file_name(1), "run_000001.dat");
  EXPECT_EQ(run_file_name(1234567), "run_1234567.dat");
}


TEST(RunOrderTest, SortEntriesGivesTheOrderOfAComparisonSort) {
  // Entries as a block of games makes them (game by game, ply by ply) but
  // with hashes drawn from `distinct` values spread as `spread` says, then
  // shuffled: equal hashes must still come out by game id and ply.
  enum class Spread { Even, SameTopBits, Extremes };
  struct Case {
    const char* name;
    std::size_t count;
    std::uint64_t distinct;
    Spread spread;
  };
  const Case cases[] = {
      {"empty", 0, 1, Spread::Even},
      {"one", 1, 1, Spread::Even},
      {"small, below the bucketed size", 3000, 500, Spread::Even},
      {"just at the bucketed size", 4096, 4096, Spread::Even},
      {"large, few repeats", 200'000, 150'000, Spread::Even},
      {"large, a few positions in every game", 200'000, 40, Spread::Even},
      {"every hash in one bucket", 50'000, 5'000, Spread::SameTopBits},
      {"hashes at both ends of the range", 50'000, 6, Spread::Extremes},
  };
  // A fixed seed gives the same data on repeated runs, so a failure can be reproduced.
  std::mt19937_64 random(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> values(c.distinct);
    for (std::uint64_t i = 0; i < c.distinct; ++i) {
      switch (c.spread) {
        case Spread::Even: values[i] = random(); break;
        // The shift leaves 44 random bits below the fixed ones, so the top 20 bits are the same
        // for all of these hashes and splitting by leading bits separates nothing.
        case Spread::SameTopBits: values[i] = 0xABCD000000000000ULL | (random() >> 20); break;
        // Six values come out as 0, the maximum, 1, the maximum less 1, 2 and the maximum less 2,
        // leaving everything between the two ends empty.
        case Spread::Extremes: values[i] = i % 2 == 0 ? i / 2 : ~std::uint64_t{0} - i / 2; break;
      }
    }
    std::vector<IndexEntry> entries;
    // No pair of game and ply occurs twice, so there is exactly one correct order and the result
    // can be compared entry by entry. A count of 0 enters neither loop.
    for (std::uint64_t game = 0; entries.size() < c.count; ++game) {
      for (std::uint16_t ply = 0; ply < 60 && entries.size() < c.count; ++ply) {
        const std::uint64_t hash = values[random() % c.distinct];
        // The second hash follows from the first, so an entry whose fields were mixed with
        // another's while being moved would show up in the comparison.
        entries.push_back({hash, hash ^ 0x5555, game, ply});
      }
    }
    std::shuffle(entries.begin(), entries.end(), random);
    std::vector<IndexEntry> expected = entries;
    std::sort(expected.begin(), expected.end(), entry_less);
    sort_entries(entries);
    ASSERT_EQ(entries.size(), expected.size());
    EXPECT_TRUE(entries == expected);
  }
}


TEST(EntryArraysTest, ArraysHandedBackAreTakenAgainWithinTheirBound) {
  // The kept arrays outlive a single test, so start from none; otherwise one left by an earlier
  // test could be handed out below.
  release_entry_arrays();
  // An array handed back is taken again for a need it fits, empty, and the
  // smallest that fits goes first.
  auto array_of = [](std::size_t capacity) {
    std::vector<IndexEntry> a;
    a.reserve(capacity);
    // Half filled, so that an array coming back empty shows that its old entries were dropped.
    a.resize(capacity / 2, IndexEntry{1, 2, 3, 4});
    return a;
  };
  std::vector<IndexEntry> large = array_of(1 << 20), middle = array_of(1 << 18);
  // The address identifies the storage after the vectors have been moved, which tells a reused
  // array from a new one.
  const IndexEntry* large_data = large.data();
  const IndexEntry* middle_data = middle.data();
  // The larger array is given first, so getting the middle one for 100,000 entries shows a choice
  // by size and not by order of return.
  give_entry_array(std::move(large));
  give_entry_array(std::move(middle));
  EXPECT_TRUE(large.empty() && large.capacity() == 0);
  std::vector<IndexEntry> taken = take_entry_array(100'000);
  EXPECT_EQ(taken.data(), middle_data);
  EXPECT_TRUE(taken.empty());
  std::vector<IndexEntry> bigger = take_entry_array(300'000);
  EXPECT_EQ(bigger.data(), large_data);
  // None fits now: a new array, with room for the need.
  std::vector<IndexEntry> fresh = take_entry_array(1 << 21);
  EXPECT_GE(fresh.capacity(), std::size_t{1} << 21);
  // Small arrays are not kept; past the bound the rest are freed; a release
  // frees all.
  std::vector<IndexEntry> small = array_of(64);
  give_entry_array(std::move(small));
  // Had the small array been kept, it would fit this need and show its capacity of 64.
  EXPECT_NE(take_entry_array(32).capacity(), 64u);
  // 40 x 32 MiB, over the bound (only reserved: no page is touched).
  for (int i = 0; i < 40; ++i) {
    std::vector<IndexEntry> a;
    a.reserve(1 << 20);
    give_entry_array(std::move(a));
  }
  std::size_t kept = 0;
  // Empties the store, counting as it goes. Each assignment frees the array taken before, which is
  // not given back. The loop ends at the first array with another capacity, so it relies on new
  // arrays not having exactly 2^20.
  for (std::vector<IndexEntry> a = take_entry_array(1 << 20); a.capacity() == (std::size_t{1} << 20);
       a = take_entry_array(1 << 20)) {
    ++kept;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 40u);
  give_entry_array(array_of(1 << 20));
  release_entry_arrays();
  EXPECT_NE(take_entry_array(1 << 20).capacity(), std::size_t{1} << 20);
}

TEST(RunOrderTest, SortingIntoReusedArraysGivesTheSameOrder) {
  // Arrays handed back still hold their old entries and may be larger or
  // smaller than the next block: none of it may show in the sorted result.
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> positions(5000);
  for (std::uint64_t& p : positions) p = random();
  auto block = [&](std::size_t n) {
    std::vector<IndexEntry> entries(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Games of 40 plies make each pair of game and ply unique, so entries with equal hashes
      // still have one correct order, whatever the random second hash is.
      entries[i] = {positions[random() % positions.size()], random(), i / 40, static_cast<std::uint16_t>(i % 40)};
    }
    return entries;
  };
  release_entry_arrays();
  // The sizes go down, up, past the largest so far, and far down again, so a block meets arrays
  // both too large and too small for it.
  for (const std::size_t n : {300'000u, 120'000u, 299'000u, 310'000u, 5'000u, 20'000u}) {
    SCOPED_TRACE(n);
    const std::vector<IndexEntry> entries = block(n);
    std::vector<IndexEntry> expected = entries;
    std::sort(expected.begin(), expected.end(), entry_less);
    std::vector<IndexEntry> sorted = sorted_entries(entries);
    EXPECT_TRUE(sorted == expected);
    // Handing the result back is what gives the next size an array with old entries to reuse.
    give_entry_array(std::move(sorted));
  }
  release_entry_arrays();
}

TEST(RunOrderTest, ARunOfSortedPartsHoldsTheirEntriesMerged) {
  // Parts of different lengths (empty ones, one entry, more than the writer
  // encodes at once), ending at different places of the merge; the file must
  // be the header and every entry in run order, written one by one.
  struct Case {
    const char* name;
    std::vector<std::size_t> part_sizes;
  };
  // The writer encodes 256 entries at a time: 257 leaves one over, and 100 + 156 fills a chunk
  // exactly from two parts. Having no parts must still give a 16-byte file with a count of 0.
  const Case cases[] = {
      {"no parts", {}},
      {"only empty parts", {0, 0}},
      {"one entry", {1}},
      {"one part, just over a chunk", {257}},
      {"two parts making exactly a chunk", {100, 156}},
      {"many parts, some empty, uneven", {0, 1, 700, 3, 0, 2048, 255, 90}},
      {"seventeen parts", {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56}},
  };
  std::mt19937_64 random(7);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<IndexEntry>> parts;
    std::vector<IndexEntry> all;
    // Counts on across the parts, so no two entries share a game id and the merged order has no
    // ties.
    std::uint64_t game = 0;
    for (const std::size_t size : c.part_sizes) {
      std::vector<IndexEntry> part;
      // Few distinct hashes, so that equal hashes meet across parts.
      for (std::size_t i = 0; i < size; ++i) part.push_back({random() % 97, random(), game++, static_cast<std::uint16_t>(i)});
      // The parts have to be in order on their own, since writing them merges them and does not
      // sort inside a part.
      std::sort(part.begin(), part.end(), entry_less);
      all.insert(all.end(), part.begin(), part.end());
      parts.push_back(std::move(part));
    }
    std::sort(all.begin(), all.end(), entry_less);
    // The expected bytes are built without the writer: 16 for the header and 26 per entry, so 6698
    // for the part of 257.
    std::string expected;
    put_u32(expected, kRunMagic);
    put_u32(expected, 1);
    put_u64(expected, all.size());
    for (const IndexEntry& e : all) append_entry(expected, e);
    const fs::path path = dir / "run_1.dat";
    ASSERT_TRUE(write_run_file(path, parts).has_value());
    EXPECT_TRUE(morvex::testing::read_file(path) == expected);
    // The same entries given as one sorted list must produce the same bytes, replacing the file
    // just written.
    ASSERT_TRUE(write_run_file(path, all).has_value());
    EXPECT_TRUE(morvex::testing::read_file(path) == expected);
  }
}

}  // namespace
}  // namespace morvex::database::kv
