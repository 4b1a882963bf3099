// The glyph record's own outline copy.
#include "records.h"

TTL_GlyphRec_::~TTL_GlyphRec_() {
  drop_outline();
}

void TTL_GlyphRec_::drop_outline() {
  outline_storage.reset();
  bitmap_room = 0;
  outline = FT_Outline{};
  cbox = FT_BBox{};
  owns_outline = false;
  metrics = TT_Glyph_Metrics{};
  cached = pelu::ttl::CachedBitmap{};
}
