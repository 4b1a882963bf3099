// The label format's keys in one table: for the top level and for each
// element type, every key with its kind, range, default and the keys it
// depends on. The reader takes its top-level settings from here and a test
// holds the rest of the reader to it; the designer builds its panels from
// the JSON text made of it.
#ifndef PELU_LABEL_SCHEMA_H
#define PELU_LABEL_SCHEMA_H

#include <span>
#include <string>
#include <string_view>

namespace pelu::label {

inline constexpr int kMaxCoordinate = 99999;

enum class KeyKind {
  integer,
  number,
  text,
  choice,
  boolean,
  file,
  object,
  list
};

// Choices listed in the table, or those of one of the engine's own tables.
enum class ChoiceSource {
  listed,
  symbologies,
  code_symbologies,
  stock,
  datamatrix_sizes
};

struct KeyRule {
  const char *key;
  KeyKind kind;
  double low = 0, high = 0;        // integer and number keys; lengths in dots
  const char *fallback = nullptr;  // JSON text of what an absent key means
  const char *choices = nullptr;   // JSON array text, ChoiceSource::listed
  ChoiceSource source = ChoiceSource::listed;
  bool required = false;
  bool in_mm = false;                 // KEY_mm in millimetres is taken instead
  const char *when_key = nullptr;     // taken only when that key ...
  const char *when_values = nullptr;  // ... holds one of these (JSON array)
  const char *example = nullptr;      // JSON text: a value to start from
};

struct ElementRule {
  const char *type;
  std::span<const KeyRule> keys;
};

std::span<const KeyRule> label_key_rules();
std::span<const ElementRule> element_rules();

// The rule of a top-level key; throws std::logic_error for one not in the
// table, which is a mistake in the engine.
const KeyRule &label_key_rule(std::string_view key);

// {"label": [KEY...], "elements": {"TYPE": [KEY...]}}, see pelu_label.h.
std::string schema_json();

}  // namespace pelu::label

#endif
