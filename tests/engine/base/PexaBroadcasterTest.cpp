/*
 * Checks message delivery from broadcasters to listeners and the tree of supervisors that messages
 * climb. A link between broadcaster and listener is recorded on both sides, so destroying either
 * one must clear the other's list. The broadcaster tests change links, delete listeners or
 * broadcast again from inside a delivery and then compare the log. The supervisor tests build
 * trees of nodes and check deletion, climbing and the fallback of the static main supervisor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PexaListener.h"
#include "PexaSupervisor.h"

namespace {

// A listener that logs its name and runs an optional action inside its delivery.
class Recorder : public PexaListener {
public:
  Recorder(std::string n, std::vector<std::string>& log) : name(std::move(n)), journal(log) {}
  void listen_to_message(long message, void*) override {
    // Logged before the action runs, so the delivery is on record even when the action changes
    // links, broadcasts again or deletes a listener.
    journal.push_back(name + ":" + std::to_string(message));
    if (action) action();
  }
  std::string name;
  std::vector<std::string>& journal;
  std::function<void()> action;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(PexaBroadcaster, DeliversInAddOrderAndTwiceForTwoLinks) {
  Log log;
  PexaBroadcaster b;
  Recorder a("a", log), c("c", log);
  b.addlistener(&a);
  b.addlistener(&c);
  // A second link for the same listener is kept, not merged, so one broadcast reaches a, then c,
  // then a again. The listener also holds two back entries.
  b.addlistener(&a);
  b.broadcast_message(-5, nullptr);
  EXPECT_EQ(log, (Log{"a:-5", "c:-5", "a:-5"}));
  EXPECT_EQ(a.broadcasters.size(), 2u);

  // One call removes both links of a, not just the first.
  b.removelistener(&a);
  EXPECT_TRUE(a.broadcasters.empty());
  log.clear();
  b.broadcast_message(1, nullptr);
  EXPECT_EQ(log, (Log{"c:1"}));
  b.removelistener(&a);  // not linked: nothing
}

TEST(PexaBroadcaster, StopDeliveryEndsOnlyThatBroadcast) {
  Log log;
  PexaBroadcaster b;
  Recorder a("a", log), s("s", log), c("c", log);
  b.addlistener(&a);
  b.addlistener(&s);
  b.addlistener(&c);
  bool stop = true;
  // The flag is written anew at each delivery to s. The first broadcast therefore ends after s and
  // c misses message 1; the second finds it false and goes on to c.
  s.action = [&] { s.stop_delivery = stop; };
  b.broadcast_message(1, nullptr);
  stop = false;
  b.broadcast_message(2, nullptr);
  EXPECT_EQ(log, (Log{"a:1", "s:1", "a:2", "s:2", "c:2"}));
}

// Changes to the list during a broadcast: the walk goes on with the listeners still linked,
// and reaches those added meanwhile.
TEST(PexaBroadcaster, ChangesDuringABroadcast) {
  // The change runs while a, the first listener, is being served. Its arguments are the
  // broadcaster, a, the next listener, the owner of c, and a listener not linked yet.
  struct Case {
    const char* name;
    std::function<void(PexaBroadcaster&, Recorder&, Recorder&, std::unique_ptr<Recorder>&, Recorder&)> during_a;
    Log expected;
  };
  // The listener called late closes the initial list in all cases, so its entry proves that the
  // walk went on to the end after the change.
  const Case cases[] = {
      {"removes itself", [](auto& b, auto& a, auto&, auto&, auto&) { b.removelistener(&a); }, {"a", "b", "c", "late"}},
      {"removes the next", [](auto& b, auto&, auto& next, auto&, auto&) { b.removelistener(&next); }, {"a", "c", "late"}},
      {"deletes the next", [](auto&, auto&, auto&, auto& c, auto&) { c.reset(); }, {"a", "b", "late"}},
      {"adds one", [](auto& b, auto&, auto&, auto&, auto& extra) { b.addlistener(&extra); },
       {"a", "b", "c", "late", "extra"}},
      {"removes all of its links", [](auto&, auto& a, auto&, auto&, auto&) { a.remove_all(); }, {"a", "b", "c", "late"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Log log;
    PexaBroadcaster b;
    Recorder a("a", log), next("b", log), late("late", log), extra("extra", log);
    // Held by pointer so that a case can delete it in the middle of the broadcast.
    auto c = std::make_unique<Recorder>("c", log);
    b.addlistener(&a);
    b.addlistener(&next);
    b.addlistener(c.get());
    b.addlistener(&late);
    a.action = [&] { test.during_a(b, a, next, c, extra); };
    b.broadcast_message(0, nullptr);
    // Cuts the message number off, turning "a:0" into "a", so the expected lists need names only.
    for (auto& entry : log) entry = entry.substr(0, entry.find(':'));
    EXPECT_EQ(log, test.expected);
    // After the broadcast the list holds exactly the live links.
    EXPECT_EQ(b.listeners.size(), b.listener_count());
  }
}

TEST(PexaBroadcaster, ListenerDeletedInsideItsOwnDelivery) {
  Log log;
  PexaBroadcaster b;
  auto doomed = std::make_unique<Recorder>("d", log);
  Recorder after("after", log);
  b.addlistener(doomed.get());
  b.addlistener(&after);
  // The listener asks to stop and then deletes itself. The request goes with it: after still gets
  // message 3, and the list is left with one entry.
  doomed->action = [&] {
    doomed->stop_delivery = true;
    doomed.reset();
  };
  b.broadcast_message(3, nullptr);
  EXPECT_EQ(log, (Log{"d:3", "after:3"}));
  EXPECT_EQ(b.listeners.size(), 1u);
}

TEST(PexaBroadcaster, NestedBroadcastsAreIndependent) {
  Log log;
  PexaBroadcaster outer, inner;
  Recorder a("a", log), c("c", log);
  outer.addlistener(&a);
  outer.addlistener(&c);
  inner.addlistener(&c);
  a.action = [&] {
    // The size is 1 only on the first delivery, which limits the nesting to one level. Message 1
    // reaches a, which sends 2 to a and c; each run of a's action also sends 9 to c. Only then
    // does c receive 1.
    if (log.size() == 1) outer.broadcast_message(2, nullptr);
    inner.broadcast_message(9, nullptr);
  };
  outer.broadcast_message(1, nullptr);
  EXPECT_EQ(log, (Log{"a:1", "a:2", "c:9", "c:2", "c:9", "c:1"}));
}

TEST(PexaBroadcaster, DestroyingEitherSideCutsTheLinks) {
  Log log;
  Recorder kept("k", log);
  auto listener = std::make_unique<Recorder>("l", log);
  PexaBroadcaster b2;
  {
    PexaBroadcaster b1;
    b1.addlistener(&kept);
    b1.addlistener(listener.get());
    b2.addlistener(listener.get());
    // Deleting the listener must clear it from both broadcasters, and b1 must keep its link to
    // kept.
    listener.reset();
    EXPECT_EQ(b1.listeners, (std::vector<PexaListener*>{&kept}));
    EXPECT_TRUE(b2.listeners.empty());
    b2.addlistener(&kept);
  }
  // b1 is destroyed by now, so only the link to b2 may remain.
  EXPECT_EQ(kept.broadcasters, (std::vector<PexaBroadcaster*>{&b2}));
}

namespace {

// A tree node that handles one message id and leaves the rest to the base class, which passes them
// up. An id of 0 means that it handles nothing.
class Node : public PexaSupervisor {
public:
  Node(PexaSupervisor* parent, int id, std::vector<int>& deleted, long handles = 0)
      : PexaSupervisor(parent), number(id), deletions(deleted), handled_id(handles) {}
  ~Node() override {
    // A child goes while its parent is still whole.
    if (supervisor) {
      EXPECT_NE(std::find(supervisor->children.begin(), supervisor->children.end(), this), supervisor->children.end());
    }
    deletions.push_back(number);
  }
  void listen_to_message(long message, void* param) override {
    if (message == handled_id && handled_id != 0) {
      ++handled;
      return;
    }
    PexaSupervisor::listen_to_message(message, param);
  }
  bool update_message_state(long command, bool& enabled, bool& checked) override {
    // The assignment is also the return value: the command is reported as known and enabled in one
    // step.
    if (command == handled_id && handled_id != 0) return enabled = true;
    return PexaSupervisor::update_message_state(command, enabled, checked);
  }
  int number;
  // Belongs to the test and is written by the destructor, so it must be declared before any node
  // on the stack.
  std::vector<int>& deletions;
  long handled_id;
  int handled = 0;
};

}  // namespace

TEST(PexaSupervisor, DeletingDeletesTheWholeSubtreeOnce) {
  std::vector<int> deleted;
  auto* root = new Node(nullptr, 1, deleted);
  auto* child = new Node(root, 2, deleted);
  new Node(child, 3, deleted);
  new Node(child, 4, deleted);
  new Node(root, 5, deleted);
  delete root;
  // Sorted because the order of deletion is not under test. A node deleted twice or missed would
  // still show.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(PexaSupervisor, MessagesClimbUntilHandled) {
  std::vector<int> deleted;
  Node root(nullptr, 1, deleted, -100);
  auto* middle = new Node(&root, 2, deleted, 7);
  auto* leaf = new Node(middle, 3, deleted);
  // Passes middle, which handles only 7, and stops at the root. The next message, 7, stops at
  // middle.
  leaf->listen_to_message(-100, nullptr);
  leaf->listen_to_message(7, nullptr);
  leaf->listen_to_message(42, nullptr);  // dropped at the root
  EXPECT_EQ(root.handled, 1);
  EXPECT_EQ(middle->handled, 1);

  bool enabled = false, checked = false;
  EXPECT_TRUE(leaf->update_message_state(-100, enabled, checked));
  EXPECT_TRUE(enabled);
  enabled = false;
  EXPECT_FALSE(leaf->update_message_state(42, enabled, checked));
  EXPECT_FALSE(enabled);

  // Moving the leaf takes it out of middle's children and leaves the root with middle and leaf. A
  // 7 sent from the leaf now bypasses middle.
  leaf->set_supervisor(&root);
  EXPECT_EQ(middle->children.size(), 0u);
  EXPECT_EQ(root.children.size(), 2u);
  leaf->listen_to_message(7, nullptr);
  EXPECT_EQ(middle->handled, 1);  // no longer on the way
}

TEST(PexaSupervisor, MainSupervisorFallsBackToTheParent) {
  std::vector<int> deleted;
  Node root(nullptr, 1, deleted);
  auto* app = new Node(&root, 2, deleted);
  PexaSupervisor::main_supervisor = app;
  delete app;
  EXPECT_EQ(PexaSupervisor::main_supervisor, &root);
  // The pointer is static and root is about to go, so it is cleared here.
  PexaSupervisor::main_supervisor = nullptr;
}
