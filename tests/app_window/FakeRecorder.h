// A recorder over a fake sound server with two capture devices, the first
// with two input lines; it writes down the calls it receives.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioDeviceBackend.h"
#include "CAudioRecord.h"

struct TFakeRecorderCalls {
  std::vector<std::pair<std::string, std::string>> Ports;
  std::vector<std::pair<std::string, int>> Volumes;
};

class TFakeDeviceBackend : public IAudioDeviceBackend {
 public:
  TFakeDeviceBackend(TFakeRecorderCalls& ACalls, bool AReachable)
      : FCalls(ACalls), FReachable(AReachable) {}
  std::vector<TAudioSourceInfo> ListSources() override {
    if (!FReachable) throw EAudioDeviceError("No sound server");
    return {{"builtin", "Built-in Audio", {{"mic", "Microphone"}, {"line", "Line In"}}},
            {"usb", "USB Headset", {}}};
  }
  void SetActivePort(const std::string& ASource, const std::string& APort) override {
    FCalls.Ports.emplace_back(ASource, APort);
  }
  void SetVolumePercent(const std::string& ASource, int APercent) override {
    FCalls.Volumes.emplace_back(ASource, APercent);
  }

 private:
  TFakeRecorderCalls& FCalls;
  bool FReachable;
};
