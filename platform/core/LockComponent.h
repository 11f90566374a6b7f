// Bases of the lockable audio components and of the small persistent objects
// that they own.
#pragma once

#include <functional>

#include "ChangeNotifyLock.h"

// A component that owns a change-notifying lock. Each change notification of
// the lock calls the virtual change hook, which does nothing here.
class TLockComponent {
 public:
  TLockComponent();
  virtual ~TLockComponent() = default;
  TLockComponent(const TLockComponent&) = delete;
  TLockComponent& operator=(const TLockComponent&) = delete;

 protected:
  virtual void LockChanged() {}
  // A notification callback that runs the change hook of this component.
  TBasicLockChangeNotifyLock::TNotify ChangeHook() {
    return [this] { LockChanged(); };
  }

  IChangeNotifyLockPtr FLock;
};

// A persistent object that locks with its owner's lock (the lock underneath
// the one it is given) and reports each change to its owner through a change
// callback, called in the setter's thread with the lock still held.
class TLockPersistent {
 public:
  using TOnChange = std::function<void()>;

  TLockPersistent(IChangeNotifyLockPtr AOwnerLock, TOnChange AOnChange);
  virtual ~TLockPersistent() = default;
  TLockPersistent(const TLockPersistent&) = delete;
  TLockPersistent& operator=(const TLockPersistent&) = delete;

 protected:
  TBasicLockChangeNotifyLock& Access() { return FOwnerLock->GetBaseLock().GetAccess(); }
  TLockSection WriteLock() { return FOwnerLock->GetBaseLock().WriteLock(); }
  // The owner's change callback wrapped as an update step of the setters.
  const TOnChange& OnChange() const { return FOnChange; }

 private:
  IChangeNotifyLockPtr FOwnerLock;
  TOnChange FOnChange;
};
