/*
 * Renders one label, encodes it as PNG in memory and saves it with its JSON report under a shared
 * numbered stem. No file is opened until encoding has succeeded.
 */
#include "label_files.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "json_report.h"
#include "png_writer.h"

namespace pelu::emu {

namespace {

bool write_file(const std::filesystem::path &path, const void *bytes,
                std::size_t length) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char *>(bytes), std::streamsize(length));
  // Closed before the test, so that a failed final flush counts as a failure too.
  file.close();
  return bool(file);
}

}  // namespace

std::filesystem::path LabelFiles::write(Label &label, Renderer &renderer,
                                        std::string &error) {
  char stem[32];
  // The number is used up even when a later step fails; 7 gives label-0007.
  std::snprintf(stem, sizeof stem, "label-%04d", next_++);
  std::filesystem::path png_path = directory_ / (std::string(stem) + ".png");
  std::filesystem::path json_path = directory_ / (std::string(stem) + ".json");
  Canvas canvas = renderer.render(label);
  std::vector<std::uint8_t> png;
  if (!encode_png(canvas, label.dpi, png, error)) return {};
  std::string report = json_report(label, png_path.filename().string());
  if (!write_file(png_path, png.data(), png.size()) ||
      !write_file(json_path, report.data(), report.size())) {
    error = "cannot write " + png_path.string();
    return {};
  }
  return png_path;
}

}  // namespace pelu::emu
