// What the recorder needs of the sound server: its capture sources with
// their ports, and two settings of a source. The recorder talks to the
// server only through this interface, so that tests can stand a fake
// server with ports in its place.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Raised when the server cannot be reached or refuses an operation, and for
// a device or line index outside the lists.
class EAudioDeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TAudioPortInfo {
  std::string Name;         // the server's name of the port
  std::string Description;  // the text shown to the user
};

struct TAudioSourceInfo {
  std::string Name;         // the server's name of the source
  std::string Description;  // the text shown to the user
  std::vector<TAudioPortInfo> Ports;
};

class IAudioDeviceBackend {
 public:
  virtual ~IAudioDeviceBackend() = default;
  // The capture sources in a stable order. Raises EAudioDeviceError when the
  // server cannot be reached.
  virtual std::vector<TAudioSourceInfo> ListSources() = 0;
  // Makes `APort` the active port of `ASource`.
  virtual void SetActivePort(const std::string& ASource, const std::string& APort) = 0;
  // Sets every channel of `ASource` to `APercent` % of the server's normal
  // (unity) volume.
  virtual void SetVolumePercent(const std::string& ASource, int APercent) = 0;
};
