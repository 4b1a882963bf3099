// Character maps: the face's own maps in file order.
#include "tt_engine.h"

#include "errors.h"
#include "records.h"

namespace pelu::ttf {
namespace {

// The record lies inside the face's own vector, so the handle is borrowed and lasts no longer than
// the face. With two maps, indexes 0 and 1 give records and 2 gives null.
TTL_CharMapRec_ *charmap_at(TT_Face face, unsigned short index) {
  if (index >= face->charmaps.size()) return nullptr;
  return &face->charmaps[index];
}

// On failure the two outputs keep whatever they held, unlike get_charmap, which clears its output
// before it checks the face or the index.
TT_Error get_charmap_id(TT_Face face, unsigned short index,
                        unsigned short *platform, unsigned short *encoding) {
  if (face == nullptr) return TT_Err_Invalid_Handle;
  if (platform == nullptr || encoding == nullptr) {
    return TT_Err_Invalid_Argument;
  }
  const TTL_CharMapRec_ *record = charmap_at(face, index);
  if (record == nullptr) return TT_Err_Invalid_CharMap_Index;
  *platform = record->charmap->platform_id;
  *encoding = record->charmap->encoding_id;
  return TT_Err_Ok;
}

TT_Error get_charmap(TT_Face face, unsigned short index, TT_CharMap *charmap) {
  if (charmap == nullptr) return TT_Err_Invalid_Argument;
  *charmap = nullptr;
  if (face == nullptr) return TT_Err_Invalid_Handle;
  TTL_CharMapRec_ *record = charmap_at(face, index);
  if (record == nullptr) return TT_Err_Invalid_CharMap_Index;
  *charmap = record;
  return TT_Err_Ok;
}

// FreeType 2 looks codes up in the face's selected map only.
unsigned short char_index(TT_CharMap charmap, unsigned int code) {
  if (charmap == nullptr) return 0;
  FT_Face ft_face = charmap->face->ft_face.get();
  // The selection is state of the face, shared by its character maps, so a lookup may change it.
  // Repeated lookups in one map select it only once. FreeType 2 refuses to select some maps, such
  // as format 14 variation selectors, and the code then counts as unmapped.
  if (ft_face->charmap != charmap->charmap &&
      FT_Set_Charmap(ft_face, charmap->charmap) != 0) {
    return 0;
  }
  const FT_UInt index = FT_Get_Char_Index(ft_face, code);
  // A plain cast would wrap: 0x10001 would come out as glyph 1. Such an index becomes 0, the
  // missing glyph.
  return index <= 0xFFFF ? static_cast<unsigned short>(index) : 0;
}

}  // namespace
}  // namespace pelu::ttf

extern "C" {

TT_Error TT_Get_CharMap_ID(TT_Face face, unsigned short index,
                           unsigned short *platform, unsigned short *encoding) {
  return pelu::ttf::get_charmap_id(face, index, platform, encoding);
}

TT_Error TT_Get_CharMap(TT_Face face, unsigned short index,
                        TT_CharMap *charmap) {
  return pelu::ttf::get_charmap(face, index, charmap);
}

unsigned short TT_Char_Index(TT_CharMap charmap, unsigned int code) {
  return pelu::ttf::char_index(charmap, code);
}

}  // extern "C"
