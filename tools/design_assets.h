// The designer's page, built into the program from tools/design/.
#ifndef PELU_TOOL_DESIGN_ASSETS_H
#define PELU_TOOL_DESIGN_ASSETS_H

#include <span>
#include <string_view>

namespace pelu::cli {

struct DesignAsset {
  std::string_view path;  // "/" for index.html, else "/<file name>"
  std::string_view content_type;
  std::string_view body;
};

std::span<const DesignAsset> design_assets();

}  // namespace pelu::cli

#endif
