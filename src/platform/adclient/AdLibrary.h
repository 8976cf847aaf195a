// The advertising service's client library: a stand-in of our own with the
// service's eleven calls, their arguments and their result codes.
//
// It talks to no network. It serves inventory elements from a local
// directory (SetContentDirectory): an element called NAME exists when the
// directory holds a picture NAME.<ext> (dds, png, jpg, jpeg, tga, bmp) or
// NAME_<n>.<ext>; its creatives are those pictures in name order, and a
// creative's binary data is the picture file's bytes. Handles are small
// non-zero integers; 0 is never a handle.
//
// Results: 0 success, non-zero failure. Statuses written by MMT_GetStatus:
// 1 ready, 2 pending; an element answers 6 when it wants its next creative.
// Everything is ready at once unless a test scripts it otherwise
// (ScriptCall): a scripted call answers with the scripted result and status
// once, in the order the answers were queued.
//
// Main thread only. Calls before MMT_Initialize (or after MMT_DeInitialize)
// fail, except MMT_DeInitialize, which is always accepted.
#pragma once

#include <cstdint>
#include <string>

namespace vodra {
namespace adlib {

using Handle = uint32_t;

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;
constexpr int32_t kStatusReady = 1;
constexpr int32_t kStatusPending = 2;
constexpr int32_t kStatusNextCreative = 6;

// The initialisation record: the title, the key block, three zero words.
struct InitRecord {
  const char* title = nullptr;
  const void* keyBlock = nullptr;
  uint32_t reserved[3] = {0, 0, 0};
};

// The element-update record sent with every update.
struct UpdateRecord {
  int32_t a = 1;
  int32_t width = 640;
  int32_t height = 480;
  int32_t b = 375;
  float ratio = 0.8f;
};

// The key block's size; its first 32-bit word holds it.
constexpr uint32_t kKeyBlockSize = 152;

int32_t MMT_Initialize(const InitRecord* record);
int32_t MMT_NetUpdate();
int32_t MMT_GetStatus(Handle handle, int32_t* status);
int32_t MMT_GetZoneHeaders(const char* zone, Handle* headers);
int32_t MMT_GetInventoryElementHandle(const char* name, Handle* element);
int32_t MMT_GetCurrentCrexForInventoryElement(Handle element, Handle* creative);
int32_t MMT_GetNextCrexForInventoryElement(Handle element, Handle* creative);
int32_t MMT_GetCrex(Handle creative);
// The creative's bytes stay valid until the next call for that creative or
// MMT_DeInitialize.
int32_t MMT_GetBinaryData(Handle creative, const void** data, int32_t* size);
int32_t MMT_UpdateInventoryElement(Handle element, Handle creative, const UpdateRecord* record);
int32_t MMT_DeInitialize();

// ---- the stand-in's own controls ----

// Where the element pictures are (an absolute or working-directory path).
void SetContentDirectory(const std::string& directory);
// Queues one answer for the next call of `call` (the call's name, such as
// "MMT_GetStatus"); `status` is written by MMT_GetStatus, `size` by
// MMT_GetBinaryData, even when it fails (-1 keeps the real size on success
// and writes nothing on failure).
void ScriptCall(const std::string& call, int32_t result, int32_t status = kStatusReady, int32_t size = -1);
// Drops the queued answers, the counters and the state (tests).
void ResetStandIn();
// How often each call was made since the last reset, and the last update
// record received.
int32_t CallCount(const std::string& call);
UpdateRecord LastUpdateRecord();
// Whether MMT_Initialize succeeded and MMT_DeInitialize has not run since.
bool IsInitialized();

}  // namespace adlib
}  // namespace vodra
