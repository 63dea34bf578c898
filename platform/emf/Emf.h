// Enhanced metafiles with the Windows names and calling forms, for the
// module (callback 40) and the host: load, play into a memory device
// context, delete.
//
// Contracts:
// - Handles are opaque; every function checks a handle against the live
//   metafiles first and fails on any other value. A metafile lives until
//   DeleteEnhMetaFile; its handle is never reused while it lives.
// - GetEnhMetaFileW and SetEnhMetaFileBits refuse malformed files (null);
//   LastMetafileError() then says why, naming the record.
// - PlayEnhMetaFile maps the metafile's picture frame onto rect (logical
//   units of dc) through dc's world transform and page mapping, and draws
//   into dc's selected 32-bit bitmap within dc's clip region. It returns 0
//   for an unusable handle, context or bitmap, and for a record that turned
//   out malformed (what was drawn before it stays drawn).
// - Thread-safe as far as the handle table goes; one metafile may be played
//   from several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/emf/EmfReader.h"
#include "platform/win/WinTypes.h"

// The header fields GetEnhMetaFileHeader reports (ENHMETAHEADER's first 88 bytes).
struct ENHMETAHEADER {
  DWORD iType;
  DWORD nSize;
  RECTL rclBounds;
  RECTL rclFrame;
  DWORD dSignature;
  DWORD nVersion;
  DWORD nBytes;
  DWORD nRecords;
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;
  DWORD offDescription;
  DWORD nPalEntries;
  SIZEL szlDevice;
  SIZEL szlMillimeters;
};
static_assert(sizeof(ENHMETAHEADER) == 88);
static_assert(offsetof(ENHMETAHEADER, rclFrame) == 24);
static_assert(offsetof(ENHMETAHEADER, nHandles) == 56);
static_assert(offsetof(ENHMETAHEADER, szlMillimeters) == 80);

extern "C" {
// path: UTF-16, '\' or '/' separators.
VEX_EXPORT HENHMETAFILE GetEnhMetaFileW(const char16_t* path);
// A copy of size bytes at data.
VEX_EXPORT HENHMETAFILE SetEnhMetaFileBits(uint32_t size, const uint8_t* data);
VEX_EXPORT BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
VEX_EXPORT BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
// size < 88 or header null: the size needed (88); else the bytes copied.
VEX_EXPORT UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
}

namespace emf {

// Why the last load or play on this thread failed ("" after a success).
VEX_EXPORT std::string LastMetafileError();

// The metafile behind a live handle; null for any other value. Valid until
// the handle is deleted.
VEX_EXPORT const Metafile* MetafileFromHandle(HENHMETAFILE metafile);

// Registers a loaded metafile and gives its handle.
VEX_EXPORT HENHMETAFILE AdoptMetafile(std::unique_ptr<Metafile> metafile);

}  // namespace emf
