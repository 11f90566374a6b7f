/*
 * Builds the component's own single lock, with its notifications routed to the component's change
 * hook.
 */
#include "LockComponent.h"

TLockComponent::TLockComponent() : FLock(std::make_shared<TChangeNotifyLock>(ChangeHook())) {}

TLockPersistent::TLockPersistent(IChangeNotifyLockPtr AOwnerLock, TOnChange AOnChange)
    : FOwnerLock(std::move(AOwnerLock)), FOnChange(std::move(AOnChange)) {}
