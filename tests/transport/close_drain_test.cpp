// The end of a job reaches the printer whole although its replies to status
// queries stay unread: through the real library to the real pelu-emu, every
// byte arrives and every label is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "pelu.h"

namespace {

using pelu::test::EmulatorProcess;

// Each test sends one job over the library's global connection to its own emulator process.
// close_and_wait then ends the stream, and only after the emulator has exited are its reports
// read. No test calls RcvBuf, so nothing here collects the answers to ~S while the job is still
// going out.
class JobEnd : public testing::Test {
 protected:
  void SetUp() override {
    WgSocket();
    ASSERT_EQ(Open("127.0.0.1", emulator_.port()), 1);
  }
  void TearDown() override { De_WgSocket(); }

  void send(const std::string &bytes) {
    ASSERT_EQ(sendbuf(bytes.data(), bytes.size()), 1);
  }
  // Closes as the application does and waits for the emulator's end.
  void close_and_wait() {
    Close();
    EXPECT_EQ(emulator_.wait_exit(), 0) << emulator_.standard_error();
    // A zero exit status is not enough: the emulator must also not have complained on standard
    // error of a stream that broke off.
    EXPECT_EQ(emulator_.standard_error().find("stream ended after"),
              std::string::npos)
        << emulator_.standard_error();
  }
  std::vector<std::string> texts_of(int label) const {
    std::vector<std::string> texts;
    // The report needs a name because the loop walks a reference into it; a temporary in the loop
    // header would be gone before the first element.
    const nlohmann::json report = emulator_.report_json(label);
    for (const auto &element : report["elements"])
      if (element["type"] == "text") texts.push_back(element["text"]);
    return texts;
  }

  EmulatorProcess emulator_;
};

TEST_F(JobEnd, GraphicAfterStatusQueryArrivesWhole) {
  constexpr int kBytesPerRow = 100, kRows = 4000;
  send("~S\r\n");
  // The header announces 100 bytes by 4000 rows, so the next 400,000 bytes are graphic data and
  // commands resume only after them.
  send("Q10,10," + std::to_string(kBytesPerRow) + "," + std::to_string(kRows) +
       "\r");
  send(std::string(kBytesPerRow * kRows, '\xaa'));
  send("\r\nA3,10,10,1,1,0,0,THE END\r\nE\r\n");
  close_and_wait();

  ASSERT_EQ(emulator_.labels_named(), 1);
  const auto report = emulator_.report_json(1);
  EXPECT_EQ(report["warnings"], nlohmann::json::array());
  const auto &graphic = report["elements"].at(0);
  EXPECT_EQ(graphic["type"], "graphic");
  EXPECT_EQ(graphic["rows"], kRows);
  EXPECT_EQ(graphic["bytes_kept"], kBytesPerRow * kRows);
  EXPECT_EQ(texts_of(1), std::vector<std::string>{"THE END"});
}

TEST_F(JobEnd, BatchAskingStatusBetweenLabelsArrivesWhole) {
  constexpr int kLabels = 20;
  // Qprint is given 800 dots by 400 rows; 800 / 8 = 100 bytes a row, which makes the 40,000 bytes
  // held here.
  const std::string rows(100 * 400, '\x55');
  for (int label = 1; label <= kLabels; ++label) {
    send("~S\r\n");
    ASSERT_EQ(
        Qprint(10, 10, reinterpret_cast<const unsigned char *>(rows.data()),
               800, 400),
        1);
    ASSERT_EQ(InternalFont_TextOut_S(
                  "3", 10, 500, ("LABEL " + std::to_string(label)).c_str()),
              1);
    ASSERT_EQ(sendcommand("E"), 1);
  }
  close_and_wait();

  ASSERT_EQ(emulator_.labels_named(), kLabels);
  for (int label = 1; label <= kLabels; ++label) {
    EXPECT_EQ(emulator_.report_json(label)["warnings"], nlohmann::json::array())
        << label;
    EXPECT_EQ(texts_of(label),
              std::vector<std::string>{"LABEL " + std::to_string(label)});
  }
}

TEST_F(JobEnd, LabelAfterManyStatusQueriesIsDrawn) {
  std::string queries;
  // 50,000 queries of 4 bytes make 200,000 bytes, all sent ahead of the only label.
  for (int query = 0; query < 50000; ++query) queries += "~S\r\n";
  send(queries);
  send("A3,10,10,1,1,0,0,AFTER THE QUERIES\r\nE\r\n");
  close_and_wait();

  ASSERT_EQ(emulator_.labels_named(), 1);
  EXPECT_EQ(texts_of(1), std::vector<std::string>{"AFTER THE QUERIES"});
}

}  // namespace
