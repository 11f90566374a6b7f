#include "QtMainThreadWakeUp.h"

#include <QMetaObject>
#include <QObject>
#include <mutex>

#include "MainThread.h"

// The object that the jobs are queued to. A wake-up may still be under way
// in another thread when this binding goes, so the receiver is reached only
// under the mutex and cleared before it is freed.
struct TQtMainThreadWakeUp::TTarget {
  std::mutex Mutex;
  QObject* Receiver = nullptr;
};

TQtMainThreadWakeUp::TQtMainThreadWakeUp() : FTarget(std::make_shared<TTarget>()) {
  FTarget->Receiver = new QObject();
  TMainThread::Attach();
  std::weak_ptr<TTarget> Target = FTarget;
  TMainThread::SetWakeUp([Target](TMainThread::TJob AJob) {
    auto Held = Target.lock();
    if (!Held) return;
    std::lock_guard Guard(Held->Mutex);
    if (!Held->Receiver) return;
    // Queued: the job runs in the receiver's thread, from its event loop.
    QMetaObject::invokeMethod(Held->Receiver, std::move(AJob), Qt::QueuedConnection);
  });
}

TQtMainThreadWakeUp::~TQtMainThreadWakeUp() {
  TMainThread::SetWakeUp({});
  QObject* Receiver;
  {
    std::lock_guard Guard(FTarget->Mutex);
    Receiver = FTarget->Receiver;
    FTarget->Receiver = nullptr;
  }
  // Freeing the receiver drops the jobs still queued to it.
  delete Receiver;
}
