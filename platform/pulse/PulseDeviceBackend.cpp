/*
 * Keeps a copy of the server's source list, built in the loop's thread and read by the recorder
 * under FListMutex. ContextReady and each source event call Relist, which starts one listing at a
 * time. Collect gathers each source and its channel count into FCollected and FCollectedChannels,
 * then swaps them into FSources and FChannels at the end. Events that come during a listing set
 * FListAgain, so one more listing follows. The first list after a ready context runs FOnListed.
 * Port and volume changes are sent under the loop lock without waiting; a refusal shows up later
 * in ReportRefusal.
 */
#include "PulseDeviceBackend.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <algorithm>

namespace {

// A change that the server refused changes nothing the user sees at once:
// it is said on standard error.
void ReportRefusal(pa_context* AContext, int ASuccess, void* AUserData) {
  if (ASuccess) return;
  ReportAudioFailure(std::string("le serveur de son a refusé ") +
                     static_cast<const char*>(AUserData) + " : " +
                     pa_strerror(pa_context_errno(AContext)));
}

}  // namespace

TPulseDeviceBackend::TPulseDeviceBackend(TPulseLoop& ALoop, TOnListed AOnListed)
    : FLoop(ALoop), FOnListed(std::move(AOnListed)) {
  // AddListener calls ContextReady at once when the context is already ready, which starts the
  // first listing; FOnListed is set before this point.
  FLoop.AddListener(*this);
}

TPulseDeviceBackend::~TPulseDeviceBackend() {
  // Holding the lock keeps the loop's thread out of the callbacks while the listener is removed
  // and the listing is cancelled.
  TPulseLoopLock Guard(FLoop);
  FLoop.RemoveListener(*this);
  CancelListing();
}

std::vector<TAudioSourceInfo> TPulseDeviceBackend::ListSources() {
  std::lock_guard Guard(FListMutex);
  // Before the first list, or after a loss, the call raises; otherwise it returns a copy, so the
  // caller never sees the list change.
  if (!FSources) throw EAudioDeviceError("No sound server, or no list of its sources yet");
  return *FSources;
}

pa_context* TPulseDeviceBackend::ReadyContext() {
  pa_context* Context = FLoop.Context();
  if (!Context) throw EAudioDeviceError("No sound server");
  return Context;
}

void TPulseDeviceBackend::SetActivePort(const std::string& ASource, const std::string& APort) {
  TPulseLoopLock Guard(FLoop);
  pa_context* Context = ReadyContext();
  if (pa_operation* Op =
          pa_context_set_source_port_by_name(Context, ASource.c_str(), APort.c_str(), ReportRefusal,
                                             const_cast<char*>("le choix de la ligne d'entrée")))
    pa_operation_unref(Op);
  else
    throw EAudioDeviceError(pa_strerror(pa_context_errno(Context)));
}

void TPulseDeviceBackend::SetVolumePercent(const std::string& ASource, int APercent) {
  if (APercent < 0) throw EAudioDeviceError("A volume cannot be negative");
  uint8_t Channels = 0;
  {
    std::lock_guard Guard(FListMutex);
    // The channel count comes from the last list; a source missing from it leaves 0, which raises.
    if (auto It = FChannels.find(ASource); It != FChannels.end()) Channels = It->second;
  }
  if (!Channels) throw EAudioDeviceError("No source " + ASource);
  pa_cvolume Volume;
  // The percent scales the server's normal volume: 100 gives PA_VOLUME_NORM and 50 gives half of
  // it. The 64-bit product cannot overflow, and the result is capped at PA_VOLUME_MAX.
  const uint64_t Value = uint64_t{PA_VOLUME_NORM} * static_cast<uint64_t>(APercent) / 100;
  pa_cvolume_set(&Volume, Channels,
                 static_cast<pa_volume_t>(std::min<uint64_t>(Value, PA_VOLUME_MAX)));
  TPulseLoopLock Guard(FLoop);
  pa_context* Context = ReadyContext();
  if (pa_operation* Op = pa_context_set_source_volume_by_name(
          Context, ASource.c_str(), &Volume, ReportRefusal,
          const_cast<char*>("le réglage du volume de l'entrée")))
    pa_operation_unref(Op);
  else
    throw EAudioDeviceError(pa_strerror(pa_context_errno(Context)));
}

void TPulseDeviceBackend::ContextReady(pa_context*) {
  // Marks the first list of this connection to be announced.
  FAnnounce = true;
  Relist();
}

void TPulseDeviceBackend::ContextLost() {
  // Cancelling first keeps a listing that is under way from storing a list from the lost server.
  CancelListing();
  FAnnounce = false;
  std::lock_guard Guard(FListMutex);
  FSources.reset();
  FChannels.clear();
}

void TPulseDeviceBackend::ServerEvent(pa_subscription_event_type_t AEvent, uint32_t) {
  // Server events, such as a change of default source, do not trigger a new listing.
  if ((AEvent & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE) Relist();
}

void TPulseDeviceBackend::CancelListing() {
  FListAgain = false;
  if (!FListing) return;
  pa_operation_cancel(FListing);
  pa_operation_unref(FListing);
  FListing = nullptr;
}

void TPulseDeviceBackend::Relist() {
  pa_context* Context = FLoop.Context();
  if (!Context) return;
  // Events that come while a list is on its way ask for one more list.
  if (FListing) {
    FListAgain = true;
    return;
  }
  // Fresh buffers for this listing; the kept list stays unchanged until the listing ends.
  FCollected.clear();
  FCollectedChannels.clear();
  // The server lists its sources by index, the order in which they came.
  FListing = pa_context_get_source_info_list(Context, Collect, this);
}

void TPulseDeviceBackend::Collect(pa_context*, const pa_source_info* AInfo, int AEol,
                                  void* AUserData) {
  auto* Self = static_cast<TPulseDeviceBackend*>(AUserData);
  // Each source comes in its own call with AEol 0. A missing name becomes empty, and a missing
  // description falls back to the name.
  if (!AEol) {
    TAudioSourceInfo Source;
    Source.Name = AInfo->name ? AInfo->name : "";
    Source.Description = AInfo->description ? AInfo->description : Source.Name;
    for (uint32_t I = 0; I < AInfo->n_ports; ++I) {
      const pa_source_port_info* Port = AInfo->ports[I];
      const char* Name = Port->name ? Port->name : "";
      Source.Ports.push_back({Name, Port->description ? Port->description : Name});
    }
    // Keyed by name, so when two sources share a name the later one's count wins.
    Self->FCollectedChannels[Source.Name] = AInfo->channel_map.channels;
    Self->FCollected.push_back(std::move(Source));
    return;
  }
  // Every end, success or failure, releases the operation so that the next Relist can start a
  // listing.
  pa_operation_unref(Self->FListing);
  Self->FListing = nullptr;
  if (AEol < 0) return;  // The context is failing; ContextLost follows.
  {
    std::lock_guard Guard(Self->FListMutex);
    Self->FSources = std::move(Self->FCollected);
    Self->FChannels = std::move(Self->FCollectedChannels);
  }
  // A listing asked for in the meantime starts only now, after the list has been stored.
  if (Self->FListAgain) {
    Self->FListAgain = false;
    Self->Relist();
  }
  // The flag is cleared before the call, so FOnListed runs once per ready context and only after
  // the list is readable.
  if (Self->FAnnounce) {
    Self->FAnnounce = false;
    if (Self->FOnListed) Self->FOnListed();
  }
}
