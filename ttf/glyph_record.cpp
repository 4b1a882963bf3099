// The glyph record's own outline copy, and the face's pool of records.
#include "records.h"

#include <algorithm>

TTL_GlyphRec_::~TTL_GlyphRec_() {
  drop_outline();
}

void TTL_GlyphRec_::drop_outline() {
  outline_storage.reset();
  bitmap_room = 0;
  outline = FT_Outline{};
  cbox = FT_BBox{};
  origin = FT_Vector{};
  owns_outline = false;
  metrics = TT_Glyph_Metrics{};
  cached = pelu::ttf::CachedBitmap{};
}

namespace pelu::ttf {
namespace {

// A line of text rarely needs more than the first chunk or two; the glyph
// table of one call holds at most 256.
constexpr std::size_t kFirstChunk = 16;
constexpr std::size_t kLargestChunk = 256;

}  // namespace

TTL_GlyphRec_ &GlyphPool::take() {
  if (spare_ != nullptr) {
    TTL_GlyphRec_ &glyph = *spare_;
    spare_ = glyph.next_spare;
    glyph.next_spare = nullptr;
    return glyph;
  }
  if (taken_from_last_ == last_chunk_size_) {
    const std::size_t size =
        chunks_.empty() ? kFirstChunk
                        : std::min(2 * last_chunk_size_, kLargestChunk);
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(std::make_unique<TTL_GlyphRec_[]>(size));
    last_chunk_size_ = size;
    taken_from_last_ = 0;
  }
  return chunks_.back()[taken_from_last_++];
}

void GlyphPool::give_back(TTL_GlyphRec_ &glyph) {
  glyph.drop_outline();
  glyph.next_spare = spare_;
  spare_ = &glyph;
}

}  // namespace pelu::ttf
