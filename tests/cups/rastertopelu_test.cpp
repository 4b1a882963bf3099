// rastertopelu run as CUPS runs a filter (job user title copies options
// file), on CUPS raster streams written here byte by byte: headers no
// raster driver would make, data that stops short, pages no label printer
// can print. What it writes to standard output is read back as labels.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "label_wire.h"
#include "row_name.h"

namespace {

// The filter's whole address space: the largest page needs less than a
// quarter of it, a header can ask for many times more.
constexpr rlim_t kAddressSpaceLimit = 128u << 20;
// A hung filter is killed after this long; no case takes more than a second.
constexpr auto kHangLimit = std::chrono::seconds(120);

std::string temporary_directory() {
  const char *base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/rastertopelu-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- Raster streams ------------------------------------------------------

// A 1-bit black page as the PPD asks for: 203 dpi, 4 x 6 in.
cups_page_header2_t page_header(unsigned width, unsigned height) {
  cups_page_header2_t header;
  memset(&header, 0, sizeof header);
  header.HWResolution[0] = header.HWResolution[1] = 203;
  header.PageSize[0] = 288;
  header.PageSize[1] = 432;
  header.cupsWidth = width;
  header.cupsHeight = height;
  header.cupsBitsPerColor = header.cupsBitsPerPixel = 1;
  header.cupsBytesPerLine = static_cast<unsigned>((uint64_t{width} + 7) / 8);
  header.cupsColorSpace = CUPS_CSPACE_K;
  header.cupsNumColors = 1;
  header.NumCopies = 1;
  header.cupsInteger[0] = 8;
  header.cupsInteger[1] = 4;
  header.cupsInteger[2] = 3;
  return header;
}

// Any number, even one outside the enumeration, without making the test's
// own enum value undefined.
void set_color_space(cups_page_header2_t &header, unsigned space) {
  static_assert(sizeof header.cupsColorSpace == sizeof space);
  memcpy(&header.cupsColorSpace, &space, sizeof space);
}

// The compressed stream of version 2: each record is a repeat count (the
// line once plus that many more) and the line as runs of one byte repeated.
class Raster {
 public:
  explicit Raster(unsigned sync = CUPS_RASTER_SYNCv2) {
    append(&sync, sizeof sync);
  }

  Raster &header(const cups_page_header2_t &header,
                 size_t bytes = sizeof(cups_page_header2_t)) {
    append(&header, bytes);
    return *this;
  }
  Raster &rows(const std::vector<unsigned char> &line, uint64_t count) {
    std::string encoded = encode(line);
    for (; count > 0; count -= std::min<uint64_t>(count, 256)) {
      bytes_ += static_cast<char>(std::min<uint64_t>(count, 256) - 1);
      bytes_ += encoded;
    }
    return *this;
  }
  Raster &page(const cups_page_header2_t &h, unsigned char ink) {
    return header(h).rows(std::vector<unsigned char>(h.cupsBytesPerLine, ink),
                          h.cupsHeight);
  }
  Raster &raw(const std::string &bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string &bytes() const { return bytes_; }

 private:
  void append(const void *data, size_t size) {
    bytes_.append(static_cast<const char *>(data), size);
  }
  static std::string encode(const std::vector<unsigned char> &line) {
    std::string out;
    for (size_t at = 0; at < line.size();) {
      size_t run = 1;
      while (run < 128 && at + run < line.size() && line[at + run] == line[at])
        ++run;
      out += static_cast<char>(run - 1);
      out += static_cast<char>(line[at]);
      at += run;
    }
    return out;
  }

  std::string bytes_;
};

// ---- Running the filter --------------------------------------------------

struct Outcome {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;  // what went to the printer
  std::string err;  // what CUPS would log
};

[[noreturn]] void exec_filter(const std::string &input, const std::string &out,
                              const std::string &err, int stdin_fd) {
#ifndef PELU_SANITIZED
  rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
  setrlimit(RLIMIT_AS, &limit);
#endif
  dup2(stdin_fd, STDIN_FILENO);
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  std::vector<const char *> argv = {RASTERTOPELU, "17", "user",
                                    "title",      "1",  ""};
  if (!input.empty()) argv.push_back(input.c_str());
  argv.push_back(nullptr);
  execv(RASTERTOPELU, const_cast<char *const *>(argv.data()));
  _exit(127);
}

class Filter {
 public:
  Filter() : dir_(temporary_directory()) {}
  ~Filter() {
    for (const char *name : {"in.ras", "out", "err"})
      unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }

  // Starts the filter on a file, or on `stdin_fd` when `stream` is empty.
  pid_t start(const std::string &stream, int stdin_fd = -1) {
    std::string input;
    if (stdin_fd < 0) {
      input = dir_ + "/in.ras";
      write_file(input, stream);
      stdin_fd = open("/dev/null", O_RDONLY);
    }
    pid_t child = fork();
    if (child == 0) exec_filter(input, dir_ + "/out", dir_ + "/err", stdin_fd);
    return child;
  }

  Outcome wait(pid_t child) {
    Outcome run;
    int status = 0;
    auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        run.err = "(killed: no end after " +
                  std::to_string(kHangLimit.count()) + " s)\n";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = read_file(dir_ + "/out");
    run.err += read_file(dir_ + "/err");
    return run;
  }

  Outcome run(const std::string &stream) { return wait(start(stream)); }
  std::string log() const { return read_file(dir_ + "/err"); }

 private:
  std::string dir_;
};

// ---- Streams that must be refused ----------------------------------------

cups_page_header2_t with(
    unsigned width, unsigned height,
    const std::function<void(cups_page_header2_t &)> &f =
        [](cups_page_header2_t &) {}) {
  cups_page_header2_t header = page_header(width, height);
  f(header);
  return header;
}

std::vector<unsigned char> line(unsigned bytes, unsigned char value) {
  return std::vector<unsigned char>(bytes, value);
}

struct Refused {
  const char *name;
  std::function<Raster()> stream;
  const char *error;     // the ERROR line says this
  size_t labels_before;  // whole pages ahead of the fault, still printed
  // Or this: libcups refuses a header itself when the address space left
  // cannot hold one of its lines.
  const char *error_when_short_of_memory = nullptr;
};

const Refused kRefused[] = {
    {"width 2^31-1", [] { return Raster().header(with(2147483647u, 10)); },
     "ERROR: Page 1 is 2147483647 dots wide", 0,
     "ERROR: The header of page 1 is not valid raster"},
    {"width 0xFFFFFFF8 in a header alone",
     [] { return Raster().header(with(0xFFFFFFF8u, 10)); },
     "ERROR: Page 1 is 4294967288 dots wide", 0,
     "ERROR: The header of page 1 is not valid raster"},
    {"2^31-1 ink rows",
     [] {
       return Raster()
           .header(with(832, 2147483647u))
           .rows(line(104, 0xFF), 1 << 16);
     },
     "ERROR: Page 1 is 2147483647 rows long", 0},
    {"2^22 ink rows in 49 KB",
     [] {
       return Raster()
           .header(with(832, 1u << 22))
           .rows(line(104, 0xFF), 1u << 22);
     },
     "ERROR: Page 1 is 4194304 rows long", 0},
    {"2^32-1 blank rows",
     [] {
       return Raster()
           .header(with(832, 0xFFFFFFFFu))
           .rows(line(104, 0), 1 << 16);
     },
     "ERROR: Page 1 is 4294967295 rows long", 0},
    {"height 2^31", [] { return Raster().header(with(832, 1u << 31)); },
     "ERROR: Page 1 is 2147483648 rows long", 0},
    {"8000000 x 2300 ink in 142 KB",
     [] {
       return Raster()
           .header(with(8000000, 2300))
           .rows(line(1000000, 0xFF), 2300);
     },
     "ERROR: Page 1 is 8000000 dots wide", 0},
    {"no sync word", [] { return Raster(0x12345678).page(with(16, 4), 0xFF); },
     "ERROR: The document is not CUPS raster", 0},
    {"a sync word alone", [] { return Raster(); },
     "ERROR: The raster stream holds no page", 0},
    {"a truncated header", [] { return Raster().header(with(16, 4), 100); },
     "ERROR: The raster stream ends inside the header of page 1", 0},
    {"zero height",
     [] { return Raster().header(with(16, 0)).rows(line(2, 0xFF), 4); },
     "ERROR: The header of page 1 is not valid raster", 0},
    {"data cut off mid-page",
     [] { return Raster().header(with(16, 4)).rows(line(2, 0xFF), 1); },
     "ERROR: Page 1 ends after 1 of 4 rows", 0},
    {"a second page cut off",
     [] {
       return Raster()
           .page(with(16, 4), 0xFF)
           .header(with(16, 4))
           .rows(line(2, 0xFF), 3);
     },
     "ERROR: Page 2 ends after 3 of 4 rows", 1},
    {"a header cut off after a whole page",
     [] { return Raster().page(with(16, 4), 0xFF).header(with(16, 4), 900); },
     "ERROR: The raster stream ends inside the header of page 2", 1},
    {"bytes per line not the width's",
     [] {
       return Raster().page(
           with(16, 4, [](auto &h) { h.cupsBytesPerLine = 3; }), 0xFF);
     },
     "ERROR: Page 1 has 3 bytes per line; 16 dots take 2", 0},
    {"page length 60873551 pt",
     [] {
       return Raster().page(
           with(16, 4, [](auto &h) { h.PageSize[1] = 60873551; }), 0xFF);
     },
     "ERROR: Page 1 is 60873551 pt long", 0},
    {"a page of 1411 km",
     [] {
       return Raster().page(
           with(16, 4, [](auto &h) { h.PageSize[1] = 3999685039u; }), 0xFF);
     },
     "ERROR: Page 1 is 3999685039 pt long", 0},
    {"no page length",
     [] {
       return Raster().page(with(16, 4, [](auto &h) { h.PageSize[1] = 0; }),
                            0xFF);
     },
     "ERROR: Page 1 is 0 pt long", 0},
    {"color space 1000",
     [] {
       return Raster().page(
           with(16, 4, [](auto &h) { set_color_space(h, 1000); }), 0xFF);
     },
     "ERROR: Page 1 is in color space 1000", 0},
    {"three planes of black",
     [] {
       return Raster().page(with(16, 4,
                                 [](auto &h) {
                                   h.cupsNumColors = 3;
                                   h.cupsColorOrder = CUPS_ORDER_PLANAR;
                                 }),
                            0xFF);
     },
     "ERROR: Page 1 has 3 colors", 0},
    {"8-bit grey",
     [] {
       return Raster().page(with(16, 4,
                                 [](auto &h) {
                                   h.cupsBitsPerColor = h.cupsBitsPerPixel = 8;
                                   h.cupsBytesPerLine = 16;
                                 }),
                            0xFF);
     },
     "ERROR: Page 1 is 8-bit", 0},
};

void PrintTo(const Refused &c, std::ostream *out) {
  *out << c.name;
}

class RefusedStream : public ::testing::TestWithParam<Refused> {};

// A malformed or unprintable stream: an ERROR line saying what is wrong, a
// non-zero exit, and nothing of the faulty page on the wire.
TEST_P(RefusedStream, SaysWhatIsWrongAndSendsNothingOfThePage) {
  const Refused &c = GetParam();
  Filter filter;
  Outcome run = filter.run(c.stream().bytes());
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  bool said = run.err.find(c.error) != std::string::npos ||
              (c.error_when_short_of_memory &&
               run.err.find(c.error_when_short_of_memory) != std::string::npos);
  EXPECT_TRUE(said) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  labelwire::Decoded wire = labelwire::decode(run.out, 16, 4);
  EXPECT_EQ(wire.labels.size(), c.labels_before);
  EXPECT_EQ(wire.trailing.size(), 0u) << "a label cut short";
  EXPECT_EQ(run.err.find("PAGE: " + std::to_string(c.labels_before + 1)),
            std::string::npos)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(Hostile, RefusedStream, ::testing::ValuesIn(kRefused),
                         pelu::test::row_name);

// ---- Pages that print ----------------------------------------------------

TEST(Rastertopelu, WholePagesPrintOneLabelEach) {
  Filter filter;
  cups_page_header2_t header = page_header(16, 4);
  Outcome run =
      filter.run(Raster().page(header, 0xFF).page(header, 0x0F).bytes());
  ASSERT_EQ(run.status, 0) << run.err;
  labelwire::Decoded wire = labelwire::decode(run.out, 16, 4);
  ASSERT_EQ(wire.labels.size(), 2u);
  EXPECT_EQ(wire.trailing, "");
  EXPECT_EQ(wire.labels[0].setup, "^Q152,3\r^H8\r^S4\r");
  EXPECT_EQ(wire.labels[1].page.bytes, std::vector<unsigned char>(8, 0x0F));
  EXPECT_NE(run.err.find("PAGE: 2 1"), std::string::npos) << run.err;
}

// The largest page the filter takes, all ink, within the address space a
// label needs.
TEST(Rastertopelu, LargestPagePrintsWhole) {
  constexpr unsigned kWidth = 2560, kHeight = 24000;
  cups_page_header2_t header = page_header(kWidth, kHeight);
  header.PageSize[1] = 2834;  // 1000 mm
  Filter filter;
  Outcome run = filter.run(Raster().page(header, 0xFF).bytes());
  ASSERT_EQ(run.status, 0) << run.err;
  labelwire::Decoded wire = labelwire::decode(run.out, kWidth, kHeight);
  ASSERT_EQ(wire.labels.size(), 1u);
  EXPECT_EQ(wire.labels[0].setup, "^Q1000,3\r^H8\r^S4\r");
  EXPECT_EQ(wire.labels[0].page.bytes,
            std::vector<unsigned char>(size_t{kWidth / 8} * kHeight, 0xFF));
  EXPECT_FALSE(wire.outside);
}

// Bits past the page's width only pad the last byte of a row: whatever the
// colour space makes of them, no dot lands outside the page.
struct Padding {
  const char *name;
  unsigned color_space;
  unsigned char pad_value;  // what the row's last byte holds past x = 60
};

const Padding kPaddings[] = {
    {"white is one, zero padding", CUPS_CSPACE_W, 0x00},
    {"sRGB grey white is one, zero padding", CUPS_CSPACE_SW, 0x00},
    {"black is one, padding set", CUPS_CSPACE_K, 0xFF},
};

void PrintTo(const Padding &c, std::ostream *out) {
  *out << c.name;
}

class PaddingTest : public ::testing::TestWithParam<Padding> {};

TEST_P(PaddingTest, NoDotOutsideThePage) {
  const Padding &c = GetParam();
  constexpr int kWidth = 61, kHeight = 8;
  bool white_is_one = c.color_space != CUPS_CSPACE_K;
  // Ink at x 0..9 on rows 2..5, paper elsewhere.
  labelwire::Bitmap expected = labelwire::blank(kWidth, kHeight);
  for (int y = 2; y < 6; ++y)
    for (int x = 0; x < 10; ++x) expected.set(x, y);
  cups_page_header2_t header = page_header(kWidth, kHeight);
  set_color_space(header, c.color_space);
  Raster stream;
  stream.header(header);
  for (int y = 0; y < kHeight; ++y) {
    std::vector<unsigned char> row(expected.bytes.begin() + y * 8,
                                   expected.bytes.begin() + y * 8 + 8);
    if (white_is_one)
      for (unsigned char &byte : row) byte = static_cast<unsigned char>(~byte);
    row[7] = static_cast<unsigned char>((row[7] & 0xF8) | (c.pad_value & 7));
    stream.rows(row, 1);
  }
  Filter filter;
  Outcome run = filter.run(stream.bytes());
  ASSERT_EQ(run.status, 0) << run.err;
  labelwire::Decoded wire = labelwire::decode(run.out, kWidth, kHeight);
  ASSERT_EQ(wire.labels.size(), 1u);
  EXPECT_EQ(wire.labels[0].page.bytes, expected.bytes);
  EXPECT_FALSE(wire.outside);
}

INSTANTIATE_TEST_SUITE_P(Rows, PaddingTest, ::testing::ValuesIn(kPaddings),
                         pelu::test::row_name);

// CUPS cancels with SIGTERM: the filter, waiting for the rest of a page,
// ends at once; the pages before are whole labels and nothing follows them.
TEST(Rastertopelu, CancelEndsAtALabelBoundary) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  cups_page_header2_t header = page_header(16, 400);
  Raster stream;
  stream.page(header, 0xFF).header(header).rows(line(2, 0xAA), 100);
  Filter filter;
  pid_t child = filter.start("", pipe_fds[0]);
  close(pipe_fds[0]);
  const std::string &bytes = stream.bytes();
  ASSERT_EQ(write(pipe_fds[1], bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  auto give_up = std::chrono::steady_clock::now() + kHangLimit;
  while (filter.log().find("PAGE: 1 1") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(child, SIGTERM);
  Outcome run = filter.wait(child);
  close(pipe_fds[1]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("INFO: Job cancelled"), std::string::npos) << run.err;
  labelwire::Decoded wire = labelwire::decode(run.out, 16, 400);
  EXPECT_EQ(wire.labels.size(), 1u);
  EXPECT_EQ(wire.trailing, "");
}

}  // namespace
