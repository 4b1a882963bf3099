// The label format's keys as the designer offers them: the engine's own
// table (pelu_label_schema), per element type the keys in the format's
// documented order, each with the kind of control it takes and its range.
// The page builds its property panel from it and a saved file puts new
// keys in this order.
#ifndef PELU_TOOL_DESIGN_SCHEMA_H
#define PELU_TOOL_DESIGN_SCHEMA_H

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelu::cli {

// The engine's table: {"label": [KEY...], "elements": {"line": [KEY...],
// ...}}, KEY as pelu_label.h describes it.
nlohmann::json design_schema();

// The documented order of the keys of a label ("" ) or of an element of
// `type`; empty for an unknown type.
std::vector<std::string> documented_keys(std::string_view type);

}  // namespace pelu::cli

#endif
