// The device backend over the sound server. Each call opens a short
// connection of its own in the calling thread, does its work and closes it,
// so that nothing is held between the rare calls of the device dialog and a
// restarted server is found again. A call waits at most `CallTimeout` ms.
#pragma once

#include "AudioDeviceBackend.h"

class TPulseDeviceBackend : public IAudioDeviceBackend {
 public:
  static constexpr unsigned CallTimeout = 3000;

  std::vector<TAudioSourceInfo> ListSources() override;
  void SetActivePort(const std::string& ASource, const std::string& APort) override;
  void SetVolumePercent(const std::string& ASource, int APercent) override;
};
