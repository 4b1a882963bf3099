// The live view's page, built into the program from emulator/web/.
#ifndef PELU_EMULATOR_HTTP_WEB_ASSETS_H
#define PELU_EMULATOR_HTTP_WEB_ASSETS_H

#include <span>
#include <string_view>

namespace pelu::emu {

struct WebAsset {
  std::string_view path;  // "/" for index.html, else "/<file name>"
  std::string_view content_type;
  std::string_view body;
};

std::span<const WebAsset> web_assets();

}  // namespace pelu::emu

#endif
