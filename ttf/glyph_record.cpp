// The glyph record's own outline copy.
#include "records.h"

TTL_GlyphRec_::~TTL_GlyphRec_() {
  drop_outline();
}

void TTL_GlyphRec_::drop_outline() {
  if (owns_outline) {
    FT_Outline_Done(face->engine->library.get(), &outline);
  }
  outline = FT_Outline{};
  owns_outline = false;
  metrics = TT_Glyph_Metrics{};
  cached = pelu::ttl::CachedBitmap{};
}
