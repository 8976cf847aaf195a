// The advertising client: on when the command line holds "-mass". It starts
// the service's client library with the game's title, is ticked once after
// every frame, and for each zone that the scripts declared (LoadZone, the
// MassiveLoadZone command) fetches the element's current picture and puts
// it in place of the scene texture named for it.
//
// A process-wide singleton created on first use by GetAdClient() (the entry
// with "-mass", else the first MassiveLoadZone); creating it registers the
// library's MMT_DeInitialize for process exit. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra {

class AdClient {
 public:
  // Zone record states: 0 find the element, 1 wait for it, 3 ask for a
  // creative, 4 wait for it, 6 fetch it, 7 wait for the fetch, 9 take its
  // bytes, 10 shown (updated every ready tick); 2, 5 and 8 are failures.
  struct Zone {
    std::string name;     // the service's name of the inventory element (at most 255 characters)
    std::string texture;  // the scene texture its picture replaces (at most 255 characters)
    int32_t state = 0;
    uint32_t element = 0;
    uint32_t creative = 0;
    int32_t lastUpdateResult = 1;
  };
  static constexpr size_t kNameMax = 255;

  // Starts the library for the game called `title`; ok when it answers 0.
  void Init(const char* title);
  // Once after every frame. True when the service is ready or pending.
  bool Tick();
  // Declares the zones of `zone`: element and texture names in pairs (names
  // are cut to 255 characters). Discards the earlier records. The success
  // of the zone-header request; false, changing nothing, unless ok.
  bool LoadZone(const char* zone, const std::vector<std::string>& elements, const std::vector<std::string>& textures);

  bool ok() const { return ok_; }
  const std::vector<Zone>& zones() const { return zones_; }

 private:
  void StepZone(Zone* zone);

  bool ok_ = false;
  std::vector<Zone> zones_;
  uint32_t headers_ = 0;
};

// The advertising client, created on first use.
AdClient* GetAdClient();
// Destroys the client (tests); the library is de-initialised at exit.
void ResetAdClient();

}  // namespace vodra
