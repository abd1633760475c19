/*
 * Checks the application object and the sound engine's channel list. Small subclasses count or
 * record the calls that reach them, and the tests compare those records with what the application
 * or engine should have passed on. The application makes itself the main supervisor when built,
 * runs the periodicals from its loop and takes window events through the event manager. Main
 * supervisor, event manager and the two maker hooks are static, so the tests depend on them being
 * put back to null afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PexaApplication.h"
#include "PexaEvent.h"
#include "PexaEventManager.h"
#include "PexaRetarget.h"
#include "PexaSoundEngine.h"
#include "PexaWindow.h"

namespace {

// No test line registers a counter, so being constructed is enough for the application's loop to
// call it.
class Counter : public PexaPeriodical {
public:
  void spend_time() override {
    // Counted before the action runs, so the action sees 1 on the first pass.
    ++passes;
    if (action) action(passes);
  }
  int passes = 0;
  std::function<void(int)> action;
};

// Replaces the four window reactions by log entries, which shows both which one was called and how
// often.
class RecordingWindow : public PexaWindow {
public:
  explicit RecordingWindow(PexaSupervisor* parent = nullptr) : PexaWindow(parent) {}
  void refresh() override { calls.push_back("refresh"); }
  void close() override { calls.push_back("close"); }
  void activated() override { calls.push_back("activated"); }
  void deactivated() override { calls.push_back("deactivated"); }
  std::vector<std::string> calls;
};

class Parent : public PexaSupervisor {
public:
  void listen_to_message(long message, void*) override { received.push_back(message); }
  std::vector<long> received;
};

}  // namespace

TEST(PexaApplication, QuitEndsStartAfterThePassThatSentIt) {
  PexaApplication app(0, false);
  EXPECT_EQ(PexaSupervisor::main_supervisor, &app);
  Counter before;
  Counter quitter;
  Counter after;
  // The quit message arrives in the middle of pass 3, between the turns of before and after. Both
  // must still end at 3, so the loop looks at quit only between passes.
  quitter.action = [](int pass) {
    if (pass == 3) PexaSupervisor::main_supervisor->listen_to_message(kPexaMsgQuit, nullptr);
  };
  app.start();
  EXPECT_TRUE(app.quit);
  EXPECT_EQ(before.passes, 3);
  EXPECT_EQ(after.passes, 3) << "the pass that quits runs to its end";
}

TEST(PexaApplication, OwnsTheEventManagerAndThePlatformHalf) {
  std::vector<std::string> journal;
  // Half and Manager write to the shared journal as they are destroyed, which makes the order of
  // destruction visible. The journal has to outlive both.
  struct Half : PexaRetarget {
    Half(std::vector<std::string>& j) : PexaRetarget(1), log(j) {}
    ~Half() override { log.push_back("half"); }
    std::vector<std::string>& log;
  };
  struct Manager : PexaEventManager {
    Manager(std::vector<std::string>& j) : log(j) {}
    ~Manager() override { log.push_back("events"); }
    std::vector<std::string>& log;
  };
  // Starts at 0, so the 42 expected below can only have come through the maker's argument.
  pxt_InitAppHints seen = 0;
  PexaApplication::retarget_maker = [&](pxt_InitAppHints hints) {
    seen = hints;
    return new Half(journal);
  };
  PexaApplication::event_manager_maker = [&] { return new Manager(journal); };
  {
    // A maker is installed here, yet the false argument must keep it from being used.
    PexaApplication without(5, false);
    EXPECT_EQ(without.retarget, nullptr) << "no platform half unless asked for";
    EXPECT_EQ(PexaEventManager::event_manager, without.event_manager);
  }
  EXPECT_EQ(PexaEventManager::event_manager, nullptr);
  EXPECT_EQ(PexaSupervisor::main_supervisor, nullptr);
  // Drops what the first application's teardown logged, so the comparison below covers the second
  // one only.
  journal.clear();
  {
    PexaApplication with(42, true);
    ASSERT_NE(with.retarget, nullptr);
    EXPECT_EQ(with.retarget->id, 1);
    EXPECT_EQ(seen, 42u);
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"events", "half"}));
  // The makers are static and capture locals of this test by reference. They must be cleared
  // before those locals go, and the plain application below needs them empty as well.
  PexaApplication::retarget_maker = nullptr;
  PexaApplication::event_manager_maker = nullptr;

  PexaApplication plain(0, true);
  EXPECT_EQ(plain.retarget, nullptr) << "no platform layer installed";
  ASSERT_NE(plain.event_manager, nullptr);
}

TEST(PexaApplication, WindowEventsReachTheirWindow) {
  PexaApplication app(0, false);
  // The new window is the main supervisor; what it does not handle goes up to the application.
  RecordingWindow window(&app);
  EXPECT_EQ(PexaSupervisor::main_supervisor, &window);
  struct Case {
    int32_t kind;
    const char* call;
  };
  // Kinds 7 to 10 each select one window call; 1 and 11 must cause none of the four. Comparing the
  // whole log also catches a call made twice.
  const Case cases[] = {{7, "refresh"}, {8, "close"}, {9, "activated"}, {10, "deactivated"}, {1, nullptr}, {11, nullptr}};
  for (const Case& c : cases) {
    window.calls.clear();
    PexaEvent event;
    event.kind = c.kind;
    event.window = &window;
    PexaEventManager::post_event(event);
    if (c.call)
      EXPECT_EQ(window.calls, std::vector<std::string>{c.call});
    else
      EXPECT_TRUE(window.calls.empty()) << c.kind;
  }
  // Kind 7 would be a refresh, but no window is set to receive it. Posting it must return normally
  // and leave the application running.
  PexaEvent windowless;
  windowless.kind = 7;
  PexaEventManager::post_event(windowless);
  EXPECT_FALSE(app.quit);

  // Other messages go to the parent.
  Parent parent;
  // With a parent in place, the unhandled -77 climbs to it, while quit is consumed by the
  // application and does not show up in received.
  app.set_supervisor(&parent);
  app.listen_to_message(-77, nullptr);
  app.listen_to_message(kPexaMsgQuit, nullptr);
  EXPECT_EQ(parent.received, std::vector<long>{-77});
  EXPECT_TRUE(app.quit);
  // A supervisor deletes its children when destroyed, and parent goes before app. Without this
  // detachment it would delete an object that lives on the stack.
  app.set_supervisor(nullptr);
}

TEST(PexaApplication, QuitIsAlwaysEnabled) {
  PexaApplication app(0, false);
  bool enabled = false;
  bool checked = false;
  EXPECT_TRUE(app.update_message_state(kPexaMsgQuit, enabled, checked));
  EXPECT_TRUE(enabled);
  // Reset, so that a true left over from the quit query cannot hide a wrong answer for the unknown
  // command.
  enabled = false;
  EXPECT_FALSE(app.update_message_state(-200, enabled, checked));
  EXPECT_FALSE(enabled);
}

namespace {

// Counts itself in and out through a reference to the engine's counter. Its play succeeds whatever
// it is given, so a false from the engine comes from the engine's own index check.
class PlayingChannel : public PexaSoundChannel {
public:
  explicit PlayingChannel(int& live_count) : live(live_count) { ++live; }
  ~PlayingChannel() override { --live; }
  bool play(PexaSound*, bool, bool) override { return true; }
  int& live;
};

class LimitedSoundEngine : public PexaSoundEngine {
public:
  explicit LimitedSoundEngine(unsigned long max) : maximum(max) {}
  unsigned long get_max_channels() override { return maximum; }
  PexaSoundChannel* create_sound_channel() override { return new PlayingChannel(live); }
  unsigned long maximum;
  int live = 0;
};

}  // namespace

TEST(PexaSoundEngine, ChannelCountStaysWithinTheMaximum) {
  struct Case {
    unsigned long max;
    long ask;
    long result;
  };
  // With a maximum of 2, asking for 3 gives 2 and asking for -3 gives 0. A maximum of 0 turns 4
  // into 0, and the unlimited value lets 5 through.
  const Case cases[] = {
      {2, 3, 2}, {2, 2, 2}, {2, 1, 1}, {2, 0, 0}, {2, -3, 0}, {PexaSoundEngine::unlimited_channels, 5, 5}, {0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ask);
    LimitedSoundEngine engine(c.max);
    EXPECT_EQ(engine.set_nchannels(c.ask), c.result);
    EXPECT_EQ(engine.get_nchannels(), c.result);
    EXPECT_EQ(engine.live, c.result);
  }
}

TEST(PexaSoundEngine, ShrinkingDeletesFromTheEnd) {
  LimitedSoundEngine engine(PexaSoundEngine::unlimited_channels);
  engine.set_nchannels(4);
  // Keeps the pointers themselves, so the later comparison proves the two front channels survived
  // rather than being made again.
  std::vector<PexaSoundChannel*> first_two(engine.channels.begin(), engine.channels.begin() + 2);
  EXPECT_EQ(engine.set_nchannels(2), 2);
  EXPECT_EQ(engine.channels, first_two);
  EXPECT_EQ(engine.live, 2);
  EXPECT_EQ(engine.set_nchannels(0), 0);
  EXPECT_EQ(engine.live, 0);
  engine.set_nchannels(3);
  engine.delete_all_channels();
  EXPECT_EQ(engine.live, 0);
  EXPECT_TRUE(engine.channels.empty());
}

TEST(PexaSoundEngine, PlayNeedsAnExistingChannel) {
  int live = 0;
  {
    LimitedSoundEngine engine(2);
    engine.set_nchannels(2);
    EXPECT_TRUE(engine.play(0, nullptr, false, false));
    EXPECT_TRUE(engine.play(1, nullptr, true, false));
    EXPECT_FALSE(engine.play(2, nullptr, false, false)) << "index equal to the count";
    EXPECT_FALSE(engine.play(-1, nullptr, false, false));
    // Copied out because the engine is gone when the value is checked.
    live = engine.live;
  }
  EXPECT_EQ(live, 2);
  // The plain engine ends up with no channels, so even index 0 is out of range.
  PexaSoundEngine base;
  EXPECT_EQ(base.set_nchannels(3), 0) << "the base allows no channel";
  EXPECT_FALSE(base.play(0, nullptr, false, false));
  PexaSoundChannel generic;
  EXPECT_FALSE(generic.play(nullptr, false, false));
}
