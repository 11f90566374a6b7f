// Change-notifying locks: re-entrant locks whose typed setters store a value
// and send a change notification only when the value really changes.
//
// Read, write and stop locks are all exclusive here: the components that use
// them hold them for a few instructions at a time, so a shared mode would buy
// nothing and cost a more fragile lock.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TBasicLockChangeNotifyLock;

// The held part of a lock: releases what it took, in reverse order, when it
// goes out of scope (also when a step raises).
class TLockSection {
 public:
  TLockSection() = default;
  explicit TLockSection(std::recursive_mutex& AMutex) { Take(AMutex); }
  TLockSection(TLockSection&& AOther) noexcept;
  TLockSection& operator=(TLockSection&&) = delete;
  TLockSection(const TLockSection&) = delete;
  ~TLockSection();

  // Adds the mutexes held by `AOther` to this section; `AOther` ends empty.
  void Append(TLockSection&& AOther);

 private:
  void Take(std::recursive_mutex& AMutex);
  static constexpr int MaxHeld = 4;
  std::array<std::recursive_mutex*, MaxHeld> FHeld{};
  int FCount = 0;
};

class IChangeNotifyLock {
 public:
  virtual ~IChangeNotifyLock() = default;
  virtual TLockSection ReadLock() = 0;
  virtual TLockSection WriteLock() = 0;
  virtual TLockSection StopLock() = 0;
  // Runs the lock's change notification.
  virtual void NotifyChange() = 0;
  // The lock that a persistent object given this lock locks with: the lock
  // itself, or the first lock of a paired lock.
  virtual IChangeNotifyLock& GetBaseLock() { return *this; }
  TBasicLockChangeNotifyLock& GetAccess();
};
using IChangeNotifyLockPtr = std::shared_ptr<IChangeNotifyLock>;

class TBasicLockChangeNotifyLock : public IChangeNotifyLock {
 public:
  using TNotify = std::function<void()>;
  using TUpdated = std::function<void()>;

  explicit TBasicLockChangeNotifyLock(TNotify ANotify) : FNotify(std::move(ANotify)) {}
  void NotifyChange() override {
    if (FNotify) FNotify();
  }

  // Under the write lock: when `AValue` differs from `AProp`, stores it, runs
  // `AUpdated` (still under the lock) and sends the change notification.
  // Returns whether it changed.
  template <typename T, typename U>
  bool Setter(T& AProp, const U& AValue, const TUpdated& AUpdated = {}) {
    auto Section = WriteLock();
    if (AProp == AValue) return false;
    AProp = AValue;
    Changed(AUpdated);
    return true;
  }

  // The same for a field that other threads read without the lock.
  template <typename T, typename U>
  bool Setter(std::atomic<T>& AProp, const U& AValue, const TUpdated& AUpdated = {}) {
    auto Section = WriteLock();
    const T Value = static_cast<T>(AValue);
    if (AProp.load(std::memory_order_relaxed) == Value) return false;
    AProp.store(Value, std::memory_order_relaxed);
    Changed(AUpdated);
    return true;
  }

  // As Setter, with `AValue` raised to `AMin` first.
  template <typename T, typename U>
  bool SetterMin(T& AProp, const U& AValue, const U& AMin, const TUpdated& AUpdated = {}) {
    return Setter(AProp, std::max(AValue, AMin), AUpdated);
  }

 private:
  void Changed(const TUpdated& AUpdated) {
    if (AUpdated) AUpdated();
    NotifyChange();
  }
  TNotify FNotify;
};

inline TBasicLockChangeNotifyLock& IChangeNotifyLock::GetAccess() {
  return static_cast<TBasicLockChangeNotifyLock&>(*this);
}

// A single re-entrant lock.
class TChangeNotifyLock : public TBasicLockChangeNotifyLock {
 public:
  explicit TChangeNotifyLock(TNotify ANotify = {})
      : TBasicLockChangeNotifyLock(std::move(ANotify)) {}
  TLockSection ReadLock() override { return TLockSection(FMutex); }
  TLockSection WriteLock() override { return TLockSection(FMutex); }
  TLockSection StopLock() override { return TLockSection(FMutex); }

 private:
  std::recursive_mutex FMutex;
};

// A lock over two locks: each of its sections takes the first lock and then
// the second.
class TPairedLock : public TBasicLockChangeNotifyLock {
 public:
  TPairedLock(IChangeNotifyLockPtr AFirstLock, IChangeNotifyLockPtr ASecondLock,
              TNotify ANotify = {})
      : TBasicLockChangeNotifyLock(std::move(ANotify)),
        FFirst(std::move(AFirstLock)),
        FSecond(std::move(ASecondLock)) {}
  TLockSection ReadLock() override { return Pair(&IChangeNotifyLock::ReadLock); }
  TLockSection WriteLock() override { return Pair(&IChangeNotifyLock::WriteLock); }
  TLockSection StopLock() override { return Pair(&IChangeNotifyLock::StopLock); }
  IChangeNotifyLock& GetBaseLock() override { return FFirst->GetBaseLock(); }

 private:
  // Takes the first lock, then the second: two statements, since the order
  // in which function arguments are evaluated is unspecified.
  TLockSection Pair(TLockSection (IChangeNotifyLock::*ATake)()) {
    TLockSection Section = ((*FFirst).*ATake)();
    Section.Append(((*FSecond).*ATake)());
    return Section;
  }
  IChangeNotifyLockPtr FFirst;
  IChangeNotifyLockPtr FSecond;
};
