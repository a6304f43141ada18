/*
 * Checks how command-line arguments turn into effects and printed messages. Each table row goes
 * through ParseSwitch with stdout captured, so the returned effect and the exact text are compared
 * together. A second test hands whole argument arrays to FindInfoRequest, then confirms that a
 * near miss of "--help" still ends as an error in ParseSwitch.
 */
#include "driver/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct SwitchCase {
  const char* argument;
  SwitchEffect::Kind kind;
  // Compared only in kVolume rows; the 0 in the other rows asserts nothing.
  int volume;
  const char* printed;
};

// The second character alone picks the kind, in either case, so "xd" acts like "-d". A volume is
// read up to the first character that cannot belong to the number and is limited to 0..100: "-V
// 7x" gives 7, "-v150" gives 100, "-v-5" and a bare "-v" give 0. The "-%s%n" row needs the
// argument printed literally, not used as a format string.
const SwitchCase kCases[] = {
    {"-d", SwitchEffect::kFullScreen, 0, "starting with ddraw screen\n"},
    {"/D", SwitchEffect::kFullScreen, 0, "starting with ddraw screen\n"},
    {"xd", SwitchEffect::kFullScreen, 0, "starting with ddraw screen\n"},
    {"-w", SwitchEffect::kWindowed, 0, "starting in windowed mode\n"},
    {"-Window", SwitchEffect::kWindowed, 0, "starting in windowed mode\n"},
    {"-v", SwitchEffect::kVolume, 0, "setting volume to 0\n"},
    {"-v42", SwitchEffect::kVolume, 42, "setting volume to 42\n"},
    {"-V 7x", SwitchEffect::kVolume, 7, "setting volume to 7\n"},
    {"-v150", SwitchEffect::kVolume, 100, "setting volume to 100\n"},
    {"-v-5", SwitchEffect::kVolume, 0, "setting volume to 0\n"},
    {"-volume", SwitchEffect::kVolume, 0, "setting volume to 0\n"},
    {"-v99999999999999999999", SwitchEffect::kVolume, 100, "setting volume to 100\n"},
    {"-x", SwitchEffect::kError, 0, "Errornous parameter '-x'\n"},
    {"-%s%n", SwitchEffect::kError, 0, "Errornous parameter '-%s%n'\n"},
    {"-\xe9", SwitchEffect::kError, 0, "Errornous parameter '-\xe9'\n"},
    {"d", SwitchEffect::kNone, 0, ""},
    {"", SwitchEffect::kNone, 0, ""},
};
}  // namespace

TEST(Switches, EachArgumentByItsSecondCharacter) {
  for (const SwitchCase& c : kCases) {
    testing::internal::CaptureStdout();
    SwitchEffect effect = ParseSwitch(c.argument);
    // Ending the capture before the expectations lets their failure messages reach the real
    // stdout.
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(effect.kind, c.kind) << c.argument;
    if (c.kind == SwitchEffect::kVolume) {
      EXPECT_EQ(effect.volume, c.volume) << c.argument;
    }
    EXPECT_EQ(printed, c.printed) << c.argument;
  }
}

// Only the whole arguments "--help" and "--version" are requests; anything else,
// however close, is left to the second-character rule.
TEST(Switches, HelpAndVersionAreWholeArguments) {
  const struct {
    std::vector<const char*> arguments;
    InfoRequest expected;
  } cases[] = {
      {{"--help"}, InfoRequest::kHelp},
      {{"--version"}, InfoRequest::kVersion},
      {{"-w", "-v40", "--version"}, InfoRequest::kVersion},
      {{"--version", "--help"}, InfoRequest::kVersion},
      {{"-help"}, InfoRequest::kNone},
      {{"--helpme"}, InfoRequest::kNone},
      {{"--HELP"}, InfoRequest::kNone},
      {{"-v", "--"}, InfoRequest::kNone},
      {{}, InfoRequest::kNone},
  };
  for (const auto& c : cases) {
    // Entry 0 is the program name, as in main, so the row without arguments passes a count of 1.
    std::vector<char*> argv = {const_cast<char*>("quorvelle")};
    for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(FindInfoRequest(int(argv.size()), argv.data()), c.expected)
        << (c.arguments.empty() ? "(none)" : c.arguments.back());
  }
  testing::internal::CaptureStdout();
  const SwitchEffect effect = ParseSwitch("--helpme");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Errornous parameter '--helpme'\n");
  EXPECT_EQ(effect.kind, SwitchEffect::kError);
}
