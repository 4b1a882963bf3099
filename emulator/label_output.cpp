/*
 * Turns each finished label into a PNG and a JSON report, writes both into one directory and then
 * hands the same result to the observers. Numbering continues after the highest label number
 * already found there, so a restart does not overwrite earlier labels. Rendering is separate from
 * writing, and an image that could not be encoded travels on as an empty PNG with its error text.
 */
#include "label_output.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>

#include "json_report.h"
#include "png_writer.h"

namespace pelu::emu {

namespace {

std::string image_name(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "label-%04d.png", number);
  return name;
}

// N of "label-N.png" or "label-N.json"; 0 for any other name.
int label_number(std::string_view name) {
  constexpr std::string_view kPrefix = "label-";
  if (!name.starts_with(kPrefix)) return 0;
  name.remove_prefix(kPrefix.size());
  // Without a dot, find gives npos; the clamp below then leaves an empty extension, which is
  // refused.
  std::size_t dot = name.find('.');
  std::string_view extension = name.substr(std::min(dot, name.size()));
  if (extension != ".png" && extension != ".json") return 0;
  std::string_view digits = name.substr(0, dot);
  int number = 0;
  auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole digit part must parse, so "label-12a.png" gives 0. INT_MAX is refused because the
  // constructor adds 1 to the highest number.
  if (error != std::errc{} || end != digits.data() + digits.size() ||
      number < 0 || number == INT_MAX)
    return 0;
  return number;
}

// A directory that cannot be read counts as empty and gives 0, so numbering starts at 1.
int highest_label_number(const std::filesystem::path &directory) {
  int highest = 0;
  std::error_code unreadable;
  for (std::filesystem::directory_iterator entry(directory, unreadable), end;
       !unreadable && entry != end; entry.increment(unreadable))
    highest =
        std::max(highest, label_number(entry->path().filename().native()));
  return highest;
}

}  // namespace

LabelOutput::LabelOutput(std::filesystem::path directory)
    : directory_(std::move(directory)),
      first_(highest_label_number(directory_) + 1),
      next_(first_) {}

RenderedLabel render_label(Label &label, Renderer &renderer, int number) {
  RenderedLabel rendered;
  rendered.number = number;
  rendered.image_name = image_name(number);
  Canvas canvas = renderer.render(label);
  rendered.width_dots = canvas.width();
  rendered.height_dots = canvas.height();
  // An empty png is what write_files() tests for failure, so no partial image may stay behind.
  if (!encode_png(canvas, label.dpi, rendered.png, rendered.error))
    rendered.png.clear();
  // Must follow render(), since the label's boxes are known only once it is rendered.
  rendered.json = json_report(label, rendered.image_name);
  rendered.warnings = label.warnings;
  return rendered;
}

bool write_whole_file(const std::filesystem::path &path,
                      std::span<const char> bytes) {
  // Hidden and with a suffix of its own, so no reader's pattern matches it;
  // the process id keeps two emulators on one directory apart.
  std::filesystem::path temporary =
      path.parent_path() / ("." + path.filename().string() + "." +
                            std::to_string(getpid()) + ".tmp");
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a full disk shows in the check below, before the rename.
    file.close();
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code renamed;
  // Both names lie in the same directory, so the rename replaces the target in one step and
  // readers never see half a file.
  std::filesystem::rename(temporary, path, renamed);
  return !renamed;
}

bool LabelOutput::write_files(const RenderedLabel &label) {
  std::filesystem::path png_path = directory_ / label.image_name;
  std::filesystem::path json_path = png_path;
  json_path.replace_extension(".json");
  if (label.png.empty()) {
    std::cerr << "pelu-emu: " << png_path.string()
              << " not written: " << label.error << '\n';
    return false;
  }
  // The PNG first: once the report is there, both are.
  auto png_bytes = std::span(reinterpret_cast<const char *>(label.png.data()),
                             label.png.size());
  if (!write_whole_file(png_path, png_bytes) ||
      !write_whole_file(json_path, label.json)) {
    std::cerr << "pelu-emu: cannot write " << png_path.string() << '\n';
    return false;
  }
  std::cout << png_path.string() << std::endl;
  return true;
}

void LabelOutput::take(Label &label) {
  // The number is used up even if writing fails, and observers still get the label.
  RenderedLabel rendered = render_label(label, renderer_, next_++);
  write_files(rendered);
  for (const LabelObserver &observer : observers_) observer(rendered);
}

}  // namespace pelu::emu
