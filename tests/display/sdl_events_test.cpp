// The desktop window's translation of SDL events into DisplayEvent, driven through
// SDL's own event queue under its dummy video driver (no X server needed).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "display/backend.h"

namespace {

using Kind = DisplayEventKind;

// The event builders below fill in just the fields their tests rely on, and the type decides which
// member of the SDL_Event union the backend may read.
SDL_Event Typed(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

SDL_Event Key(Uint32 type, SDL_Keycode sym) {
  SDL_Event e = Typed(type);
  e.key.keysym.sym = sym;
  return e;
}

// Window notifications share the single type SDL_WINDOWEVENT; the id in window.event tells a close
// from a move or an expose.
SDL_Event Window(SDL_WindowEventID id) {
  SDL_Event e = Typed(SDL_WINDOWEVENT);
  e.window.event = id;
  return e;
}

// The x and y differ from each other and from those in Motion, so swapped coordinates or a read
// through the wrong union member shows up as a wrong number.
SDL_Event Button(Uint32 type, Uint8 button) {
  SDL_Event e = Typed(type);
  e.button.x = 12;
  e.button.y = 34;
  e.button.button = button;
  return e;
}

// A motion event carries a mask of the buttons held, while a button event carries one button's
// number, so the two need separate translations to the same kMouse bits.
SDL_Event Motion(Uint32 state) {
  SDL_Event e = Typed(SDL_MOUSEMOTION);
  e.motion.x = 56;
  e.motion.y = 78;
  e.motion.state = state;
  return e;
}

class SdlEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL picks its video driver when the video subsystem starts, so the hint has to be in place
    // before the backend is created.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // SDL ends each pass over its queue with a sentinel at which a poll reports
    // nothing; without it every event pushed here meets exactly one poll.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    std::string error;
    display.reset(PlatformDisplayCreate(&error));
    ASSERT_NE(display, nullptr) << error;
    // Deliver takes the first event in the queue, so a leftover from startup would be checked in
    // place of the one a test pushed.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // whatever starting the driver queued
  }
  // The backend is destroyed first, while SDL's video subsystem is still up for its destructor to
  // use.
  void TearDown() override {
    display.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // The one event the backend delivers for an SDL event put on SDL's queue.
  DisplayEvent Deliver(SDL_Event e) {
    // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative
    // value on error, so a failure here is told apart from one in PollEvent.
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    DisplayEvent out;
    EXPECT_TRUE(display->PollEvent(&out));
    return out;
  }
  std::unique_ptr<DisplayBackend> display;
};

// Letters expect the upper-case code (SDLK_a is 97, 'A' is 65), and keypad digits stay distinct
// from the top row: SDLK_KP_0 gives 0x60, SDLK_0 gives 0x30. Both Enter keys share one code. A key
// with no mapping still arrives, with key 0.
TEST_F(SdlEventsTest, KeysArriveAsVirtualKeyCodes) {
  const struct {
    SDL_Keycode sym;
    int key;
  } cases[] = {
      {SDLK_a, 'A'},          {SDLK_z, 'Z'},           {SDLK_0, '0'},         {SDLK_9, '9'},
      {SDLK_F1, 0x70},        {SDLK_F12, 0x7B},        {SDLK_KP_0, 0x60},     {SDLK_KP_1, 0x61},
      {SDLK_KP_9, 0x69},      {SDLK_KP_DIVIDE, 0x6F},  {SDLK_SPACE, 0x20},    {SDLK_LEFT, 0x25},
      {SDLK_DOWN, 0x28},      {SDLK_RSHIFT, 0x10},     {SDLK_LCTRL, 0x11},    {SDLK_SEMICOLON, 0xBA},
      {SDLK_QUOTE, 0xDE},     {SDLK_ESCAPE, kKeyEscape}, {SDLK_RETURN, kKeyEnter},
      {SDLK_KP_ENTER, kKeyEnter}, {SDLK_BACKSPACE, kKeyBackspace}, {SDLK_TAB, kKeyTab},
      {SDLK_UNKNOWN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.sym));
    DisplayEvent down = Deliver(Key(SDL_KEYDOWN, c.sym));
    EXPECT_EQ(down.kind, Kind::kKeyDown);
    EXPECT_EQ(down.key, c.key);
    DisplayEvent up = Deliver(Key(SDL_KEYUP, c.sym));
    EXPECT_EQ(up.kind, Kind::kKeyUp);
    EXPECT_EQ(up.key, c.key);
  }
}

TEST_F(SdlEventsTest, TextArrivesAsItsUtf8Bytes) {
  // One single-byte character, then a two-byte and a three-byte one together, then the longest
  // text SDL's field can hold beside its terminator.
  for (std::string text : {std::string("a"), std::string("\xC3\xA9\xE2\x82\xAC"),
                           std::string(SDL_TEXTINPUTEVENT_TEXT_SIZE - 1, 'k')}) {
    SDL_Event e = Typed(SDL_TEXTINPUT);
    // The extra byte copies the terminator; for the longest text it fills SDL's array exactly.
    std::memcpy(e.text.text, text.c_str(), text.size() + 1);
    const DisplayEvent out = Deliver(e);
    EXPECT_EQ(out.kind, Kind::kText);
    EXPECT_EQ(std::string(out.text), text);
  }
}

TEST_F(SdlEventsTest, MouseArrivesWithPositionAndButtonBits) {
  // In a move, buttons holds every known button that is down; in a press or release it names just
  // the button that changed, so letting go of the right button still expects kMouseRight. X1 has
  // no bit: it drops out of a mask, and its press arrives with buttons 0.
  const struct {
    SDL_Event event;
    Kind kind;
    int x, y, buttons;
  } cases[] = {
      {Motion(0), Kind::kMouseMove, 56, 78, 0},
      {Motion(SDL_BUTTON_LMASK | SDL_BUTTON_MMASK), Kind::kMouseMove, 56, 78, kMouseLeft | kMouseMiddle},
      {Motion(SDL_BUTTON_RMASK | SDL_BUTTON_X1MASK), Kind::kMouseMove, 56, 78, kMouseRight},
      {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Kind::kMouseDown, 12, 34, kMouseLeft},
      {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT), Kind::kMouseUp, 12, 34, kMouseRight},
      {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE), Kind::kMouseDown, 12, 34, kMouseMiddle},
      {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1), Kind::kMouseDown, 12, 34, 0},
  };
  for (const auto& c : cases) {
    const DisplayEvent out = Deliver(c.event);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.x, c.x);
    EXPECT_EQ(out.y, c.y);
    EXPECT_EQ(out.buttons, c.buttons);
  }
}

// One platform event per poll, those the display has no use for included, so a
// pump never takes more than one.
TEST_F(SdlEventsTest, WindowEventsAndOneEventPerPoll) {
  const struct {
    const char* name;
    SDL_Event event;
    Kind kind;
  } cases[] = {
      {"close box", Window(SDL_WINDOWEVENT_CLOSE), Kind::kClose},
      {"quit", Typed(SDL_QUIT), Kind::kClose},
      {"exposed", Window(SDL_WINDOWEVENT_EXPOSED), Kind::kExpose},
      {"size changed", Window(SDL_WINDOWEVENT_SIZE_CHANGED), Kind::kExpose},
      {"restored", Window(SDL_WINDOWEVENT_RESTORED), Kind::kRestore},
      {"targets reset", Typed(SDL_RENDER_TARGETS_RESET), Kind::kSurfaceLost},
      {"device reset", Typed(SDL_RENDER_DEVICE_RESET), Kind::kSurfaceLost},
      {"moved", Window(SDL_WINDOWEVENT_MOVED), Kind::kNone},
      {"wheel", Typed(SDL_MOUSEWHEEL), Kind::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Deliver(c.event).kind, c.kind);
  }
  // If PollEvent skipped events it has no use for, the first poll would already return the close.
  // True therefore means an event was taken, even one of kind kNone, and false is left for an
  // empty queue.
  SDL_Event moved = Window(SDL_WINDOWEVENT_MOVED), close = Window(SDL_WINDOWEVENT_CLOSE);
  SDL_PushEvent(&moved);
  SDL_PushEvent(&close);
  DisplayEvent out;
  ASSERT_TRUE(display->PollEvent(&out));
  EXPECT_EQ(out.kind, Kind::kNone);
  ASSERT_TRUE(display->PollEvent(&out));
  EXPECT_EQ(out.kind, Kind::kClose);
  EXPECT_FALSE(display->PollEvent(&out));
}

}  // namespace
