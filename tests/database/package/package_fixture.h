#pragma once
// Helpers of the package tests: archives built member by member with libzip
// (hostile ones included), the raw central directory of an archive, and a
// DuckDB connection for reading Parquet members back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"
#include "support/files.h"

namespace morvex::database::package::testing {

struct TestMember {
  std::string name;
  std::string bytes;
  bool symlink = false;  // stored with Unix link attributes
};

// Writes `members` in order as a ZIP archive at `path` (Deflate).
inline void write_test_zip(const std::filesystem::path& path, const std::vector<TestMember>& members) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "zip_open " << code;
  for (const TestMember& member : members) {
    zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = member.name.back() == '/' ? zip_dir_add(archive, member.name.c_str(), 0)
                                                         : zip_file_add(archive, member.name.c_str(), source, 0);
    if (member.name.back() == '/') zip_source_free(source);
    ASSERT_GE(index, 0) << member.name << ": " << zip_strerror(archive);
    if (member.symlink) {
      const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16;
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 attributes),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Renames members by rewriting their names in the archive's bytes (both
// headers); `from` and `to` have one length. libzip refuses to write two
// members of one name, which hostile archives have.
inline void rename_member_bytes(const std::filesystem::path& zip, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = morvex::testing::read_file(zip);
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
  }
  morvex::testing::write_file(zip, bytes);
}

// One entry of an archive's central directory, read from the raw bytes.
struct CentralEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t extra_length = 0;
};

inline std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
inline std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

inline std::vector<CentralEntry> central_directory(const std::string& zip) {
  std::vector<CentralEntry> entries;
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return entries;
  const std::uint16_t count = le16(zip, end + 10);
  std::size_t at = le32(zip, end + 16);
  for (std::uint16_t i = 0; i < count && at + 46 <= zip.size(); ++i) {
    if (le32(zip, at) != 0x02014b50u) break;
    CentralEntry entry;
    entry.version_needed = le16(zip, at + 6);
    entry.flags = le16(zip, at + 8);
    entry.method = le16(zip, at + 10);
    entry.dos_time = le16(zip, at + 12);
    entry.dos_date = le16(zip, at + 14);
    const std::uint16_t name_length = le16(zip, at + 28);
    entry.extra_length = le16(zip, at + 30);
    const std::uint16_t comment_length = le16(zip, at + 32);
    entry.name = zip.substr(at + 46, name_length);
    entries.push_back(entry);
    at += 46u + name_length + entry.extra_length + comment_length;
  }
  return entries;
}

// The bytes of one member, read back through libzip; none when missing.
inline std::optional<std::string> read_member(const std::filesystem::path& zip_path, const std::string& name) {
  int code = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return std::nullopt;
  std::optional<std::string> out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    if (file != nullptr) {
      std::string bytes(static_cast<std::size_t>(st.size), '\0');
      if (zip_fread(file, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = std::move(bytes);
      zip_fclose(file);
    }
  }
  zip_discard(archive);
  return out;
}

// Member names and methods in archive order, as libzip lists them.
struct ListedMember {
  std::string name;
  std::uint16_t method = 0;
  bool encrypted = false;
  bool operator==(const ListedMember&) const = default;
};
inline std::vector<ListedMember> list_members(const std::filesystem::path& zip_path) {
  std::vector<ListedMember> out;
  int code = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    out.push_back({st.name, st.comp_method, st.encryption_method != ZIP_EM_NONE});
  }
  zip_discard(archive);
  return out;
}

// A plain in-memory DuckDB for reading written files.
class Inspector {
 public:
  Inspector() {
    auto database = duckdb::Database::open(":memory:");
    EXPECT_TRUE(database);
    database_.emplace(std::move(*database));
    auto connection = database_->connect();
    EXPECT_TRUE(connection);
    connection_.emplace(std::move(*connection));
  }
  // Every row, each cell as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> text_rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    auto result = connection_->query(sql);
    EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().message);
    if (!result) return out;
    for (const auto& row : result->rows()) {
      std::vector<std::string> cells;
      for (const auto& cell : row) cells.push_back(cell.is_null() ? "NULL" : cell_text(cell));
      out.push_back(std::move(cells));
    }
    return out;
  }
  static std::string lit(const std::filesystem::path& path) { return duckdb::quote_literal(path.string()); }

 private:
  static std::string cell_text(const duckdb::SqlValue& v) {
    using Kind = duckdb::SqlValue::Kind;
    switch (v.kind) {
      case Kind::Text:
      case Kind::Blob: return v.text;
      default: break;
    }
    return v.debug();  // queries cast to VARCHAR; anything else shows its kind
  }
  std::optional<duckdb::Database> database_;
  std::optional<duckdb::Connection> connection_;
};

}  // namespace morvex::database::package::testing
