#include "PulseDeviceBackend.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>
#include <sys/time.h>

#include <algorithm>

namespace {

// A connection run by a private main loop in the calling thread.
class TPulseSession {
 public:
  TPulseSession() : FLoop(pa_mainloop_new()) {
    if (!FLoop) throw EAudioDeviceError("Cannot create a sound-server main loop");
    timeval When;
    pa_gettimeofday(&When);
    pa_timeval_add(&When, pa_usec_t{TPulseDeviceBackend::CallTimeout} * PA_USEC_PER_MSEC);
    FDeadline = Api()->time_new(Api(), &When, Expired, this);
    FContext = pa_context_new(Api(), "Sonorelle devices");
    if (!FContext) {
      Close();
      throw EAudioDeviceError("Cannot create a sound-server context");
    }
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Close();
      throw EAudioDeviceError("No sound server");
    }
    RunUntil([this] {
      const pa_context_state_t State = pa_context_get_state(FContext);
      return State == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(State);
    });
    if (pa_context_get_state(FContext) != PA_CONTEXT_READY) {
      Close();
      throw EAudioDeviceError("No sound server");
    }
  }
  ~TPulseSession() { Close(); }
  TPulseSession(const TPulseSession&) = delete;
  TPulseSession& operator=(const TPulseSession&) = delete;

  pa_context* Context() const { return FContext; }

  // Runs the loop until `ADone` holds; raises on timeout or a lost server.
  template <class TDone>
  void RunUntil(TDone&& ADone) {
    while (!ADone()) {
      if (FExpired) throw EAudioDeviceError("The sound server does not answer");
      if (pa_mainloop_iterate(FLoop, 1, nullptr) < 0)
        throw EAudioDeviceError("The sound server connection failed");
    }
  }

  // Waits for `AOperation` to finish and releases it.
  void Wait(pa_operation* AOperation) {
    if (!AOperation) throw EAudioDeviceError(pa_strerror(pa_context_errno(FContext)));
    try {
      RunUntil([&] {
        return pa_operation_get_state(AOperation) != PA_OPERATION_RUNNING ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext));
      });
    } catch (...) {
      pa_operation_cancel(AOperation);
      pa_operation_unref(AOperation);
      throw;
    }
    const bool Done = pa_operation_get_state(AOperation) == PA_OPERATION_DONE;
    pa_operation_unref(AOperation);
    if (!Done) throw EAudioDeviceError("The sound server connection was lost");
  }

 private:
  pa_mainloop_api* Api() const { return pa_mainloop_get_api(FLoop); }
  void Close() {
    if (FContext) {
      pa_context_disconnect(FContext);
      pa_context_unref(FContext);
      FContext = nullptr;
    }
    if (FDeadline) {
      Api()->time_free(FDeadline);
      FDeadline = nullptr;
    }
    if (FLoop) {
      pa_mainloop_free(FLoop);
      FLoop = nullptr;
    }
  }
  static void Expired(pa_mainloop_api* AApi, pa_time_event* AEvent, const struct timeval*,
                      void* AUserData) {
    auto* Self = static_cast<TPulseSession*>(AUserData);
    AApi->time_free(AEvent);
    Self->FDeadline = nullptr;
    Self->FExpired = true;
  }

  pa_mainloop* FLoop;
  pa_context* FContext = nullptr;
  pa_time_event* FDeadline = nullptr;
  bool FExpired = false;
};

// The result of an operation that reports success.
struct TSuccess {
  bool Value = false;
  static void Callback(pa_context*, int ASuccess, void* AUserData) {
    static_cast<TSuccess*>(AUserData)->Value = ASuccess != 0;
  }
};

}  // namespace

std::vector<TAudioSourceInfo> TPulseDeviceBackend::ListSources() {
  TPulseSession Session;
  std::vector<TAudioSourceInfo> Sources;
  auto Collect = [](pa_context*, const pa_source_info* AInfo, int AEol, void* AUserData) {
    if (AEol) return;
    TAudioSourceInfo Source;
    Source.Name = AInfo->name ? AInfo->name : "";
    Source.Description = AInfo->description ? AInfo->description : Source.Name;
    for (uint32_t I = 0; I < AInfo->n_ports; ++I) {
      const pa_source_port_info* Port = AInfo->ports[I];
      Source.Ports.push_back({Port->name ? Port->name : "", Port->description
                                                                ? Port->description
                                                                : (Port->name ? Port->name : "")});
    }
    static_cast<std::vector<TAudioSourceInfo>*>(AUserData)->push_back(std::move(Source));
  };
  // The server lists its sources by index, the order in which they came.
  Session.Wait(pa_context_get_source_info_list(Session.Context(), Collect, &Sources));
  return Sources;
}

void TPulseDeviceBackend::SetActivePort(const std::string& ASource, const std::string& APort) {
  TPulseSession Session;
  TSuccess Result;
  Session.Wait(pa_context_set_source_port_by_name(Session.Context(), ASource.c_str(), APort.c_str(),
                                                  TSuccess::Callback, &Result));
  if (!Result.Value) throw EAudioDeviceError("The sound server refused the port " + APort);
}

void TPulseDeviceBackend::SetVolumePercent(const std::string& ASource, int APercent) {
  if (APercent < 0) throw EAudioDeviceError("A volume cannot be negative");
  TPulseSession Session;
  uint8_t Channels = 0;
  auto GetChannels = [](pa_context*, const pa_source_info* AInfo, int AEol, void* AUserData) {
    if (!AEol) *static_cast<uint8_t*>(AUserData) = AInfo->channel_map.channels;
  };
  Session.Wait(pa_context_get_source_info_by_name(Session.Context(), ASource.c_str(), GetChannels,
                                                  &Channels));
  if (!Channels) throw EAudioDeviceError("No source " + ASource);
  pa_cvolume Volume;
  const uint64_t Value = uint64_t{PA_VOLUME_NORM} * static_cast<uint64_t>(APercent) / 100;
  pa_cvolume_set(&Volume, Channels,
                 static_cast<pa_volume_t>(std::min<uint64_t>(Value, PA_VOLUME_MAX)));
  TSuccess Result;
  Session.Wait(pa_context_set_source_volume_by_name(Session.Context(), ASource.c_str(), &Volume,
                                                    TSuccess::Callback, &Result));
  if (!Result.Value) throw EAudioDeviceError("The sound server refused the volume of " + ASource);
}
