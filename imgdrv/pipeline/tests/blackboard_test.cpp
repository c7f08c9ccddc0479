// The blackboard: providers, listeners newest first, nested notifications, a
// walk that survives handlers changing the listeners, and fixed point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pipeline/engine/blackboard.h"
#include "pipeline/engine/fixed_point.h"

namespace {

using Log = std::vector<std::string>;

// Stores what is put, answers it, and logs every notification as
// "name:key"; an optional handler runs inside the notification.
class Recorder : public cCollaborator {
 public:
  Recorder(RootSlot* pRoot, Log* pLog, std::string name) : cCollaborator(pRoot), m_pLog(pLog), m_name(std::move(name)) {}
  LONGLONG GetValue(LONG, LONGLONG*) override { return m_llValue; }
  // Storing does not notify by itself; the listeners' entries in the log come from the blackboard.
  // The put is logged so that tests can check it happens before them.
  void PutValue(LONG, LONGLONG llValue) override {
    m_llValue = llValue;
    m_pLog->push_back(m_name + ".put");
  }
  void OnKeyChanged(LONG nKey) override {
    // The entry is written before the handler runs, so whatever the handler causes appears after
    // it in the log. The nesting tests read their order from this.
    m_pLog->push_back(m_name + ":" + std::to_string(nKey));
    if (m_onChanged) m_onChanged(nKey);
  }
  LONGLONG m_llValue = 0;
  std::function<void(LONG)> m_onChanged;

 private:
  Log* m_pLog;
  std::string m_name;
};

class BlackboardTest : public ::testing::Test {
 protected:
  RootSlot* Slot() { return m_root.Slot(); }
  // Participants are locals of the test bodies, so they are destroyed and leave the blackboard
  // before this root and the log go.
  BlackboardRoot m_root;
  Log m_log;
};

TEST_F(BlackboardTest, SetOfUnknownKeyFailsAndCreatesNothing) {
  Recorder a(Slot(), &m_log, "a");
  EXPECT_FALSE(a.Set(1, 5));
  // A failed Set must not create a node as a side effect; the root slot is still null.
  EXPECT_EQ(*Slot(), nullptr);
  EXPECT_EQ(a.Get(1), 0);
}

TEST_F(BlackboardTest, SetOfKeyWithOnlyListenersTellsNobody) {
  Recorder a(Slot(), &m_log, "a");
  a.Listen(1);
  // The key exists because of the listener, so Set succeeds, but with no provider the value is
  // stored nowhere and no one is notified.
  EXPECT_TRUE(a.Set(1, 5));
  EXPECT_TRUE(m_log.empty());
}

TEST_F(BlackboardTest, SetStoresThroughTheProviderAndTellsListenersNewestFirst) {
  Recorder provider(Slot(), &m_log, "p"), first(Slot(), &m_log, "first"), second(Slot(), &m_log, "second");
  provider.Provide(7);
  first.Listen(7);
  second.Listen(7);
  LONGLONG llOut = 0;
  EXPECT_TRUE(first.Set(7, 42));
  // Recorder ignores the out parameter, so the 42 in llOut is written by Get itself.
  EXPECT_EQ(second.Get(7, &llOut), 42);
  EXPECT_EQ(llOut, 42);
  EXPECT_EQ(m_log, (Log{"p.put", "second:7", "first:7"}));
}

TEST_F(BlackboardTest, TouchCallsTheProviderBeforeTheListeners) {
  Recorder provider(Slot(), &m_log, "p"), listener(Slot(), &m_log, "l");
  listener.Listen(3);
  provider.Provide(3);  // the node existed: its listeners are told
  EXPECT_EQ(m_log, (Log{"l:3"}));
  m_log.clear();
  // Touch notifies the provider although it never called Listen. Set does not: after a Set the
  // provider logs only its put.
  listener.Touch(3);
  EXPECT_EQ(m_log, (Log{"p:3", "l:3"}));
  m_log.clear();
  listener.Touch(99);  // no node: nothing
  EXPECT_TRUE(m_log.empty());
}

TEST_F(BlackboardTest, SecondProviderTakesOverSilently) {
  Recorder first(Slot(), &m_log, "first"), second(Slot(), &m_log, "second");
  first.Provide(5);
  first.m_llValue = 1;
  second.m_llValue = 2;
  second.Provide(5);
  EXPECT_TRUE(m_log.empty());
  EXPECT_EQ(first.Get(5), 2);
  first.Set(5, 9);
  EXPECT_EQ(first.m_llValue, 1);
  EXPECT_EQ(second.m_llValue, 9);
  // Unprovide works on the key, not on the caller: first is no longer the provider, yet the call
  // removes second and the key reads 0 afterwards.
  EXPECT_EQ(first.Unprovide(5), *Slot());
  EXPECT_EQ(first.Get(5), 0);
}

TEST_F(BlackboardTest, ListeningTwiceIsToldTwiceAndOneUnlistenRemovesBoth) {
  Recorder provider(Slot(), &m_log, "p"), listener(Slot(), &m_log, "l");
  provider.Provide(4);
  listener.Listen(4);
  listener.Listen(4);
  provider.Set(4, 1);
  EXPECT_EQ(m_log, (Log{"p.put", "l:4", "l:4"}));
  m_log.clear();
  listener.Unlisten(4);
  listener.Unlisten(1234);  // unknown key: nothing
  provider.Set(4, 2);
  EXPECT_EQ(m_log, (Log{"p.put"}));
}

TEST_F(BlackboardTest, ListenSyncStartsFromTheCurrentValueExceptOnItsOwnKey) {
  Recorder provider(Slot(), &m_log, "p"), listener(Slot(), &m_log, "l");
  provider.Provide(6);
  // A provider syncing to its own key would only hear its own value, so it is not called. The
  // listener on the same key is called at once, without any Set.
  provider.ListenSync(6);
  EXPECT_TRUE(m_log.empty());
  listener.ListenSync(6);
  listener.ListenSync(8);  // no provider: no call
  EXPECT_EQ(m_log, (Log{"l:6"}));
}

TEST_F(BlackboardTest, NotificationsNestInsideTheCallThatCausesThem) {
  Recorder a(Slot(), &m_log, "a"), b(Slot(), &m_log, "b"), c(Slot(), &m_log, "c");
  a.Provide(1);
  b.Provide(2);
  c.Listen(1);
  c.Listen(2);
  b.Listen(1);
  // b is the newest listener of key 1 and is called before c. Its Set on key 2 runs to the end,
  // including c:2, before the walk over key 1 goes on to c:1.
  b.m_onChanged = [&](LONG nKey) {
    if (nKey == 1) b.Set(2, 5);
  };
  a.Set(1, 1);
  EXPECT_EQ(m_log, (Log{"a.put", "b:1", "b.put", "c:2", "c:1"}));
}

// Handlers that change the listener list of the key being walked: the walk
// keeps its place, skips whoever was removed, and newcomers hear only later
// changes.
TEST_F(BlackboardTest, WalkSurvivesHandlersChangingTheListeners) {
  struct Case {
    const char* name;
    std::function<void(Recorder& self, Recorder& later, Recorder& newcomer)> handler;
    Log firstChange;
    Log secondChange;
  };
  // New listeners go to the head of the list, which the walk has already passed. The newcomer is
  // therefore silent in the first change and first in the second, and a handler that removes and
  // adds itself is not called twice in one walk.
  const Case cases[] = {
      {"removes itself", [](Recorder& self, Recorder&, Recorder&) { self.Unlisten(1); },
       {"p.put", "h:1", "later:1"}, {"p.put", "later:1"}},
      {"removes a listener not yet called", [](Recorder&, Recorder& later, Recorder&) { later.Unlisten(1); },
       {"p.put", "h:1"}, {"p.put", "h:1"}},
      {"adds a listener", [](Recorder&, Recorder&, Recorder& newcomer) { newcomer.Listen(1); },
       {"p.put", "h:1", "later:1"}, {"p.put", "new:1", "h:1", "later:1"}},
      {"removes and adds itself", [](Recorder& self, Recorder&, Recorder&) { self.Unlisten(1); self.Listen(1); },
       {"p.put", "h:1", "later:1"}, {"p.put", "h:1", "later:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboardRoot root;
    Log log;
    Recorder provider(root.Slot(), &log, "p"), later(root.Slot(), &log, "later"), handler(root.Slot(), &log, "h"),
        newcomer(root.Slot(), &log, "new");
    provider.Provide(1);
    // The order of these two calls matters: the handler listens last and so is called first, while
    // "later" is still ahead in the walk.
    later.Listen(1);
    handler.Listen(1);
    bool bOnce = true;
    handler.m_onChanged = [&](LONG) {
      // The list is changed only during the first notification, so the second Set shows the list
      // the handler left behind.
      if (bOnce) c.handler(handler, later, newcomer);
      bOnce = false;
    };
    provider.Set(1, 1);
    EXPECT_EQ(log, c.firstChange);
    log.clear();
    provider.Set(1, 2);
    EXPECT_EQ(log, c.secondChange);
  }
}

TEST_F(BlackboardTest, ParticipantDestroyedDuringAWalkIsNotCalled) {
  Recorder provider(Slot(), &m_log, "p"), killer(Slot(), &m_log, "k");
  // The victim is on the heap so that it can die in the middle of a walk. It listens before the
  // killer and would be called after it; its destructor has to take it out of the list the walk is
  // using.
  auto* pVictim = new Recorder(Slot(), &m_log, "victim");
  pVictim->Listen(1);
  killer.Listen(1);
  killer.m_onChanged = [&](LONG) {
    delete pVictim;
    pVictim = nullptr;
  };
  provider.Provide(1);
  EXPECT_EQ(m_log, (Log{"k:1"}));
}

TEST_F(BlackboardTest, DestroyedParticipantLeavesItsKeysWithoutProvider) {
  Recorder reader(Slot(), &m_log, "r");
  {
    Recorder stage(Slot(), &m_log, "stage");
    stage.m_llValue = 77;
    stage.Provide(10);
    stage.Provide(11);
    stage.Listen(12);
    EXPECT_EQ(reader.Get(10), 77);
  }
  EXPECT_EQ(reader.Get(10), 0);
  EXPECT_EQ(reader.Get(11), 0);
  // The node of key 12 outlives its last listener, so Set still returns true although nobody
  // stores the value or hears of it.
  EXPECT_TRUE(reader.Set(12, 1));
  reader.Touch(12);
  EXPECT_TRUE(m_log.empty());
  Recorder successor(Slot(), &m_log, "s");
  successor.m_llValue = 5;
  successor.Provide(10);
  EXPECT_EQ(reader.Get(10), 5);
}

TEST_F(BlackboardTest, RecordReadsCopyOrLeaveTheCallersRecord) {
  Recorder provider(Slot(), &m_log, "p"), reader(Slot(), &m_log, "r");
  LONG aRect[4] = {1, 2, 3, 4};
  double aMatrix[18];
  for (int i = 0; i < 18; ++i) aMatrix[i] = i * 0.5;
  LONG aOut[4] = {9, 9, 9, 9};
  double aOutMatrix[18] = {};
  reader.Get16(20, aOut);  // unprovided: untouched
  EXPECT_EQ(aOut[0], 9);
  provider.Provide(20);
  reader.Get16(20, aOut);  // provided, null record: untouched
  EXPECT_EQ(aOut[3], 9);
  // A record travels as a pointer inside the 64-bit value, and the reader copies from it. The
  // array must therefore stay alive as long as it can be read through the key.
  provider.m_llValue = reinterpret_cast<LONG_PTR>(aRect);
  reader.Get16(20, aOut);
  EXPECT_EQ(std::vector<LONG>(aOut, aOut + 4), (std::vector<LONG>{1, 2, 3, 4}));
  provider.m_llValue = reinterpret_cast<LONG_PTR>(aMatrix);
  reader.GetMatrix18(20, aOutMatrix);
  EXPECT_EQ(aOutMatrix[17], 8.5);
}

TEST_F(BlackboardTest, DoublesTravelAsSixteenSixteenFixedPoint) {
  // The conversion adds a half and cuts toward zero. 0.1 x 65536 = 6553.6 becomes 6554, but -0.25
  // gives -16384 + 0.5 = -16383.5 and ends as -16383. Values too large are held to the limits of a
  // LONG, and NaN becomes 0.
  const struct {
    double x;
    LONG fixed;
  } cases[] = {
      {1.0, 65536},           {0.1, 6554},           {-0.25, -16383},       {0.0, 0},
      {2.2, 144179},          {1e12, 2147483647},    {-1e12, -2147483647 - 1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DoubleToFixed(c.x), c.fixed) << c.x;
  EXPECT_EQ(FixedToDouble(-32768), -0.5);
  EXPECT_EQ(FixedToFloat(98304), 1.5f);

  Recorder provider(Slot(), &m_log, "p"), reader(Slot(), &m_log, "r");
  EXPECT_EQ(reader.GetDouble(30), 0.0);
  provider.Provide(30);
  reader.SetDouble(30, -1.75);  // -114687.5 truncated toward zero
  EXPECT_EQ(provider.m_llValue, -114687);
  // The round trip is not exact for negative numbers: -1.75 comes back as about -1.749985, so the
  // check uses the stored integer.
  EXPECT_EQ(reader.GetDouble(30), -114687 / 65536.0);
}

struct Model {
  LONGLONG Get(LONG nKey, LONGLONG*) { return nKey * 2; }
  void Put(LONG, LONGLONG llValue) { m_llPut = llValue; }
  void Changed(LONG nKey) { m_nChanged = nKey; }
  LONGLONG m_llPut = 0;
  LONG m_nChanged = 0;
};

TEST_F(BlackboardTest, NeuronForwardsToItsModel) {
  Model model;
  Neuron<Model> neuron(Slot(), &model, &Model::Get, &Model::Put, &Model::Changed);
  // A neuron without a model takes part like any other: its key reads 0, and the Touch of key 41
  // below has to pass it without a call through the null pointer.
  Neuron<Model> empty(Slot(), nullptr, &Model::Get, &Model::Put, &Model::Changed);
  neuron.Provide(40);
  neuron.Listen(41);
  empty.Provide(42);
  empty.Listen(41);
  Recorder other(Slot(), &m_log, "o");
  other.Provide(41);
  EXPECT_EQ(other.Get(40), 80);
  EXPECT_TRUE(other.Set(40, 3));
  EXPECT_EQ(model.m_llPut, 3);
  other.Touch(41);
  EXPECT_EQ(model.m_nChanged, 41);
  EXPECT_EQ(other.Get(42), 0);
  EXPECT_EQ(neuron.Get(40), 80);
  // GetDouble reads the value as 16.16 fixed point. The model answers a plain 80, which is
  // therefore seen as 80 / 65536.
  EXPECT_DOUBLE_EQ(neuron.GetDouble(40), 80.0 / 65536);
}

}  // namespace
