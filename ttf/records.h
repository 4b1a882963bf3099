// The records behind the engine's opaque handles. The engine owns its faces;
// a face owns its instances, glyphs and character maps, so closing a face or
// ending the engine frees whatever the caller left behind.
#ifndef PELU_TTF_RECORDS_H
#define PELU_TTF_RECORDS_H

#include "font_file.h"
#include "tt_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include <list>
#include <memory>
#include <vector>

namespace pelu::ttf {

struct LibraryDone {
  void operator()(FT_LibraryRec_ *library) const { FT_Done_FreeType(library); }
};
using LibraryHolder = std::unique_ptr<FT_LibraryRec_, LibraryDone>;

struct FaceDone {
  void operator()(FT_FaceRec_ *face) const { FT_Done_Face(face); }
};
using FaceHolder = std::unique_ptr<FT_FaceRec_, FaceDone>;

// An instance either made its size or uses the face's own, which FreeType 2
// frees with the face.
struct SizeDone {
  bool owned = true;
  void operator()(FT_SizeRec_ *size) const {
    if (owned) FT_Done_Size(size);
  }
};
using SizeHolder = std::unique_ptr<FT_SizeRec_, SizeDone>;

// The records an owner holds, each in its list node (one allocation per
// record). Each record keeps its own position in the list, so that
// releasing it is constant time.
template <typename Record>
using OwnerList = std::list<Record>;

// A new record at the end of the owner's list.
template <typename Record>
Record &add_to(OwnerList<Record> &owner) {
  Record &record = owner.emplace_back();
  record.position = std::prev(owner.end());
  return record;
}

// Takes a record out of the list that owns it and frees it.
template <typename Record>
void release_from(OwnerList<Record> &owner, Record *record) {
  owner.erase(record->position);
}

}  // namespace pelu::ttf

struct TTL_FaceRec_;

struct TTL_EngineRec_ {
  pelu::ttf::LibraryHolder library;
  // Declared after the library so that faces go first.
  pelu::ttf::OwnerList<TTL_FaceRec_> faces;
};

struct TTL_CharMapRec_ {
  TTL_FaceRec_ *face = nullptr;
  FT_CharMap charmap = nullptr;
};

struct TTL_InstanceRec_ {
  TTL_FaceRec_ *face = nullptr;
  pelu::ttf::SizeHolder size;
  FT_UInt x_dpi = 96;
  FT_UInt y_dpi = 96;
  FT_F26Dot6 char_width = 10 * 64;
  FT_F26Dot6 char_height = 10 * 64;
  // Whether the FreeType 2 size holds the values above. Sizing runs the
  // font's control value program, so a new instance and a change of
  // resolution wait for the character size or the first use.
  bool size_applied = false;
  pelu::ttf::OwnerList<TTL_InstanceRec_>::iterator position;
};

namespace pelu::ttf {

// The glyph's outline rasterised once at a whole-pixel origin, with a pixel
// of margin around its box, in the rows that a map gives it (all of
// them unless the map cuts the glyph); `left` and `bottom` place its
// bottom-left pixel relative to the origin, y up. Rows are stored top row
// first, each a whole number of 64-bit words.
struct CachedBitmap {
  unsigned char *bits = nullptr;  // null: not made (yet)
  // Only for a bitmap larger than the room kept for it at load.
  std::unique_ptr<unsigned char[]> own_bits;
  long left = 0, bottom = 0;
  int width = 0, rows = 0, pitch = 0;
};

}  // namespace pelu::ttf

// A glyph keeps its own copy of the outline: the face's glyph slot is
// overwritten by the next load.
struct TTL_GlyphRec_ {
  TTL_FaceRec_ *face = nullptr;
  FT_Outline outline{};
  // Room for the cached bitmap, then the outline's points, tags and contour
  // ends, in one block of our own: one allocation per glyph instead of
  // FreeType 2's three and one for the bitmap.
  std::unique_ptr<unsigned char[]> outline_storage;
  long bitmap_room = 0;  // bytes at the start of the block
  // The outline's control box, taken once at load: every drawing needs it.
  FT_BBox cbox{};
  // The copy is stored moved by -origin, a whole-pixel point (the corner of
  // its cached bitmap), so that making the bitmap needs no move.
  FT_Vector origin{};
  bool owns_outline = false;
  TT_Glyph_Metrics metrics{};
  // Made by the first 1-bit drawing, so that a glyph that occurs again in
  // a line is ORed in rather than rasterised again (bitmap_cache.cpp).
  pelu::ttf::CachedBitmap cached;
  // The next released record of the face's pool (null: none).
  TTL_GlyphRec_ *next_spare = nullptr;

  TTL_GlyphRec_() = default;
  TTL_GlyphRec_(const TTL_GlyphRec_ &) = delete;
  TTL_GlyphRec_ &operator=(const TTL_GlyphRec_ &) = delete;
  ~TTL_GlyphRec_();
  void drop_outline();
};

namespace pelu::ttf {

// A face's glyph records, made a chunk at a time, each chunk twice as large
// as the one before: a line's glyphs cost a few allocations rather than one
// each. A released record is handed out again by the next take().
class GlyphPool {
 public:
  // Throws std::bad_alloc when a new chunk cannot be had.
  TTL_GlyphRec_ &take();
  // Drops the glyph's outline and keeps the record for the next take().
  void give_back(TTL_GlyphRec_ &glyph);

 private:
  std::vector<std::unique_ptr<TTL_GlyphRec_[]>> chunks_;
  std::size_t last_chunk_size_ = 0;
  std::size_t taken_from_last_ = 0;
  TTL_GlyphRec_ *spare_ = nullptr;
};

}  // namespace pelu::ttf

struct TTL_FaceRec_ {
  TTL_EngineRec_ *engine = nullptr;
  // The font file that the face reads from, when mapped by us (null:
  // FreeType 2 opened it); it outlives the face.
  std::shared_ptr<const pelu::ttf::MappedFile> file;
  // Declared before the sizes and glyphs so that it is done after them.
  pelu::ttf::FaceHolder ft_face;
  TT_Font_Header header{};
  TT_Horizontal_Header horizontal{};
  std::vector<TTL_CharMapRec_> charmaps;
  // The size that the face opened with while no instance uses it: FreeType
  // 2's face->size is whichever size was activated last.
  FT_Size spare_own_size = nullptr;
  pelu::ttf::OwnerList<TTL_InstanceRec_> instances;
  pelu::ttf::GlyphPool glyphs;
  pelu::ttf::OwnerList<TTL_FaceRec_>::iterator position;
};

#endif
