// FreeType 2 errors as the engine's own codes, and the guard that keeps
// C++ exceptions from crossing the C interface.
#ifndef PELU_TTF_ERRORS_H
#define PELU_TTF_ERRORS_H

#include "tt_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>

namespace pelu::ttf {

TT_Error from_freetype(FT_Error error);

// Runs an engine call; an allocation that throws becomes Out_Of_Memory.
template <typename Call>
TT_Error guarded(Call &&call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc &) {
    return TT_Err_Out_Of_Memory;
  } catch (...) {
    return TT_Err_Engine_Failure;
  }
}

}  // namespace pelu::ttf

#endif
