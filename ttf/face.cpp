// Opening and closing faces. Only scalable sfnt faces with outlines and the
// head, hhea and maxp tables open: the text renderer scales by Units_Per_EM
// and lays lines out from the horizontal header.
#include "tt_engine.h"

#include "errors.h"
#include "font_file.h"
#include "records.h"

#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <limits>

namespace pelu::ttf {
namespace {

// Both tests are needed: a Type 1 font is scalable but not sfnt, and an sfnt font holding only
// bitmaps is not scalable.
bool has_outlines(FT_Face ft_face) {
  return FT_IS_SFNT(ft_face) && FT_IS_SCALABLE(ft_face) &&
         ft_face->num_glyphs > 0;
}

// The table pointers belong to FreeType 2 and are null for a table the face lacks. The few values
// needed are copied into the record; of maxp only its presence counts.
TT_Error take_tables(FT_Face ft_face, TTL_FaceRec_ &record) {
  const auto *head =
      static_cast<const TT_Header *>(FT_Get_Sfnt_Table(ft_face, FT_SFNT_HEAD));
  const auto *hhea = static_cast<const TT_HoriHeader *>(
      FT_Get_Sfnt_Table(ft_face, FT_SFNT_HHEA));
  const void *maxp = FT_Get_Sfnt_Table(ft_face, FT_SFNT_MAXP);
  if (head == nullptr || hhea == nullptr || maxp == nullptr ||
      head->Units_Per_EM == 0) {
    return TT_Err_Invalid_File_Format;
  }
  record.header.Units_Per_EM = head->Units_Per_EM;
  record.horizontal.Ascender = hhea->Ascender;
  record.horizontal.Descender = hhea->Descender;
  return TT_Err_Ok;
}

void take_charmaps(FT_Face ft_face, TTL_FaceRec_ &record) {
  // Sized once, before any handle is given out: TT_Get_CharMap returns addresses of these
  // elements, and a later resize could move them.
  record.charmaps.resize(ft_face->num_charmaps);
  for (FT_Int i = 0; i < ft_face->num_charmaps; ++i) {
    record.charmaps[i].face = &record;
    record.charmaps[i].charmap = ft_face->charmaps[i];
  }
}

// From the mapped file when it can be had and holds a face. Otherwise
// FreeType 2 opens the path itself and names what is wrong with it: its
// drivers report some bad files differently from memory.
FT_Error new_face(TTL_FaceRec_ &record, const char *path, FT_Face *ft_face) {
  FT_Library library = record.engine->library.get();
  // FreeType 2 reads a memory face from the caller's bytes without copying them, so the record
  // holds the mapping for as long as the face may read it.
  record.file = map_font_file(path);
  if (record.file &&
      FT_New_Memory_Face(library, record.file->bytes(),
                         static_cast<FT_Long>(record.file->size()), 0,
                         ft_face) == FT_Err_Ok) {
    return FT_Err_Ok;
  }
  // A face opened by path does not read the mapping, so the record lets go of it.
  record.file.reset();
  return FT_New_Face(library, path, 0, ft_face);
}

TT_Error set_up(TTL_FaceRec_ &record, const char *path) {
  FT_Face ft_face = nullptr;
  if (FT_Error error = new_face(record, path, &ft_face)) {
    return from_freetype(error);
  }
  // The record owns the face from here on, so the error returns below need no cleanup of their
  // own.
  record.ft_face.reset(ft_face);
  // Read now, while the active size is still the one FreeType 2 created with the face; activating
  // another would change this pointer.
  record.spare_own_size = ft_face->size;
  if (!has_outlines(ft_face)) return TT_Err_Invalid_File_Format;
  if (TT_Error error = take_tables(ft_face, record)) return error;
  take_charmaps(ft_face, record);
  return TT_Err_Ok;
}

// Once the output pointer is known to be valid it is cleared, so a returned error leaves the
// caller with a null face.
TT_Error open_face(TT_Engine engine, const char *path, TT_Face *face) {
  if (face == nullptr) return TT_Err_Invalid_Argument;
  *face = nullptr;
  if (engine == nullptr) return TT_Err_Invalid_Handle;
  if (path == nullptr) return TT_Err_Invalid_Argument;
  TTL_FaceRec_ &record = add_to(engine->faces);
  // Must come before set_up, which reaches the FreeType library through the record's engine.
  record.engine = engine;
  if (TT_Error error = set_up(record, path)) {
    release_from(engine->faces, &record);
    return error;
  }
  *face = &record;
  return TT_Err_Ok;
}

// Limits a count to what the 16-bit property fields hold: 70000 becomes 65535, where a bare cast
// would give 4464.
unsigned short clamp_count(FT_Long count) {
  return static_cast<unsigned short>(std::clamp<FT_Long>(
      count, 0, std::numeric_limits<unsigned short>::max()));
}

TT_Error get_properties(TT_Face face, TT_Face_Properties *properties) {
  if (face == nullptr) return TT_Err_Invalid_Handle;
  if (properties == nullptr) return TT_Err_Invalid_Argument;
  properties->num_Glyphs = clamp_count(face->ft_face->num_glyphs);
  properties->num_CharMaps = clamp_count(face->ft_face->num_charmaps);
  // These point into the face record rather than to copies, so they are valid only until the face
  // is closed.
  properties->header = &face->header;
  properties->horizontal = &face->horizontal;
  return TT_Err_Ok;
}

}  // namespace
}  // namespace pelu::ttf

extern "C" {

TT_Error TT_Open_Face(TT_Engine engine, const char *path, TT_Face *face) {
  // Adding the record and sizing its character maps can throw, which must not reach a C caller.
  return pelu::ttf::guarded(
      [&] { return pelu::ttf::open_face(engine, path, face); });
}

TT_Error TT_Close_Face(TT_Face face) {
  if (face == nullptr) return TT_Err_Invalid_Handle;
  // The engine's list holds the face, so closing goes through it. Character map handles and header
  // pointers taken from this face must not be used afterwards.
  pelu::ttf::release_from(face->engine->faces, face);
  return TT_Err_Ok;
}

TT_Error TT_Get_Face_Properties(TT_Face face, TT_Face_Properties *properties) {
  return pelu::ttf::get_properties(face, properties);
}

}  // extern "C"
