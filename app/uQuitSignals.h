// The signals that ask a desktop program to quit (SIGTERM at logout or
// shutdown, SIGINT for Ctrl+C, SIGHUP when the terminal goes) turned into a
// call on the Qt event loop, where the program can close as it would at the
// user's request.
//
// The signal handler only writes the signal's number to one end of a socket
// pair, which is all it may safely do; the other end wakes the event loop.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class TQuitSignals : public QObject {
 public:
  // Catches SIGTERM, SIGINT and SIGHUP from now on, those that the process
  // was not started ignoring (nohup); the process no longer ends at once on
  // them. A signal caught before Listen waits for it. One
  // object at a time. Should the socket pair not be made, nothing is caught
  // and the signals keep their usual effect.
  TQuitSignals();
  // Gives the signals back their earlier handling.
  ~TQuitSignals() override;
  TQuitSignals(const TQuitSignals&) = delete;
  TQuitSignals& operator=(const TQuitSignals&) = delete;

  // From the event loop on, `AOnSignal` runs on the main thread with the
  // number of each signal caught, those caught before this call included.
  void Listen(std::function<void(int ASignal)> AOnSignal);

 private:
  void ReadSignals();

  int FReadFd = -1;
  int FWriteFd = -1;
  std::function<void(int)> FOnSignal;
  std::unique_ptr<QSocketNotifier> FNotifier;
};
