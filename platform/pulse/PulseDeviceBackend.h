// The device backend over the program's connection to the sound server.
//
// It keeps the server's list of sources, with their ports, up to date from
// the connection's thread: listed when the connection becomes ready, and
// again at each source event. The calls of the recorder never wait for the
// server: the list is the one kept, and a change of port or volume is sent
// without waiting for its answer (a refusal is reported on standard error).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "AudioDeviceBackend.h"
#include "PulseLoop.h"

class TPulseDeviceBackend : public IAudioDeviceBackend, private TPulseLoop::IListener {
 public:
  // Runs in the loop's thread when the first list of a connection has come
  // in: the server has answered, or has come back.
  using TOnListed = std::function<void()>;

  // On `ALoop`, which must outlive the backend; `AOnListed` is in place
  // before the first list can come in.
  explicit TPulseDeviceBackend(TPulseLoop& ALoop, TOnListed AOnListed = {});
  ~TPulseDeviceBackend() override;
  TPulseDeviceBackend(const TPulseDeviceBackend&) = delete;
  TPulseDeviceBackend& operator=(const TPulseDeviceBackend&) = delete;

  // The sources as last listed. Raises when there is no server or no list
  // yet.
  std::vector<TAudioSourceInfo> ListSources() override;
  // Raise when there is no server, or no such source in the list.
  void SetActivePort(const std::string& ASource, const std::string& APort) override;
  void SetVolumePercent(const std::string& ASource, int APercent) override;

 private:
  void ContextReady(pa_context* AContext) override;
  void ContextLost() override;
  void ServerEvent(pa_subscription_event_type_t AEvent, uint32_t AIndex) override;
  void Relist();
  void CancelListing();
  static void Collect(pa_context*, const struct pa_source_info* AInfo, int AEol, void* AUserData);
  // The context of a change to send; raises without one.
  pa_context* ReadyContext();

  TPulseLoop& FLoop;

  // Guarded by the loop lock.
  TOnListed FOnListed;
  pa_operation* FListing = nullptr;
  bool FListAgain = false;
  bool FAnnounce = false;
  std::vector<TAudioSourceInfo> FCollected;
  std::map<std::string, uint8_t> FCollectedChannels;

  // The list kept; guarded by FListMutex.
  mutable std::mutex FListMutex;
  std::optional<std::vector<TAudioSourceInfo>> FSources;
  std::map<std::string, uint8_t> FChannels;
};
