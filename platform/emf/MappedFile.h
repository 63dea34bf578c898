// A metafile's bytes mapped from its file rather than copied: a drawing of
// any size costs no memory of its own to hold, only pages of the file that
// the system can drop and read again.
//
// A mapping has one hazard a copy has not: another program that cuts the
// file shorter while it is mapped takes the pages away, and reading them
// raises SIGBUS. Every mapping is therefore registered with one SIGBUS
// handler of the process: a fault inside a registered mapping is answered
// by a page of zeros in place of the lost one, and the mapping is marked
// changed; the reader finds records of size 0 there and stops with an
// error, and the player fails the play once it sees the mark. Faults
// anywhere else go to the handler that was there before (or end the process
// as SIGBUS does by default).
//
// Contracts:
// - Map never fails the caller: null means "read the file instead" (not a
//   regular file, empty, too many mappings at once, or mmap refused).
// - Bytes() stay valid while the MappedFile lives; their content can change
//   under another program's writes, so readers check what they read again
//   (sizes against the file), as RecordList does.
// - Thread-safe: mappings are registered under a lock; the handler reads
//   only atomics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace emf {

class MappedFile {
 public:
  // Maps `size` bytes of the open regular file fd (read only, private).
  static std::unique_ptr<MappedFile> Map(int fd, size_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(m_data), m_size}; }
  // True once a read found part of the file gone.
  bool Changed() const;

 private:
  MappedFile(void* data, size_t size, size_t slot) : m_data(data), m_size(size), m_slot(slot) {}
  void* m_data;
  size_t m_size;
  size_t m_slot;
};

}  // namespace emf
