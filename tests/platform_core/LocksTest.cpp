/*
 * Checks TChangeNotifyLock and the classes built on it: that its setters store a value and report,
 * update and notify only when the value changes, that SetterMin clamps, that the lock is
 * re-entrant in one thread and that a paired lock holds both of its locks, and that TLockComponent
 * and TLockPersistent run their change hooks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ChangeNotifyLock.h"
#include "LockComponent.h"

TEST(ChangeNotifyLock, SetterStoresAndNotifiesOnlyOnChange) {
  int Notices = 0, Updates = 0;
  TChangeNotifyLock Lock([&] { ++Notices; });
  int Prop = 5;
  // Setter returns whether the value changed; an equal value runs neither the update callback nor
  // the lock's notice.
  EXPECT_FALSE(Lock.GetAccess().Setter(Prop, 5, [&] { ++Updates; }));
  EXPECT_EQ(Notices + Updates, 0);
  EXPECT_TRUE(Lock.GetAccess().Setter(Prop, 7, [&] { ++Updates; }));
  EXPECT_EQ(Prop, 7);
  EXPECT_EQ(Updates, 1);
  EXPECT_EQ(Notices, 1);

  std::atomic<int64_t> Atomic{3};
  // The same setter works on a std::atomic.
  EXPECT_TRUE(Lock.GetAccess().Setter(Atomic, -1));
  EXPECT_EQ(Atomic.load(), -1);
  EXPECT_FALSE(Lock.GetAccess().Setter(Atomic, -1));
  EXPECT_EQ(Notices, 2);
}

TEST(ChangeNotifyLock, SetterMinRaisesToTheMinimum) {
  TChangeNotifyLock Lock;
  int64_t Value = 10;
  // -5 is below the minimum 0, so 0 is stored and the call reports a change from 10; -1 then also
  // clamps to 0 and changes nothing.
  EXPECT_TRUE(Lock.GetAccess().SetterMin(Value, int64_t{-5}, int64_t{0}));
  EXPECT_EQ(Value, 0);
  EXPECT_FALSE(Lock.GetAccess().SetterMin(Value, int64_t{-1}, int64_t{0}));
}

TEST(ChangeNotifyLock, ReentrantInItsHolderAndExclusiveAcrossThreads) {
  auto First = std::make_shared<TChangeNotifyLock>();
  auto Second = std::make_shared<TChangeNotifyLock>();
  TPairedLock Paired(First, Second);
  EXPECT_EQ(&Paired.GetBaseLock(), First.get());

  std::atomic<bool> Released{false};
  std::atomic<bool> SawRelease{false};
  std::thread Other;
  {
    auto Outer = Paired.WriteLock();
    auto Inner = First->WriteLock();  // re-entrant in the holding thread
    // This thread blocks on the second lock until the outer scope ends, and Released is set just
    // before that, so SawRelease proves it waited.
    Other = std::thread([&] {
      // The paired lock holds its second lock too.
      auto Section = Second->WriteLock();
      SawRelease = Released.load();
    });
    // Gives the other thread time to reach the lock while it is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Released = true;
  }
  Other.join();
  EXPECT_TRUE(SawRelease.load());
}

namespace {

class TProbeComponent : public TLockComponent {
 public:
  int Changes = 0;
  int Value = 0;
  // Goes through the component's lock, so LockChanged counts only real changes: 1, 1, 2 gives two.
  void SetValue(int A) { FLock->GetAccess().Setter(Value, A); }

 protected:
  void LockChanged() override { ++Changes; }
};

class TProbePersistent : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  int Value = 0;
  // OnChange is passed as the update callback, so the owner's function runs once per change.
  void SetValue(int A) { Access().Setter(Value, A, OnChange()); }
};

}  // namespace

TEST(LockComponent, ChangeHookRunsOnEachChange) {
  TProbeComponent C;
  C.SetValue(1);
  C.SetValue(1);
  C.SetValue(2);
  EXPECT_EQ(C.Changes, 2);
}

TEST(LockPersistent, LocksWithTheFirstLockOfAPairAndCallsItsOwner) {
  auto First = std::make_shared<TChangeNotifyLock>();
  auto Second = std::make_shared<TChangeNotifyLock>();
  auto Paired = std::make_shared<TPairedLock>(First, Second);
  int Calls = 0;
  TProbePersistent P(Paired, [&] { ++Calls; });
  P.SetValue(3);
  P.SetValue(3);
  EXPECT_EQ(Calls, 1);
  // Its setter takes only the first lock: the second stays free meanwhile.
  auto Held = Second->WriteLock();
  // Were the setter to take the second lock too, this thread would block on Held and the join
  // would never return.
  std::thread Other([&] { P.SetValue(4); });
  Other.join();
  EXPECT_EQ(P.Value, 4);
}
