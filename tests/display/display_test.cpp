// The display module over a scripted platform: chooser, events, key buffer, mouse,
// mode choice and full-screen presentation into a fake surface; and over the
// no-window fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "display/backend.h"
#include "display/chooser_draw.h"
#include "display/display.h"
#include "display/pacing.h"
#include "fake_display.h"

namespace {

using Kind = DisplayEventKind;

DisplayEvent Key(Kind kind, int key) {
  DisplayEvent e;
  e.kind = kind;
  e.key = key;
  return e;
}

DisplayEvent Text(const char* utf8) {
  DisplayEvent e;
  e.kind = Kind::kText;
  std::strncpy(e.text, utf8, sizeof e.text - 1);
  return e;
}

// A button press or release (buttons: the one button), or a move (those held).
DisplayEvent Mouse(Kind kind, int x, int y, int buttons = kMouseLeft) {
  DisplayEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.buttons = buttons;
  return e;
}

DisplayEvent Motion(int x, int y, int held = 0) { return Mouse(Kind::kMouseMove, x, y, held); }

DisplayEvent Window(Kind kind) { return {kind}; }

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DisplayReset();
    DisplayUseBackend(&fake);
  }
  void TearDown() override {
    DisplayReset();
    DisplayUseBackend(nullptr);
  }
  // The driver's start: settings, chooser, then the screen.
  void Open(int windowed) {
    DisplaySetWindowed(windowed);
    DisplaySetTitle("show");
    DisplayOpenWindow(640, 480);
  }
  std::string OpenScreenOutput() {
    testing::internal::CaptureStdout();
    DisplayOpenScreen();
    return testing::internal::GetCapturedStdout();
  }
  void Drain() {
    while (DisplayKeyWaiting()) DisplayGetKey();
  }
  FakeDisplay fake;
};

TEST_F(DisplayTest, ChooserCountsDownAndTakesThePreselectedMode) {
  for (int windowed : {0, 1}) {
    SCOPED_TRACE(windowed);
    DisplayReset();
    fake = FakeDisplay();
    fake.modes = {{640, 480, 32}};
    Open(windowed);
    EXPECT_EQ(DisplayChooserState(), 5);
    EXPECT_EQ(DisplayFullScreen(), windowed ? 0 : 1);
    // Captions: the title, 6 down to 1, the title again.
    std::vector<std::string> expected = {"show"};
    for (int s = 6; s >= 1; --s) expected.push_back("show : Select mode : " + std::to_string(s) + " seconds left");
    expected.push_back("show");
    EXPECT_EQ(fake.captions, expected);
    // Closes a little after 5.5 s: 100 ms wait, then 40 ms passes until elapsed > 5500.
    EXPECT_GT(fake.clock, 100u + 5500u);
    EXPECT_LE(fake.clock, 100u + 5500u + 2 * 40u);
    ASSERT_FALSE(fake.chooserDraws.empty());
    EXPECT_EQ(fake.chooserDraws.front().defaultButton, windowed ? 1 : 0);
    EXPECT_EQ(fake.fullScreenShape, windowed == 0);
  }
}

TEST_F(DisplayTest, ClickOnWindowedButtonEndsChooserWithAWindow) {
  fake.modes = {{640, 480, 32}};
  fake.events = {Mouse(Kind::kMouseDown, 400, 10), Mouse(Kind::kMouseUp, 410, 12)};
  Open(0);
  EXPECT_EQ(DisplayChooserState(), 1);
  EXPECT_EQ(DisplayFullScreen(), 0);
  EXPECT_FALSE(fake.fullScreenShape);
  EXPECT_LT(fake.clock, 500u);
  EXPECT_EQ(fake.chooserDraws[1].pressedButton, 1);  // drawn pushed in while held
  EXPECT_EQ(DisplayKeyWaiting(), 0);                 // a click types nothing
  EXPECT_EQ(OpenScreenOutput(), "");
  EXPECT_EQ(fake.frameBitmap, DisplayFrameBuffer());  // the window shows FrameBuffer memory as is
}

TEST_F(DisplayTest, ReleaseOutsideThePressedButtonIsNoClick) {
  fake.events = {Mouse(Kind::kMouseDown, 400, 10), Mouse(Kind::kMouseUp, 100, 10)};
  Open(0);
  EXPECT_EQ(DisplayChooserState(), 5);
  EXPECT_EQ(DisplayFullScreen(), 1);
}

TEST_F(DisplayTest, EscDuringChooserStaysBufferedAndCloseBuffersEsc) {
  fake.events = {Key(Kind::kKeyDown, kKeyEscape), Text("x"), Window(Kind::kClose)};
  Open(1);
  EXPECT_EQ(DisplayChooserState(), 5);  // the countdown still ran out
  EXPECT_TRUE(fake.windowHidden);
  EXPECT_EQ(DisplayKeyWaiting(), 1);
  EXPECT_EQ(DisplayGetKey(), 27);  // the close
  EXPECT_EQ(DisplayGetKey(), 'x');
  EXPECT_EQ(DisplayGetKey(), 27);  // the key
  EXPECT_EQ(DisplayKeyWaiting(), 0);
}

TEST_F(DisplayTest, KeyBufferIsLastInFirstOut) {
  Open(1);
  fake.events = {Text("a"), Text("b"), Key(Kind::kKeyDown, kKeyEnter), Text("\xC3\xA9"),
                 Text("\xE2\x82\xAC")};  // é is 233; the euro sign has no 8-bit code
  while (!fake.events.empty()) DisplayPump();
  EXPECT_EQ(DisplayGetKey(), 233 - 256);
  EXPECT_EQ(DisplayGetKey(), 13);
  EXPECT_EQ(DisplayKeyWaiting(), 1);  // characters remain though no event is pending
  EXPECT_EQ(DisplayGetKey(), 'b');
  EXPECT_EQ(DisplayGetKey(), 'a');
  EXPECT_EQ(DisplayKeyWaiting(), 0);
}

TEST_F(DisplayTest, KeyBufferDropsCharactersBeyondItsSize) {
  Open(1);
  std::string many(250, 'k');
  many[199] = 'L';
  for (char c : many) fake.events.push_back(Text(std::string(1, c).c_str()));
  while (!fake.events.empty()) DisplayPump();
  EXPECT_EQ(DisplayGetKey(), 'L');  // the 200th; the 50 after it were dropped
  int rest = 0;
  while (DisplayKeyWaiting()) DisplayGetKey(), ++rest;
  EXPECT_EQ(rest, 199);
}

TEST_F(DisplayTest, KeyDownTableFollowsKeys) {
  Open(1);
  fake.events = {Key(Kind::kKeyDown, 'A'), Key(Kind::kKeyDown, 0x25)};
  DisplayPump();
  DisplayPump();
  EXPECT_EQ(DisplayKeyDown('A'), 1);
  EXPECT_EQ(DisplayKeyDown(0x25), 1);
  fake.events = {Key(Kind::kKeyUp, 'A')};
  DisplayPump();
  EXPECT_EQ(DisplayKeyDown('A'), 0);
  EXPECT_EQ(DisplayKeyDown(0x25), 1);
  EXPECT_EQ(DisplayKeyWaiting(), 0);  // a letter key alone types nothing; text input does
}

TEST_F(DisplayTest, OnlyTheFourControlKeysTypeAndOnlyOnKeyDown) {
  Open(1);
  fake.events = {Key(Kind::kKeyDown, kKeyEscape), Key(Kind::kKeyUp, kKeyEscape),
                 Key(Kind::kKeyDown, kKeyBackspace), Key(Kind::kKeyDown, 'A'),
                 Key(Kind::kKeyDown, kKeyTab),       Key(Kind::kKeyDown, 0x25),
                 Key(Kind::kKeyDown, kKeyEnter),     Key(Kind::kKeyDown, 0)};
  while (!fake.events.empty()) DisplayPump();
  for (int expected : {13, 9, 8, 27}) EXPECT_EQ(DisplayGetKey(), expected);
  EXPECT_EQ(DisplayKeyWaiting(), 0);
}

TEST_F(DisplayTest, TextFillingTheWholeFieldIsReadNoFurther) {
  Open(1);
  DisplayEvent e = Text("");
  std::memset(e.text, 'x', sizeof e.text);  // no terminating zero
  fake.events = {e};
  DisplayPump();
  int typed = 0;
  for (; DisplayKeyWaiting(); ++typed) EXPECT_EQ(DisplayGetKey(), 'x');
  EXPECT_EQ(typed, kEventTextBytes);
}

TEST_F(DisplayTest, MouseInFramePixelsAtTheEdgesOfAScaledWindow) {
  Open(1);
  fake.clientW = 1920;  // frame shown at 240..1679 x 0..1079
  fake.clientH = 1080;
  const struct {
    DisplayEvent event;
    int x, y, buttons;
  } cases[] = {
      {Motion(240, 0), 0, 0, 0},
      {Motion(1679, 1079), 639, 479, 0},
      {Motion(1919, 2000), 639, 479, 0},
      {Motion(10, 540, kMouseRight), 0, 240, 2},
      {Mouse(Kind::kMouseDown, 960, 540, kMouseLeft), 320, 240, 3},
      {Mouse(Kind::kMouseDown, 960, 540, kMouseMiddle), 320, 240, 7},
      {Mouse(Kind::kMouseUp, 960, 540, kMouseLeft), 320, 240, 6},
  };
  for (const auto& c : cases) {
    fake.events = {c.event};
    DisplayPump();
    EXPECT_EQ(DisplayMouseX(), c.x);
    EXPECT_EQ(DisplayMouseY(), c.y);
    EXPECT_EQ(DisplayMouseButtons(), c.buttons);
  }
  EXPECT_EQ(fake.cursorState, 0);  // hidden over the window
  fake.clientW = 0;                // minimised
  fake.events = {Motion(5, 5)};
  DisplayPump();
  EXPECT_EQ(DisplayMouseX(), 0);
}

struct ModeCase {
  const char* name;
  std::vector<DisplayModeDesc> modes;
  int row;
  const char* output;
};

TEST_F(DisplayTest, ModeChoiceOverFakeModeLists) {
  const ModeCase cases[] = {
      {"640x480 desktop", {{640, 480, 16}, {640, 480, 32}}, 6, ""},
      {"1280x1024 desktop, 16-bit only", {{1280, 1024, 16}}, 7, ""},
      {"desktop smaller than the frame", {{512, 384, 32}, {512, 384, 16}}, -1, "failure at modeset\n"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayReset();
    fake = FakeDisplay();
    fake.modes = c.modes;
    Open(0);
    EXPECT_EQ(OpenScreenOutput(), c.output);
    EXPECT_EQ(DisplayChosenMode(), c.row);
    EXPECT_NE(DisplayFrameBuffer(), nullptr);
    if (c.row < 0) {
      EXPECT_EQ(DisplayFullScreen(), 0);
      EXPECT_FALSE(fake.fullScreenShape);  // the new window has the windowed shape
      EXPECT_EQ(fake.frameBitmap, DisplayFrameBuffer());
      EXPECT_EQ(DisplayKeyWaiting(), 0);   // falling back is no request to quit
    } else {
      EXPECT_EQ(DisplayChooserState(), 2);
      EXPECT_EQ(fake.setMode.width, DisplayModeTable[c.row].width);
    }
  }
}

TEST_F(DisplayTest, SurfaceNeverCreatedFallsBackToAWindow) {
  fake.modes = {{640, 480, 32}};
  fake.createFailures = 6;
  Open(0);
  const uint32_t before = fake.clock;
  EXPECT_EQ(OpenScreenOutput(), "failure at create\n");
  EXPECT_EQ(fake.clock - before, 5 * 500u + 100u);  // five retries, then the new window's 100 ms
  EXPECT_EQ(DisplayFullScreen(), 0);
  EXPECT_EQ(fake.frameBitmap, DisplayFrameBuffer());
  EXPECT_EQ(fake.syncRequests, 1);  // the pacing starts once, for the window
  EXPECT_TRUE(fake.windowOpen);
  EXPECT_FALSE(fake.fullScreenShape);
}

// Waiting for a key sleeps in the platform's wait until one comes; where no event
// can arrive, there is no key to wait for and the wait ends as a closed window does.
TEST_F(DisplayTest, GetKeyWaitsForAKeyOnlyWhereOneCanCome) {
  Open(1);
  fake.eventsArrive = true;
  fake.quietWaits = 3;
  fake.lateEvents = {Text("k")};
  const uint32_t before = fake.clock;
  EXPECT_EQ(DisplayGetKey(), 'k');
  EXPECT_EQ(fake.eventWaits.size(), 4u);
  EXPECT_EQ(fake.clock - before, 4 * fake.eventWaits.front());
  fake.eventsArrive = false;
  fake.events = {Text("a")};
  EXPECT_EQ(DisplayGetKey(), 'a');  // a pending event is still taken
  EXPECT_EQ(DisplayGetKey(), 27);
  EXPECT_EQ(DisplayKeyWaiting(), 0);
}

TEST_F(DisplayTest, NoFullScreenDeviceKeepsTheWindowAsShaped) {
  fake.deviceAvailable = false;
  Open(0);
  EXPECT_EQ(DisplayFullScreen(), 0);
  EXPECT_EQ(OpenScreenOutput(), "");
  EXPECT_EQ(fake.frameBitmap, DisplayFrameBuffer());
}

struct PresentCase {
  const char* name;
  DisplayModeDesc desktop;
  int frameW, frameH;  // a frame smaller than the row is centred in it
  uint32_t masks[3];
  int fastPath;
  uint32_t expected;  // 0x00FF8040 on the surface
};

TEST_F(DisplayTest, FullScreenPresentCentresAndConverts) {
  const PresentCase cases[] = {
      {"640x480 0x00RRGGBB", {640, 480, 32}, 640, 480, {0xFF0000, 0xFF00, 0xFF}, 1, 0x00FF8040},
      {"640x480 swapped", {1280, 1024, 32}, 640, 480, {0xFF, 0xFF00, 0xFF0000}, 0, 0x004080FF},
      {"640x480 5-6-5", {640, 480, 16}, 640, 480, {0xF800, 0x07E0, 0x1F}, 1, 0xFC08},
      {"800x600 5-5-5", {800, 600, 16}, 700, 500, {0x7C00, 0x03E0, 0x1F}, 0, 0x7E08},
      {"800x600 5-6-5", {1024, 768, 16}, 700, 500, {0xF800, 0x07E0, 0x1F}, 1, 0xFC08},
  };
  for (const PresentCase& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayReset();
    fake = FakeDisplay();
    fake.modes = {c.desktop};
    std::memcpy(c.desktop.bitsPerPixel == 32 ? fake.masks32 : fake.masks16, c.masks, sizeof c.masks);
    DisplaySetWindowed(0);
    DisplayOpenWindow(c.frameW, c.frameH);
    EXPECT_EQ(OpenScreenOutput(), "");
    EXPECT_EQ(DisplayFastPathActive(), c.fastPath);
    // The surface is the row's size, whatever the desktop's.
    const DisplayMode& row = DisplayModeTable[DisplayChosenMode()];
    EXPECT_EQ(fake.setMode.width, row.width);
    EXPECT_LE(row.width, int(c.desktop.width));
    uint32_t* frame = DisplayFrameBuffer();
    for (int i = 0; i < c.frameW * c.frameH; ++i) frame[i] = 0x00FF8040;
    EXPECT_EQ(DisplayClearPending(), 1);
    DisplayPresent();
    EXPECT_EQ(DisplayClearPending(), 0);
    const int ox = (row.width - c.frameW) / 2, oy = (row.height - c.frameH) / 2;
    EXPECT_EQ(fake.SurfacePixel(ox, oy), c.expected);
    EXPECT_EQ(fake.SurfacePixel(ox + c.frameW - 1, oy + c.frameH - 1), c.expected);
    if (ox > 0) {  // the border is black, cleared by the first present
      EXPECT_EQ(fake.SurfacePixel(ox - 1, oy), 0u);
      EXPECT_EQ(fake.SurfacePixel(ox + c.frameW, oy + c.frameH - 1), 0u);
      EXPECT_EQ(fake.SurfacePixel(0, 0), 0u);
      EXPECT_EQ(fake.SurfacePixel(row.width - 1, row.height - 1), 0u);
    }
  }
}

TEST_F(DisplayTest, LostSurfaceIsRestoredClearedAndShownInTheSameCall) {
  fake.modes = {{800, 600, 32}};
  DisplaySetWindowed(0);
  DisplayOpenWindow(700, 500);  // in the 800x600 row, centred at (50, 50)
  OpenScreenOutput();
  uint32_t* frame = DisplayFrameBuffer();
  for (int i = 0; i < 700 * 500; ++i) frame[i] = 0x123456;
  DisplayPresent();
  fake.events = {Window(Kind::kRestore)};  // switched away and back
  DisplayPresent();
  EXPECT_EQ(fake.restores, 1);
  EXPECT_EQ(fake.SurfacePixel(0, 0), 0u);  // the restored memory was cleared
  EXPECT_EQ(fake.SurfacePixel(50, 50), 0x123456u);
  EXPECT_EQ(DisplayClearPending(), 0);

  const int unlocks = fake.unlocks;
  fake.busyLocks = 1;  // a busy surface drops the frame and is not unlocked
  DisplayPresent();
  EXPECT_EQ(fake.unlocks, unlocks);
  DisplayPresent();
  EXPECT_EQ(fake.unlocks, unlocks + 1);
}

TEST_F(DisplayTest, PaintIsSwallowedOnlyWhileFullScreenIsLive) {
  fake.modes = {{640, 480, 32}};
  Open(0);
  OpenScreenOutput();
  EXPECT_EQ(DisplayChooserState(), 2);
  fake.events = {Window(Kind::kExpose)};
  DisplayPresent();
  EXPECT_TRUE(fake.events.empty());
  DisplayClose();
  EXPECT_FALSE(fake.windowOpen);
  EXPECT_EQ(fake.cursorState, 1);  // the cursor is back
  EXPECT_TRUE(fake.surface.empty());
}

// Passes of `workMs` each, presented windowed on the fake display: where presents
// wait for the display (the fake advances its clock a refresh period per present
// when `waits`), the module adds no sleep; where they do not, it sleeps each pass
// up to its refresh period; with QUORVELLE_VSYNC=0 it never sleeps.
TEST_F(DisplayTest, PresentsArePacedToTheDisplay) {
  struct Case {
    const char* name;
    bool offersSync, waits;
    int refreshHz;
    const char* vsync;  // QUORVELLE_VSYNC, nullptr for unset
    uint32_t workMs;
    int pacing;                // DisplayPacing after the passes
    double msPerPass;          // virtual time per pass, work and sleep included
  } cases[] = {
      {"display waits", true, true, 75, nullptr, 2, int(PacingMode::kDisplayWaits), 1000.0 / 75},
      {"display says it waits but does not", true, false, 75, nullptr, 2, int(PacingMode::kSleep), 1000.0 / 75},
      {"no sync, rate unknown: 60 Hz", false, false, 0, nullptr, 2, int(PacingMode::kSleep), 1000.0 / 60},
      {"no sync at 50 Hz", false, false, 50, nullptr, 5, int(PacingMode::kSleep), 1000.0 / 50},
      {"passes slower than the display", false, false, 60, nullptr, 30, int(PacingMode::kSleep), 30},
      {"pacing off", true, false, 60, "0", 2, int(PacingMode::kOff), 2},
      {"pacing on with any other value", false, false, 60, "1", 2, int(PacingMode::kSleep), 1000.0 / 60},
  };
  constexpr int kPasses = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayReset();
    fake = FakeDisplay();
    fake.offersSync = c.offersSync;
    fake.refreshHz = c.refreshHz;
    if (c.vsync) setenv(kVsyncVariable, c.vsync, 1);
    Open(1);
    DisplayOpenScreen();
    unsetenv(kVsyncVariable);
    EXPECT_EQ(fake.syncRequested, c.vsync == nullptr || std::strcmp(c.vsync, "0") != 0);
    const uint32_t start = fake.clock;
    for (int i = 0; i < kPasses; ++i) {
      fake.clock += c.workMs;
      if (c.waits) fake.clock += 1000 / c.refreshHz - c.workMs;  // the present waits for the blank
      DisplayPresent();
    }
    EXPECT_EQ(DisplayPacing(), c.pacing);
    // Wholly paced after the first check of kSyncCheckPresents presents.
    EXPECT_NEAR(double(fake.clock - start) / kPasses, c.msPerPass,
                c.msPerPass * kSyncCheckPresents / kPasses + 0.5);
  }
}

// Sleeping keeps a fixed grid: a slow pass is followed by a full period's wait,
// not by passes that hurry to catch up.
TEST(FramePacing, SlowPassStartsANewGrid) {
  FramePacer pacer;
  pacer.Start(PacingMode::kSleep, 50, 1000);  // 20 ms slots
  EXPECT_EQ(pacer.AfterPresent(1005), 15u);
  EXPECT_EQ(pacer.AfterPresent(1021), 19u);   // the slot at 1040
  EXPECT_EQ(pacer.AfterPresent(1100), 0u);    // 60 ms late: a new grid from 1100
  EXPECT_EQ(pacer.AfterPresent(1101), 19u);   // the slot at 1120
  EXPECT_EQ(pacer.AfterPresent(1145), 0u);    // 5 ms late: keeps the grid
  EXPECT_EQ(pacer.AfterPresent(1150), 10u);   // the slot at 1160
  pacer.Start(PacingMode::kSleep, 60, 0xFFFFFFF0u);
  EXPECT_EQ(pacer.AfterPresent(0xFFFFFFF4u), 13u);  // 16.7 ms slots, rounded up
  EXPECT_EQ(pacer.AfterPresent(5), 0u);             // the clock wrapped: a new grid
  EXPECT_EQ(pacer.AfterPresent(6), 16u);
}

// Displays of every common rate, reporting it and not: one whose presents wait for
// its vertical blank is never slept on top of its waits (a 120 Hz display held to
// 60 Hz would judder) and its period is known, reported or measured; one whose
// presents do not wait is caught and slept to the reported rate, else 60 Hz.
TEST(FramePacing, DisplaysOfEveryRateReportedOrNot) {
  constexpr double kWorkMs = 1.0;  // each pass's own drawing
  constexpr int kPasses = 20 * kSyncCheckPresents;
  for (int hz : {60, 75, 120, 144, 240})
    for (bool reported : {true, false})
      for (bool waits : {true, false}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz, " + (reported ? "reported" : "not reported") +
                     (waits ? ", presents wait" : ", presents do not wait"));
        const double period = 1000.0 / hz;
        FramePacer pacer;
        pacer.Start(PacingMode::kDisplayWaits, reported ? hz : 0, 0);
        double now = 0, lastRunStart = 0;
        uint32_t slept = 0;
        for (int i = 0; i < kPasses; ++i) {
          if (i == kPasses - 10 * kSyncCheckPresents) lastRunStart = now;
          now += kWorkMs;
          if (waits) now = std::ceil(now / period) * period;  // the present returns at the blank
          const uint32_t sleep = pacer.AfterPresent(uint32_t(now));
          slept += sleep;
          now += sleep;
        }
        const double msPerPass = (now - lastRunStart) / (10 * kSyncCheckPresents);
        if (waits) {
          EXPECT_EQ(pacer.mode(), PacingMode::kDisplayWaits);
          EXPECT_EQ(slept, 0u);
          EXPECT_NEAR(pacer.periodMs(), period, 1.0 / kSyncCheckPresents);
          EXPECT_NEAR(msPerPass, period, 0.01);
        } else {
          EXPECT_EQ(pacer.mode(), PacingMode::kSleep);
          EXPECT_NEAR(msPerPass, reported ? period : 1000.0 / kDefaultRefreshHz, 0.1);
        }
      }
}

// A pass draws for the moment its frame reaches the screen: the next blank where
// presents wait for it, else its own drawing time (the present shows it at once).
TEST(FramePacing, LeadIsTheTimeUntilTheFrameIsShown) {
  FramePacer pacer;
  pacer.Start(PacingMode::kDisplayWaits, 60, 0);
  EXPECT_EQ(pacer.LeadMs(5), 0.0);  // nothing presented yet
  EXPECT_EQ(pacer.AfterPresent(1000), 0u);  // returned at a blank
  EXPECT_NEAR(pacer.LeadMs(1001), 1000.0 / 60 - 1, 1e-9);
  EXPECT_NEAR(pacer.LeadMs(1020), 2000.0 / 60 - 20, 1e-9);  // that blank has passed: the next
  EXPECT_EQ(pacer.LeadMs(1500), 0.0);  // no recent blank to count from

  pacer.Start(PacingMode::kSleep, 50, 1000);   // 20 ms slots
  EXPECT_EQ(pacer.AfterPresent(1005), 15u);    // the next pass starts at 1020
  EXPECT_EQ(pacer.AfterPresent(1024), 16u);    // it took 4 ms
  EXPECT_NEAR(pacer.LeadMs(1040), 4.0, 1e-9);
  EXPECT_EQ(pacer.AfterPresent(1054), 6u);     // 14 ms: smoothed, one step of kPassSmoothing
  EXPECT_NEAR(pacer.LeadMs(1060), 4.0 + 10 * kPassSmoothing, 1e-9);

  pacer.Start(PacingMode::kOff, 0, 0);
  for (uint32_t t = 3; t <= 30; t += 3) EXPECT_EQ(pacer.AfterPresent(t), 0u);
  EXPECT_NEAR(pacer.LeadMs(31), 3.0, 1e-9);

  // A display of unmeasured period (a web page's animation frames): the pass that
  // loaded the show, seconds long, leaves the lead to the passes after it.
  pacer.Start(PacingMode::kDisplayWaits, 0, 0);
  EXPECT_EQ(pacer.AfterPresent(10), 0u);
  EXPECT_EQ(pacer.AfterPresent(2010), 0u);
  EXPECT_EQ(pacer.LeadMs(2011), 0.0);
  EXPECT_EQ(pacer.AfterPresent(2027), 0u);
  EXPECT_NEAR(pacer.LeadMs(2028), 17.0, 1e-9);
}

// A display of unreported rate that waited and then stops waiting (its window
// hidden, say) is slept to the period it was measured at.
TEST(FramePacing, ADisplayThatStopsWaitingKeepsItsMeasuredPeriod) {
  const double period = 1000.0 / 144;
  FramePacer pacer;
  pacer.Start(PacingMode::kDisplayWaits, 0, 0);
  double now = 0;
  for (int i = 0; i < 4 * kSyncCheckPresents; ++i) {
    now = std::ceil((now + 1) / period) * period;
    EXPECT_EQ(pacer.AfterPresent(uint32_t(now)), 0u);
  }
  for (int i = 0; i < 4 * kSyncCheckPresents; ++i) now += 1 + pacer.AfterPresent(uint32_t(now + 1));
  EXPECT_EQ(pacer.mode(), PacingMode::kSleep);
  const double start = now;
  for (int i = 0; i < 100; ++i) now += 1 + pacer.AfterPresent(uint32_t(now + 1));
  EXPECT_NEAR((now - start) / 100, period, 0.1);
}

TEST_F(DisplayTest, FailedWindowBitmapShowsMessageAndExits) {
  fake.frameBitmapFails = true;
  Open(1);
  EXPECT_EXIT(DisplayOpenScreen(), ::testing::ExitedWithCode(255),
              "Brastem TrueColor: PErkele.. something fucked up");
}

// Without a video device the module says so and runs the show without a window:
// the countdown passes at once, and a full-screen start falls back to windowed
// output whose frames go nowhere. The backend is made once per process, so each
// way of having no video device is a test of its own.
static void ExpectNoVideoDeviceRunsWithoutAWindow(const char* reason) {
  DisplayReset();
  DisplayUseBackend(nullptr);
  testing::internal::CaptureStdout();
  DisplaySetWindowed(0);
  DisplayOpenWindow(640, 480);
  DisplayOpenScreen();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind(std::string("no video device (") + reason, 0), 0u) << out;
  EXPECT_NE(out.find("), running without a window\nfailure at modeset\n"), std::string::npos) << out;
  EXPECT_EQ(DisplayChooserState(), 5);
  EXPECT_EQ(DisplayFullScreen(), 0);
  ASSERT_NE(DisplayFrameBuffer(), nullptr);
  DisplayFrameBuffer()[640 * 480 - 1] = 0xFFFFFF;
  DisplayPresent();
  EXPECT_EQ(DisplayKeyWaiting(), 0);
  DisplayClose();
  DisplayReset();
  DisplayUseBackend(nullptr);
}

TEST(DisplayFallback, NoVideoDeviceRunsWithoutAWindow) {
  const char* kDriverVariable = "SDL_VIDEODRIVER";  // names a driver that does not exist
  setenv(kDriverVariable, "no-such-video-driver", 1);
  ExpectNoVideoDeviceRunsWithoutAWindow("");
  unsetenv(kDriverVariable);
}

// An X server that does not answer is no video device either, although SDL
// would carry on with its offscreen driver.
TEST(DisplayFallback, UnansweredDisplayRunsWithoutAWindow) {
  if (access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "a DRM device may answer in the X server's place";
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_RUNTIME_DIR");   // no Wayland compositor to find either
  setenv("DISPLAY", ":65535", 1);  // no server listens there
  ExpectNoVideoDeviceRunsWithoutAWindow("no window system answered on DISPLAY=:65535");
}

TEST(ChooserPicture, ButtonsCarryLabelsAndTheDefaultIsFramed) {
  std::vector<uint32_t> pixels(kChooserWidth * kChooserHeight);
  for (int def : {0, 1}) {
    DrawChooserPicture(pixels.data(), kChooserWidth, kChooserHeight, {def, -1});
    for (int b = 0; b < kButtonCount; ++b) {
      // Label ink in the button's middle band, and nowhere near its side edges.
      int ink = 0;
      for (int y = 3; y < 17; ++y)
        for (int x = b * 300 + 3; x < b * 300 + 297; ++x) ink += pixels[y * kChooserWidth + x] == kChooserText;
      EXPECT_GT(ink, 60) << kButtonLabels[b];
      EXPECT_EQ(pixels[0 * kChooserWidth + b * 300 + 150] == kChooserText, b == def);
    }
    EXPECT_EQ(pixels[30 * kChooserWidth + 10], kChooserFace);
  }
}

}  // namespace
