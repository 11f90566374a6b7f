/*
 * Keeps up to four locked re-entrant mutexes and releases them last-first; sections can be moved
 * and merged into one.
 */
#include "ChangeNotifyLock.h"

#include <cassert>
#include <stdexcept>

TLockSection::TLockSection(TLockSection&& AOther) noexcept
    : FHeld(AOther.FHeld), FCount(AOther.FCount) {
  // Emptied so the moved-from section's destructor unlocks nothing.
  AOther.FCount = 0;
}

TLockSection::~TLockSection() {
  while (FCount > 0) FHeld[--FCount]->unlock();
}

void TLockSection::Take(std::recursive_mutex& AMutex) {
  // Checked before locking, so a throw leaves nothing taken.
  if (FCount == MaxHeld) throw std::logic_error("Lock section holds too many locks");
  AMutex.lock();
  FHeld[FCount++] = &AMutex;
}

void TLockSection::Append(TLockSection&& AOther) {
  // On overflow AOther keeps its mutexes and releases them itself.
  if (FCount + AOther.FCount > MaxHeld) throw std::logic_error("Lock section holds too many locks");
  for (int I = 0; I < AOther.FCount; ++I) FHeld[FCount++] = AOther.FHeld[I];
  AOther.FCount = 0;
}
