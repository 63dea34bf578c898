// Reading enhanced metafiles: the whole file is checked once when it is
// loaded, and every later read goes through the same bounds-checked cursor.
//
// Contracts:
// - Load never reads outside the bytes it was given. Every record's size,
//   and every count and offset inside a record, is checked against the
//   record (and so the file) before anything it points to is read; sizes
//   are computed in 64 bits so that no product of counts can wrap.
// - A malformed file is refused with a FormatError whose message names the
//   record's number, byte offset and type ("record 37 at offset 1084
//   (EMR_POLYBEZIER): size 39 is not a multiple of 4").
// - Reading is linear in the file's size. LoadFile maps a regular file
//   (platform/emf/MappedFile.h) instead of copying it; the records are walked
//   in order from one to the next, with an index of every 64th record for
//   the few that are asked for by number: what Load allocates beyond the
//   bytes is a sixteenth of a word per record.
// - Records after EMR_EOF are ignored, and so are bytes after the size the
//   header gives.
// - EMF+ records in comments are read and checked at load as well
//   (platform/emf/EmfPlusReader.h): a malformed EMF+ stream refuses a
//   metafile that is EMF+ only; a dual one keeps its EMF records, and
//   plus() says why its EMF+ records were set aside.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emf/EmfRecords.h"
#include "platform/win/WinTypes.h"

namespace emf {

// A malformed file or record.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One record: its bytes, type and offset (from the start of the file)
// included, and its number (the header is record 1).
struct Record {
  uint32_t type = 0;
  uint32_t offset = 0;
  uint32_t number = 0;
  std::span<const uint8_t> bytes;  // the whole record, its 8-byte type and size included
};

// A fixed-size little-endian element array inside a record.
template <typename T>
class Array {
 public:
  Array() = default;
  explicit Array(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  size_t size() const { return m_bytes.size() / sizeof(T); }
  bool empty() const { return m_bytes.empty(); }
  T operator[](size_t i) const {
    T v;
    std::memcpy(&v, m_bytes.data() + i * sizeof(T), sizeof(T));
    return v;
  }
  std::span<const uint8_t> Bytes() const { return m_bytes; }

 private:
  std::span<const uint8_t> m_bytes;
};

// A point array of either the 32-bit (POINTL) or the 16-bit (POINTS) form.
class PointArray {
 public:
  PointArray() = default;
  PointArray(std::span<const uint8_t> bytes, bool small) : m_bytes(bytes), m_small(small) {}
  size_t size() const { return m_bytes.size() / (m_small ? 4 : 8); }
  bool empty() const { return m_bytes.empty(); }
  POINTL operator[](size_t i) const {
    if (m_small) {
      int16_t xy[2];
      std::memcpy(xy, m_bytes.data() + i * 4, 4);
      return {xy[0], xy[1]};
    }
    POINTL p;
    std::memcpy(&p, m_bytes.data() + i * 8, 8);
    return p;
  }

 private:
  std::span<const uint8_t> m_bytes;
  bool m_small = false;
};

// Bounds-checked reads of one record's fields by their offset from the start
// of the record. A read past the record throws FormatError naming the record
// and the field.
class RecordReader {
 public:
  explicit RecordReader(const Record& record) : m_record(record) {}

  const Record& Source() const { return m_record; }
  size_t Length() const { return m_record.bytes.size(); }

  uint32_t U32(size_t offset, const char* what = "field") const { return Read<uint32_t>(offset, what); }
  int32_t I32(size_t offset, const char* what = "field") const { return Read<int32_t>(offset, what); }
  uint16_t U16(size_t offset, const char* what = "field") const { return Read<uint16_t>(offset, what); }
  int16_t I16(size_t offset, const char* what = "field") const { return Read<int16_t>(offset, what); }
  uint8_t U8(size_t offset, const char* what = "field") const { return Read<uint8_t>(offset, what); }
  float F32(size_t offset, const char* what = "field") const { return Read<float>(offset, what); }
  RECTL Rect(size_t offset, const char* what = "rectangle") const { return Read<RECTL>(offset, what); }
  POINTL Point(size_t offset, const char* what = "point") const { return Read<POINTL>(offset, what); }
  SIZEL Size(size_t offset, const char* what = "size") const { return Read<SIZEL>(offset, what); }
  XFORM Xform(size_t offset, const char* what = "transform") const { return Read<XFORM>(offset, what); }

  // count elements of elementSize bytes at offset, all inside the record.
  std::span<const uint8_t> Bytes(uint64_t offset, uint64_t count, uint64_t elementSize, const char* what) const {
    const uint64_t size = m_record.bytes.size();
    // count and elementSize are below 2^32 each, so the product fits 64 bits.
    const uint64_t length = count * elementSize;
    if (offset > size || size - offset < length) [[unlikely]]
      RunsPast(offset, count, elementSize, what);
    return m_record.bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  PointArray Points(uint64_t offset, uint64_t count, bool small, const char* what = "points") const {
    return PointArray(Bytes(offset, count, small ? 4 : 8, what), small);
  }
  template <typename T>
  Array<T> Elements(uint64_t offset, uint64_t count, const char* what) const {
    return Array<T>(Bytes(offset, count, sizeof(T), what));
  }

  // Throws FormatError: "record N at offset O (EMR_X): <what>".
  [[noreturn]] void Fail(std::string_view what) const;
  // "record N at offset O (EMR_X)", as Fail names it.
  std::string Where() const;

 private:
  template <typename T>
  T Read(size_t offset, const char* what) const {
    if (offset > m_record.bytes.size() || m_record.bytes.size() - offset < sizeof(T)) Short(offset, sizeof(T), what);
    T v;
    std::memcpy(&v, m_record.bytes.data() + offset, sizeof(T));
    return v;
  }
  [[noreturn]] void Short(uint64_t offset, uint64_t size, const char* what) const;
  [[noreturn]] void RunsPast(uint64_t offset, uint64_t count, uint64_t elementSize, const char* what) const;

  const Record& m_record;
};

class Metafile;

// The records of a loaded metafile in file order, header first, EMR_EOF
// last; each made from the file as it is reached. Going through them in
// order (a range-for, or asking for i, i + 1, ... of one list) takes a step
// per record; asking for any other number starts from the index of every
// 64th record. The sizes met on the way are checked against the file again,
// so that a file changed under a mapping cannot lead a read out of it: such
// a record throws FormatError.
class RecordList {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = const Record*;
    using reference = const Record&;
    // Valid until the iterator moves on.
    const Record& operator*() const { return m_record; }
    const Record* operator->() const { return &m_record; }
    Iterator& operator++();  // in line below Metafile
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return m_record.number == other.m_record.number; }

   private:
    friend class RecordList;
    Iterator(const Metafile* metafile, Record record) : m_metafile(metafile), m_record(record) {}
    const Metafile* m_metafile;
    Record m_record;  // number: one past the last at the end
  };

  explicit RecordList(const Metafile& metafile) : m_metafile(&metafile) {}
  size_t size() const;
  bool empty() const { return size() == 0; }
  Iterator begin() const;
  Iterator end() const;
  // Record i (0: the header); the reference is valid until this list is
  // asked for another record.
  const Record& operator[](size_t i) const;
  Record front() const { return (*this)[0]; }
  Record back() const { return (*this)[size() - 1]; }

 private:
  const Metafile* m_metafile;
  // Where the last record asked for by number lies.
  mutable size_t m_index = 0;
  mutable uint32_t m_offset = 0;
  mutable Record m_asked;
};

class MappedFile;

// What the header record says (EMR_HEADER with its optional extensions).
struct Header {
  RECTL bounds{};        // device units of the reference device, inclusive
  RECTL frame{};         // hundredths of a millimetre, inclusive
  uint32_t version = 0;
  uint32_t bytes = 0;
  uint32_t records = 0;
  uint16_t handles = 0;
  uint32_t palEntries = 0;
  SIZEL device{};        // reference device size in pixels
  SIZEL millimeters{};   // and in millimetres
  SIZEL micrometers{};   // 0 when the header has no second extension
  std::u16string description;
};

struct PlusStream;

// A loaded, checked metafile. Immutable once loaded; records point into the
// bytes the metafile owns.
// The first damaged record of a metafile loaded in part: its number and
// offset, and the whole message a FormatError would have had.
struct Damage {
  uint32_t number = 0;
  uint32_t offset = 0;
  std::string reason;
};

class Metafile {
 public:
  // Checks everything; throws FormatError for a malformed file. With
  // partial, a damaged record after the header (or a file that ends before
  // its EMR_EOF) ends the metafile instead: it keeps the records before it
  // and Damaged() says where and why. A file whose header is damaged, or
  // that is not a metafile, is refused all the same. nesting counts the
  // metafiles this one is embedded in (as an EMF+ image).
  static std::unique_ptr<Metafile> Load(std::vector<uint8_t> bytes, bool partial = false, int nesting = 0);
  // The same, reading the file at path (UTF-8). Throws FormatError with the
  // system's reason when the file cannot be read.
  static std::unique_ptr<Metafile> LoadFile(const std::string& path, bool partial = false);

  ~Metafile();
  Metafile(const Metafile&) = delete;
  Metafile& operator=(const Metafile&) = delete;

  const Header& FileHeader() const { return m_header; }
  RecordList Records() const { return RecordList(*this); }
  // Where a metafile loaded in part stops; none when it is whole.
  const std::optional<Damage>& Damaged() const { return m_damage; }
  std::span<const uint8_t> Bytes() const { return m_bytes; }
  // The EMF+ records, null when the metafile has none.
  const PlusStream* Plus() const { return m_plus.get(); }
  // True when a mapped file was cut shorter by another program after it
  // was loaded: what was read of the lost part were zeros.
  bool Changed() const;

 private:
  friend class RecordList;
  static constexpr uint32_t kIndexStep = 64;
  Metafile() = default;
  static std::unique_ptr<Metafile> Check(std::unique_ptr<Metafile> mf, bool partial, int nesting);
  // The record at offset, number `number`, its size checked against the
  // file (checked at load: only a file changed under its mapping fails).
  // In line: the player takes every record through it.
  Record At(uint32_t offset, uint32_t number) const {
    const size_t left = offset <= m_bytes.size() ? m_bytes.size() - offset : 0;
    uint32_t type = 0, size = 0;
    if (left >= 8) {
      std::memcpy(&type, m_bytes.data() + offset, 4);
      std::memcpy(&size, m_bytes.data() + offset + 4, 4);
    }
    if (left < 8 || size < 8 || size % 4 != 0 || size > left) [[unlikely]]
      ChangedAt(number, offset, type, size);
    return {type, offset, number, m_bytes.subspan(offset, size)};
  }
  [[noreturn, gnu::cold]] void ChangedAt(uint32_t number, uint32_t offset, uint32_t type, uint32_t size) const;

  std::vector<uint8_t> m_owned;          // the bytes Load was given
  std::unique_ptr<MappedFile> m_mapped;  // or the file LoadFile mapped
  std::span<const uint8_t> m_bytes;      // either of them
  uint32_t m_records = 0;                // header first, EMR_EOF last (unless damaged)
  std::vector<uint32_t> m_index;         // offset of record k * kIndexStep
  Header m_header;
  std::optional<Damage> m_damage;
  std::shared_ptr<const PlusStream> m_plus;
};

inline RecordList::Iterator& RecordList::Iterator::operator++() {
  const uint32_t next = m_record.number + 1;
  if (next > m_metafile->m_records) {
    m_record = Record{0, 0, next, {}};
  } else {
    m_record = m_metafile->At(m_record.offset + static_cast<uint32_t>(m_record.bytes.size()), next);
  }
  return *this;
}

// Checks the structure of one record's body (counts, offsets, sizes, the
// headers of the bitmaps it carries); throws FormatError. Unknown record
// types pass: they are skipped when played.
void CheckRecord(const Record& record);

// A bitmap that a record carries: its BITMAPINFO and its pixel data, both
// inside the record. Empty spans when the record carries none.
struct RecordBitmap {
  std::span<const uint8_t> info;
  std::span<const uint8_t> bits;
  uint32_t usage = DIB_RGB_COLORS;
  bool Present() const { return !info.empty(); }
};

// Reads the (offBmi, cbBmi, offBits, cbBits) quadruple at offset; checks
// that both areas lie in the record and that the header is a bitmap header
// whose pixel data fits cbBits (rows rows of it when rows is not 0, as
// SetDIBitsToDevice carries). A zero cbBmi means no bitmap.
RecordBitmap ReadRecordBitmap(const RecordReader& reader, size_t offset, uint32_t usage, uint32_t rows = 0);

// The text of an EmrText object (ExtTextOut and PolyTextOut records) at
// offset: reference point, characters, options, rectangle, advances.
struct TextItem {
  POINTL reference{};
  uint32_t options = 0;
  RECTL rect{};
  bool hasRect = false;
  std::span<const uint8_t> chars;  // nChars code units: 1 byte each (A forms) or 2 (W forms)
  uint32_t count = 0;              // nChars
  Array<int32_t> dx;               // nChars entries, twice that with ETO_PDY; may be empty
};
TextItem ReadTextItem(const RecordReader& reader, size_t offset, bool wide);

// A region (RGNDATA) of cb bytes at offset: its rectangles, in the device
// units of the reference device.
Array<RECTL> ReadRegion(const RecordReader& reader, size_t offset, uint32_t cb);

}  // namespace emf
