/*
 * Translates FreeType 2 error codes into the engine's smaller set by a linear search of a constant
 * table. Several FreeType codes share one engine code, so the translation cannot be reversed: a
 * missing table and a bad offset both come out as TT_Err_Invalid_File_Format. Success has a row of
 * its own, which lets a caller pass on a FreeType result without testing it first.
 */
#include "errors.h"

#include <iterator>

namespace pelu::ttf {
namespace {

struct ErrorPair {
  FT_Error freetype;
  TT_Error engine;
};

// Each FreeType code stands here once, so the order of the rows does not affect the result.
constexpr ErrorPair kErrorTable[] = {
    {FT_Err_Ok, TT_Err_Ok},
    {FT_Err_Cannot_Open_Resource, TT_Err_Cannot_Open_File},
    {FT_Err_Cannot_Open_Stream, TT_Err_Cannot_Open_File},
    {FT_Err_Unknown_File_Format, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_File_Format, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Table, TT_Err_Invalid_File_Format},
    {FT_Err_Table_Missing, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Offset, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Stream_Read, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Stream_Seek, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Frame_Operation, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Frame_Read, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Outline, TT_Err_Invalid_File_Format},
    {FT_Err_Invalid_Composite, TT_Err_Invalid_File_Format},
    {FT_Err_Out_Of_Memory, TT_Err_Out_Of_Memory},
    {FT_Err_Invalid_Glyph_Index, TT_Err_Invalid_Glyph_Index},
    {FT_Err_Invalid_Argument, TT_Err_Invalid_Argument},
    {FT_Err_Invalid_Pixel_Size, TT_Err_Invalid_Argument},
    {FT_Err_Invalid_Character_Code, TT_Err_Invalid_Argument},
    {FT_Err_Invalid_Handle, TT_Err_Invalid_Handle},
    {FT_Err_Invalid_Library_Handle, TT_Err_Invalid_Handle},
    {FT_Err_Invalid_Face_Handle, TT_Err_Invalid_Handle},
    {FT_Err_Invalid_Size_Handle, TT_Err_Invalid_Handle},
    {FT_Err_Invalid_Slot_Handle, TT_Err_Invalid_Handle},
    {FT_Err_Invalid_CharMap_Handle, TT_Err_Invalid_CharMap_Index},
};

}  // namespace

TT_Error from_freetype(FT_Error error) {
  for (const ErrorPair &pair : kErrorTable) {
    if (pair.freetype == error) return pair.engine;
  }
  // A code without a row still has to come out as a failure, never as TT_Err_Ok.
  return TT_Err_Engine_Failure;
}

}  // namespace pelu::ttf
