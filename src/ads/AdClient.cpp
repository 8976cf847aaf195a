/*
 * Drives the advertising library for the single process-wide AdClient. Init starts the library
 * with the title and a key block. LoadZone records element and texture name pairs and asks for the
 * zone headers. Tick, once those headers report ready, moves each zone's state machine one step. A
 * zone goes from finding its inventory element, through asking for and fetching a creative, to
 * copying the creative's bytes into the current scene's texture. It then keeps updating the
 * element and goes back for the next creative when the service asks for one.
 */
#include "ads/AdClient.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Config.h"
#include "platform/adclient/AdLibrary.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

// Owns the singleton; ResetAdClient destroys it and the next GetAdClient call builds a fresh one
// with ok_ false.
std::unique_ptr<AdClient> g_client;

// The client's key block: its size first, the key material after it.
struct KeyBlock {
  uint8_t bytes[adlib::kKeyBlockSize] = {};
  // Only the leading sizeof(kKeyBlockSize) bytes are written here; the rest of the array keeps its
  // zero initialisation.
  KeyBlock() { std::memcpy(bytes, &adlib::kKeyBlockSize, sizeof adlib::kKeyBlockSize); }
};

// Built on the first call and kept for the whole process, so the pointer Init hands to the library
// stays valid after Init returns.
const KeyBlock& Key() {
  static const KeyBlock key;
  return key;
}

// A plain function with no arguments, as std::atexit requires.
void DeInitializeAtExit() { adlib::MMT_DeInitialize(); }

// Keeps at most the first kNameMax characters: a 300-character name becomes its first 255, and a
// shorter one is unchanged.
std::string Cut(const std::string& text) { return text.substr(0, AdClient::kNameMax); }

// The picture in place of the current scene's texture of that name.
void ReplaceTexture(const std::string& texture, const void* data, int32_t size) {
  // With no current scene the picture is dropped and nothing is kept for later.
  if (Scene* scene = Scene::Current()) scene->UpdateTextureFromMemory(texture.c_str(), data, size);
}

}  // namespace

void AdClient::Init(const char* title) {
  adlib::InitRecord record;
  record.title = title ? title : "";
  record.keyBlock = Key().bytes;
  // ok_ reflects only the latest call, and every other method refuses to work while it is false.
  ok_ = adlib::MMT_Initialize(&record) == adlib::kOk;
}

bool AdClient::LoadZone(const char* zone, const std::vector<std::string>& elements,
                        const std::vector<std::string>& textures) {
  if (!ok_) return false;
  // The old records are discarded before the header request, so they are gone even when that
  // request fails.
  zones_.clear();
  // Unpaired names are ignored: three elements with two textures give two zones.
  const size_t count = std::min(elements.size(), textures.size());
  for (size_t i = 0; i < count; ++i) {
    Zone z;
    z.name = Cut(elements[i]);
    z.texture = Cut(textures[i]);
    zones_.push_back(std::move(z));
  }
  // The stand-in library serves the pictures of the data's "Ads" folder.
  adlib::SetContentDirectory(GetConfig().dataDir + "Ads");
  // headers_ receives the handle that Tick polls; while it is 0, Tick returns false.
  return adlib::MMT_GetZoneHeaders(zone ? zone : "", &headers_) == adlib::kOk;
}

bool AdClient::Tick() {
  if (!ok_ || headers_ == 0) return false;
  if (adlib::MMT_NetUpdate() != adlib::kOk) return false;
  int32_t status = 0;
  if (adlib::MMT_GetStatus(headers_, &status) != adlib::kOk) return false;
  // While the headers are pending no zone moves, but the tick still counts as healthy.
  if (status == adlib::kStatusPending) return true;
  if (status != adlib::kStatusReady) return false;
  // Each ready tick moves every zone one state, so even with no waiting a zone needs seven ticks
  // from state 0 to showing its picture (0, 1, 3, 4, 6, 7, 9, reaching 10).
  for (size_t i = 0; i < zones_.size(); ++i) StepZone(&zones_[i]);
  return true;
}

// One step of a zone's state machine per call; a waiting state stays put while the library answers
// pending, and any other answer moves the zone to that stage's failure state.
void AdClient::StepZone(Zone* z) {
  int32_t status = 0;
  switch (z->state) {
    case 0:
      if (adlib::MMT_GetInventoryElementHandle(z->name.c_str(), &z->element) == adlib::kOk) {
        z->state = 1;
      } else {
        z->element = 0;
        z->state = 2;
      }
      break;
    case 1:
      if (adlib::MMT_GetStatus(z->element, &status) != adlib::kOk) {
        z->element = 0;
        z->state = 2;
      } else if (status == adlib::kStatusReady) {
        z->state = 3;
      } else if (status != adlib::kStatusPending) {
        z->element = 0;
        z->state = 2;
      }
      break;
    case 3: {
      // A zone's first creative is its current one; after state 10 sends it back here with a
      // creative already held, the next one is asked for instead.
      const int32_t result = z->creative == 0
                                 ? adlib::MMT_GetCurrentCrexForInventoryElement(z->element, &z->creative)
                                 : adlib::MMT_GetNextCrexForInventoryElement(z->element, &z->creative);
      if (result == adlib::kOk) {
        z->state = 4;
      } else {
        z->creative = 0;
        z->state = 5;
      }
      break;
    }
    case 4:
    case 7: {
      // States 4 and 7 share the wait: state 4 waits for the creative and goes to 6 or fails to 5,
      // while state 7 waits for the fetch and goes to 9 or fails to 8.
      const int32_t failed = z->state == 4 ? 5 : 8;
      if (adlib::MMT_GetStatus(z->creative, &status) != adlib::kOk) {
        z->element = 0;
        z->state = failed;
      } else if (status == adlib::kStatusReady) {
        z->state = z->state == 4 ? 6 : 9;
      } else if (status != adlib::kStatusPending) {
        z->creative = 0;
        z->state = failed;
      }
      break;
    }
    case 6:
      if (adlib::MMT_GetCrex(z->creative) == adlib::kOk) {
        z->state = 7;
      } else {
        z->creative = 0;
        z->state = 8;
      }
      break;
    case 9: {
      const void* data = nullptr;
      int32_t size = 0;
      const int32_t result = adlib::MMT_GetBinaryData(z->creative, &data, &size);
      if (size <= 0) break;  // asked again on the next ready tick
      if (result == adlib::kOk) {
        // The state moves to shown before the texture is replaced, so the zone does not take its
        // bytes twice.
        z->state = 10;
        // The texture's name is copied: replacing may reach the scripts' scene.
        const std::string texture = z->texture;
        ReplaceTexture(texture, data, size);
      } else {
        z->creative = 0;
        z->state = 8;
      }
      break;
    }
    case 10: {
      // A default-constructed record is sent with every update.
      const adlib::UpdateRecord record;
      z->lastUpdateResult = adlib::MMT_UpdateInventoryElement(z->element, z->creative, &record);
      // Only the element's next-creative status leaves state 10; any other answer keeps the zone
      // shown and updated on later ready ticks.
      if (adlib::MMT_GetStatus(z->element, &status) == adlib::kOk && status == adlib::kStatusNextCreative) z->state = 3;
      break;
    }
    default:  // 2, 5, 8: failed for good
      break;
  }
}

AdClient* GetAdClient() {
  if (!g_client) {
    // The flag outlives ResetAdClient, so the exit handler is registered once per process even
    // when the client is created again.
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(DeInitializeAtExit);
    }
    g_client = std::make_unique<AdClient>();
  }
  return g_client.get();
}

// Only the C++ object goes; the library stays initialised until the exit handler runs.
void ResetAdClient() { g_client.reset(); }

}  // namespace vodra
