// Instances: one FreeType 2 size each. A face has one active size, so every
// call that sets or uses an instance's size activates it first.
#include "tt_engine.h"

#include "errors.h"
#include "instance.h"
#include "records.h"

#include <algorithm>

namespace pelu::ttf {
namespace {

// Each axis below one point is taken as one point. FreeType 2 would read a
// width of 0 as "as wide as high", but 0 dots wide asks for the narrowest.
constexpr FT_F26Dot6 kSmallestCharSize = 64;

// Switches the face to this size without scaling anything, so alone it is enough only while
// size_applied is true.
TT_Error make_active(TTL_InstanceRec_ &instance) {
  return from_freetype(FT_Activate_Size(instance.size.get()));
}

TT_Error apply_size(TTL_InstanceRec_ &instance) {
  // FT_Set_Char_Size changes whichever size the face has active; without this step it would
  // overwrite another instance's size.
  if (TT_Error error = make_active(instance)) return error;
  const TT_Error error = from_freetype(
      FT_Set_Char_Size(instance.face->ft_face.get(), instance.char_width,
                       instance.char_height, instance.x_dpi, instance.y_dpi));
  // After a failure the flag stays false, so the next activate or get_metrics tries again.
  instance.size_applied = error == TT_Err_Ok;
  return error;
}

TT_Error new_instance(TT_Face face, TT_Instance *instance) {
  if (instance == nullptr) return TT_Err_Invalid_Argument;
  *instance = nullptr;
  if (face == nullptr) return TT_Err_Invalid_Handle;
  // The first instance takes the size that the face opened with rather than
  // making one more: one call's face has one instance.
  FT_Size size = face->spare_own_size;
  const bool own_size = size != nullptr;
  if (!own_size) {
    if (FT_Error error = FT_New_Size(face->ft_face.get(), &size)) {
      return from_freetype(error);
    }
  }
  TTL_InstanceRec_ &record = add_to(face->instances);
  record.face = face;
  record.size = SizeHolder(size, SizeDone{!own_size});
  if (own_size) face->spare_own_size = nullptr;
  *instance = &record;
  return TT_Err_Ok;
}

TT_Error set_resolutions(TT_Instance instance, unsigned short x_dpi,
                         unsigned short y_dpi) {
  if (instance == nullptr) return TT_Err_Invalid_Handle;
  // FreeType 2 would read 0 as 72 dpi; no printer has that resolution.
  if (x_dpi == 0 || y_dpi == 0) return TT_Err_Invalid_Argument;
  instance->x_dpi = x_dpi;
  instance->y_dpi = y_dpi;
  // The new resolution reaches FreeType 2 only at the next apply_size, so setting it before the
  // character size costs one sizing, not two.
  instance->size_applied = false;
  return TT_Err_Ok;
}

TT_Error set_char_sizes(TT_Instance instance, long char_width,
                        long char_height) {
  if (instance == nullptr) return TT_Err_Invalid_Handle;
  // Sizes are 26.6 points: 0 or a negative width becomes 64 (one point), while 640 stays ten
  // points.
  instance->char_width = std::max<FT_F26Dot6>(char_width, kSmallestCharSize);
  instance->char_height = std::max<FT_F26Dot6>(char_height, kSmallestCharSize);
  return apply_size(*instance);
}

TT_Error get_metrics(TT_Instance instance, TT_Instance_Metrics *metrics) {
  if (instance == nullptr) return TT_Err_Invalid_Handle;
  if (metrics == nullptr) return TT_Err_Invalid_Argument;
  // The metrics belong to the instance's own size, so an applied one is read without activating
  // it. The defaults, 10 points at 96 dpi, make 13.33 pixels, reported as 13 for a scalable font.
  if (!instance->size_applied) {
    if (TT_Error error = apply_size(*instance)) return error;
  }
  metrics->x_ppem = instance->size->metrics.x_ppem;
  metrics->y_ppem = instance->size->metrics.y_ppem;
  return TT_Err_Ok;
}

}  // namespace

// load_glyph calls this before each load, since another instance of the face may have been active
// in between.
TT_Error activate(TTL_InstanceRec_ &instance) {
  return instance.size_applied ? make_active(instance) : apply_size(instance);
}

}  // namespace pelu::ttf

extern "C" {

TT_Error TT_New_Instance(TT_Face face, TT_Instance *instance) {
  return pelu::ttf::guarded(
      [&] { return pelu::ttf::new_instance(face, instance); });
}

TT_Error TT_Done_Instance(TT_Instance instance) {
  if (instance == nullptr) return TT_Err_Invalid_Handle;
  if (!instance->size.get_deleter().owned) {
    instance->face->spare_own_size = instance->size.get();
  }
  pelu::ttf::release_from(instance->face->instances, instance);
  return TT_Err_Ok;
}

TT_Error TT_Set_Instance_Resolutions(TT_Instance instance, unsigned short x_dpi,
                                     unsigned short y_dpi) {
  return pelu::ttf::set_resolutions(instance, x_dpi, y_dpi);
}

TT_Error TT_Set_Instance_CharSizes(TT_Instance instance, long char_width,
                                   long char_height) {
  return pelu::ttf::set_char_sizes(instance, char_width, char_height);
}

TT_Error TT_Get_Instance_Metrics(TT_Instance instance,
                                 TT_Instance_Metrics *metrics) {
  return pelu::ttf::get_metrics(instance, metrics);
}

}  // extern "C"
