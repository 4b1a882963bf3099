/* pelu.h in one C unit with FreeType 2's headers, whose TT_Header and
   friends must not clash with the engine records. */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "pelu.h"

int header_with_freetype_probe(void) {
  TT_Header ft_head;
  TT_Font_Header pelu_head;
  ft_head.Units_Per_EM = 1;
  pelu_head.Units_Per_EM = ft_head.Units_Per_EM;
  return pelu_head.Units_Per_EM;
}
