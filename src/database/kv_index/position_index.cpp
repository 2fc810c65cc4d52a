#include "database/kv_index/position_index.h"

namespace morvex::database::kv {

IndexError IndexError::io(std::string context, std::error_code code) {
  IndexError e;
  e.kind = Kind::Io;
  e.context = std::move(context);
  e.code = code;
  return e;
}

IndexError IndexError::format(std::uint64_t offset, std::string expected, std::string got) {
  IndexError e;
  e.kind = Kind::Format;
  e.offset = offset;
  e.expected = std::move(expected);
  e.got = std::move(got);
  return e;
}

IndexError IndexError::mmap(std::string path, std::error_code code) {
  IndexError e;
  e.kind = Kind::Mmap;
  e.context = std::move(path);
  e.code = code;
  return e;
}

IndexError IndexError::compaction(std::string message) {
  IndexError e;
  e.kind = Kind::Compaction;
  e.context = std::move(message);
  return e;
}

std::string IndexError::display() const {
  switch (kind) {
    case Kind::Io: return "Index I/O error: " + context + ": " + code.message();
    case Kind::Format:
      return "Index format error at byte offset " + std::to_string(offset) + ": expected " + expected + ", got " + got;
    case Kind::Mmap: return "Failed to memory-map " + context + ": " + code.message();
    case Kind::WriteBufferFull:
      return "Write buffer exceeded maximum size: " + std::to_string(size) + " > " + std::to_string(max);
    case Kind::Compaction: return "Compaction failed: " + context;
    case Kind::Incomplete: return "Index incomplete: completion marker missing, rebuild required";
    case Kind::InvalidConfig: return "Invalid index configuration: " + context;
  }
  return {};
}

}  // namespace morvex::database::kv
