/*
 * Exercises the web of engines, masters and slaves, then the engine factory and the locks
 * underneath. Constructing a slave links it into its engine's list and its master's, and
 * destroying either owner frees it, so the tests create slaves with new and seldom delete them. A
 * master's lock and unlock calls delimit a period after which its slaves may be told of a change.
 * The closing tests check the recursive and plain locks and the process-wide engine lock, using
 * second threads because a holder cannot see its own recursive lock refuse.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Ky3EngineThreadLock.h"
#include "Ky3Lock.h"
#include "PexaEngine.h"
#include "PexaEngineDeferredDeletes.h"
#include "PexaEngineFactory.h"
#include "PexaWindow.h"

namespace {

// Slave that counts its master_modified calls and, when given a counter, its own destruction. The
// counter is written from the destructor, so it must outlive the slave; null means no counting.
class CountingSlave : public PexaEngineImpSlave {
public:
  CountingSlave(PexaEngine* engine, PexaEngineImpMaster* master, uint32_t slave_type, void* slave_key = nullptr,
                int* deaths = nullptr)
      : PexaEngineImpSlave(engine, master), death_count(deaths) {
    type = slave_type;
    key = slave_key;
  }
  ~CountingSlave() override {
    if (death_count) ++*death_count;
  }
  // Dereferences master, so a slave built without one must not receive this call. The exact search
  // expects this very slave, so slaves notified by one master need distinct type and key pairs per
  // engine.
  void master_modified() override {
    ++modified;
    // Runs under the engine lock, which is recursive: a nested search must not deadlock.
    EXPECT_EQ(master->find_implementation(engine, type, key, false), this);
  }
  int modified = 0;
  int* death_count;
};

}  // namespace

TEST(PexaEngineImpMaster, FindsByEngineTypeAndKey) {
  PexaEngine e1(3), e2(3);
  PexaEngineImpMaster master;
  int frame0 = 0, frame1 = 1;
  std::vector<CountingSlave*> made;
  for (uint32_t type : {1u, 2u, 4u, 8u, 16u}) made.push_back(new CountingSlave(&e1, &master, type));
  auto* keyed0 = new CountingSlave(&e1, &master, 32, &frame0);
  auto* keyed1 = new CountingSlave(&e1, &master, 32, &frame1);
  auto* other = new CountingSlave(&e2, &master, 64);

  struct Case {
    unsigned long type;
    bool any_bit;
    CountingSlave* expected;
  };
  // Exact search compares whole types, so 5 matches nothing, while any-bit search needs one common
  // bit: 5 is 4 + 1 and meets types 1 and 4. Where several fit, the one made first wins, as with
  // 6, which returns type 2 before type 4. Type 64 exists, but only on e2.
  const Case cases[] = {{5, true, made[0]},    {4, true, made[2]},  {5, false, nullptr}, {2, false, made[1]},
                        {16, false, made[4]},  {6, true, made[1]},  {64, true, nullptr}, {128, true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " any " << c.any_bit);
    EXPECT_EQ(master.find_implementation(&e1, c.type, nullptr, c.any_bit), c.expected);
  }
  // With any-bit, type 5 never finds the slaves of type 2, 8 or 16.
  delete made[0];
  delete made[2];
  // The comparisons with made[0] and made[2] had to come first, since both pointers now dangle.
  EXPECT_EQ(master.find_implementation(&e1, 5, nullptr, true), nullptr);

  EXPECT_EQ(master.find_implementation(&e1, 32, &frame0, false), keyed0);
  EXPECT_EQ(master.find_implementation(&e1, 32, &frame1, false), keyed1);
  EXPECT_EQ(master.find_implementation(&e2, 64, nullptr, false), other);
  EXPECT_EQ(master.find_implementation(&e2, 32, &frame0, false), nullptr);
}

TEST(PexaEngineImpMaster, SlavesOfAViewLiveOnTheSharedEngine) {
  PexaEngine shared(3), view(3), other_view(3);
  // Must be set before the slave is made, because the constructor picks the engine that will hold
  // it.
  view.share_engine = &shared;
  other_view.share_engine = &shared;
  PexaEngineImpMaster master;
  auto* slave = new CountingSlave(&view, &master, 1);
  EXPECT_EQ(slave->engine, &shared);
  EXPECT_TRUE(view.slaves.empty());
  EXPECT_EQ(shared.slaves.size(), 1u);
  EXPECT_EQ(master.find_implementation(&view, 1, nullptr, false), slave);
  EXPECT_EQ(master.find_implementation(&other_view, 1, nullptr, false), slave);
  EXPECT_EQ(master.find_implementation(&shared, 1, nullptr, false), slave);

  // Clearing a view's slaves clears the shared engine's too.
  view.delete_all_implementations();
  EXPECT_TRUE(master.slaves.empty());
}

TEST(PexaEngineImpMaster, WriteNotifiesOncePerPeriod) {
  struct Case {
    std::vector<unsigned short> locks;
    int expected;
  };
  // Bit 2 in the flags marks a write. Flags gather over nested locks, so {1, 2} and {2, 1} each
  // give one notice at the last unlock, {3} contains the bit, and {1} or {1, 1} give none.
  const Case cases[] = {{{1}, 0}, {{2}, 1}, {{1, 2}, 1}, {{2, 1}, 1}, {{3}, 1}, {{1, 1}, 0}};
  for (const Case& c : cases) {
    PexaEngine engine(3);
    PexaEngineImpMaster master;
    auto* a = new CountingSlave(&engine, &master, 1);
    auto* b = new CountingSlave(&engine, &master, 2);
    for (unsigned short flags : c.locks) master.lock(flags);
    EXPECT_EQ(master.lock_count, static_cast<int>(c.locks.size()));
    for (size_t i = 0; i < c.locks.size(); ++i) {
      EXPECT_EQ(a->modified, 0);  // nothing before the period ends
      master.unlock();
    }
    EXPECT_EQ(a->modified, c.expected);
    EXPECT_EQ(b->modified, c.expected);
    // Flags left over would make a later read-only period notify.
    EXPECT_EQ(master.lock_flags, 0);
  }
}

TEST(PexaEngineImpMaster, UnbalancedUnlockStaysAtZero) {
  PexaEngine engine(3);
  PexaEngineImpMaster master;
  auto* slave = new CountingSlave(&engine, &master, 1);
  // The count must stop at 0: at -1, the next lock would only bring it back to 0 and the period's
  // end would go unnoticed.
  master.unlock();
  EXPECT_EQ(master.lock_count, 0);
  master.lock(2);
  master.unlock();
  master.unlock();
  EXPECT_EQ(master.lock_count, 0);
  EXPECT_EQ(slave->modified, 1);
}

TEST(PexaEngine, EitherSideDeletesTheSlavesOnce) {
  int deaths = 0;
  {
    PexaEngine e1(3), e2(3);
    auto master = std::make_unique<PexaEngineImpMaster>();
    new CountingSlave(&e1, master.get(), 1, nullptr, &deaths);
    new CountingSlave(&e2, master.get(), 1, nullptr, &deaths);
    master.reset();
    EXPECT_EQ(deaths, 2);
    // Each engine must have dropped its slave, or its destructor at the end of this scope would
    // free it a second time.
    EXPECT_TRUE(e1.slaves.empty());
    EXPECT_TRUE(e2.slaves.empty());
  }
  deaths = 0;
  PexaEngineImpMaster master;
  {
    PexaEngine engine(3);
    new CountingSlave(&engine, &master, 1, nullptr, &deaths);
    new CountingSlave(&engine, &master, 2, nullptr, &deaths);
    // Only the engine's list holds this one, so the engine alone can free it; it makes the third
    // death.
    new CountingSlave(&engine, nullptr, 4, nullptr, &deaths);  // without a master
  }
  EXPECT_EQ(deaths, 3);
  EXPECT_TRUE(master.slaves.empty());
}

TEST(PexaEngine, DeletionIsAnnouncedAndLeavesTheWindow) {
  struct Watcher : PexaListener {
    void listen_to_message(long message, void* param) override {
      if (message == kPexaMsgEngineDeleted) seen = param;
    }
    void* seen = nullptr;
  } watcher;
  PexaWindow window;
  auto* engine = new PexaEngine(1, &window);
  auto* second = new PexaEngine(1, &window);
  EXPECT_EQ(window.engines, (std::list<PexaEngine*>{engine, second}));
  engine->addlistener(&watcher);
  delete engine;
  EXPECT_EQ(watcher.seen, engine);
  // Deletion also unlinks the engine from its listeners, which leaves the watcher with no dead
  // broadcaster.
  EXPECT_TRUE(watcher.broadcasters.empty());
  EXPECT_EQ(window.engines, (std::list<PexaEngine*>{second}));
  delete second;
}

// Slaves deleted while deferred deletes live on a thread leave their lists at once and are
// deleted when the outermost one ends (a master deleted meanwhile included); another thread's
// deletions meanwhile are not deferred.
TEST(PexaEngine, DeferredDeletesEndWithTheOutermostOnItsThread) {
  int deaths = 0;
  int elsewhere = 0;
  PexaEngine engine(3);
  PexaEngineImpMaster master;
  {
    PexaEngineDeferredDeletes outer;
    {
      PexaEngineDeferredDeletes inner;
      new CountingSlave(&engine, &master, 1, nullptr, &deaths);
      auto gone = std::make_unique<PexaEngineImpMaster>();
      new CountingSlave(&engine, gone.get(), 2, nullptr, &deaths);
      master.delete_imp_slaves();
      gone.reset();
      EXPECT_TRUE(master.slaves.empty());
      EXPECT_TRUE(engine.slaves.empty());
      // This thread has no deferral of its own, so its slave dies at once. The join keeps the
      // captured locals alive for the thread and lets a plain int do as the counter.
      std::thread([&] {
        PexaEngineImpMaster other;
        new CountingSlave(&engine, &other, 4, nullptr, &elsewhere);
        other.delete_imp_slaves();
        EXPECT_EQ(elsewhere, 1);
      }).join();
    }
    EXPECT_EQ(deaths, 0) << "deleted as the inner one ended";
  }
  EXPECT_EQ(deaths, 2);
  new CountingSlave(&engine, &master, 1, nullptr, &deaths);
  master.delete_imp_slaves();
  EXPECT_EQ(deaths, 3) << "deleted at once again";
}

TEST(PexaEngine, SlaveListsAreSafeFromSeveralThreads) {
  PexaEngine engine(3);
  PexaEngineImpMaster master;
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread uses its own type bit, 1, 2, 4 or 8, and has one slave alive at a time, so
        // the search can only return that slave; 4 threads times 200 rounds give 800.
        auto* slave = new CountingSlave(&engine, &master, 1u << t);
        if (master.find_implementation(&engine, 1u << t, nullptr, false) == slave) ++found;
        delete slave;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(found.load(), 800);
  EXPECT_TRUE(master.slaves.empty());
  EXPECT_TRUE(engine.slaves.empty());
}

TEST(PexaEngineFactory, AttributesAndPlatformEngines) {
  PexaEngineFactory* factory = PexaEngineFactory::get_factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(PexaEngineFactory::get_factory(), factory);
  struct Case {
    pxt_EngineID id;
    long video;
    long sound;
  };
  for (const Case& c : {Case{1, 3, 7}, Case{4, 3, 0}, Case{6, 3, 7}, Case{0, 0, 0}, Case{2, 0, 0}}) {
    EXPECT_EQ(factory->get_video_engine_attr(c.id), c.video) << c.id;
    EXPECT_EQ(factory->get_sound_engine_attr(c.id), c.sound) << c.id;
    EXPECT_EQ(factory->get_input_engine_attr(c.id), 0);
  }
  EXPECT_EQ(factory->create_input_engine(1, nullptr), nullptr);  // no maker installed
  factory->input_maker = [](pxt_EngineID id, PexaWindow* window) { return new PexaEngine(id, window); };
  std::unique_ptr<PexaEngine> input(factory->create_input_engine(1, nullptr));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->engine_id, 1);
  // The installed maker never returns null, so the refusal of id 3 comes from the factory itself.
  EXPECT_EQ(factory->create_input_engine(3, nullptr), nullptr);
  factory->input_maker = nullptr;
}

TEST(Ky3Lock, RecursiveAndPlain) {
  Ky3Lock recursive(true), plain(false);
  EXPECT_TRUE(recursive.is_recursive());
  recursive.lock();
  EXPECT_TRUE(recursive.tryLock());
  recursive.unlock();
  std::atomic<bool> taken{true};
  // Tried from another thread, because the holder's own tryLock would succeed. The earlier tryLock
  // and unlock cancel out, leaving one hold.
  std::thread([&] { taken = recursive.tryLock(); }).join();
  EXPECT_FALSE(taken);  // still held once
  recursive.unlock();
  std::thread([&] {
    // A successful try must be released by the thread that made it, or the lock stays held after
    // the thread ends.
    taken = recursive.tryLock();
    if (taken) recursive.unlock();
  }).join();
  EXPECT_TRUE(taken);

  plain.lock();
  std::thread([&] { taken = plain.tryLock(); }).join();
  EXPECT_FALSE(taken);
  EXPECT_FALSE(plain.tryLock());  // not recursive: refuses its own holder too
  plain.unlock();
  EXPECT_TRUE(plain.tryLock());
  plain.unlock();
}

TEST(Ky3EngineThreadLock, GuardsAcrossThreadsFromTheFirstUse) {
  Ky3Lock* lock = Ky3GetEngineThreadLock();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(Ky3GetEngineThreadLock(), lock);  // one lock for the process
  Ky3EngineThreadLock();
  Ky3EngineThreadLock();
  Ky3EngineThreadUnLock();
  std::atomic<bool> taken{true};
  std::thread([&] { taken = lock->tryLock(); }).join();
  EXPECT_FALSE(taken);
  Ky3EngineThreadUnLock();
  std::thread([&] {
    taken = lock->tryLock();
    if (taken) lock->unlock();
  }).join();
  EXPECT_TRUE(taken);
}

TEST(Ky3EngineThreadLock, ThreadsRacingToTheFirstUseShareOneLock) {
  // Every thread's lock and unlock pair up on the same lock, whichever thread came first.
  std::vector<std::thread> threads;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Ky3EngineThreadLocker locked;
        const int now = ++inside;
        int seen = most_inside.load();
        // Raises the maximum without losing a larger value: a failed exchange reloads seen, and
        // the loop ends once seen is at least now.
        while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
        }
        // Counts out before locked is destroyed and releases the lock; otherwise the next holder
        // could read 2.
        --inside;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most_inside.load(), 1);
}
