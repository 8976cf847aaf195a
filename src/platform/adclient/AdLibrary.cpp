/*
 * Implements the adlib MMT_* calls over one process-wide State. Each call first takes the next
 * answer queued for it by ScriptCall and counts the call. A failing scripted result usually ends
 * the call, while a passing one in most calls falls through to the regular path. That path hands
 * out handles for zones, elements and creatives from a single counter. It finds an element's
 * pictures in the content directory by file name and reads a creative's file in MMT_GetCrex. The
 * calls that follow need MMT_Initialize to have succeeded first. CallCount, LastUpdateRecord and
 * ResetStandIn read or reset this state.
 */
#include "platform/adclient/AdLibrary.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "core/Logger.h"
#include "core/Paths.h"

namespace vodra {
namespace adlib {

namespace {

// result is returned; GetStatus writes status; GetBinaryData uses a non-negative size.
struct Answer {
  int32_t result;
  int32_t status;
  int32_t size;
};

struct Element {
  std::string name;
  std::vector<std::string> pictures;  // full paths, in name order
  // Grows by one with each MMT_GetNextCrex call and wraps around the list by modulo in
  // NewCreative.
  size_t current = 0;                 // index of the element's current creative
};

struct Creative {
  Handle element = 0;
  std::string picture;
  std::vector<uint8_t> bytes;
  bool fetched = false;
};

struct StandIn {
  bool initialized = false;
  std::string directory = "Ads";
  // One counter serves all handle kinds. It starts at 1, so 0 can mean no handle, as NewCreative
  // uses it.
  Handle next = 1;
  std::map<Handle, std::string> zones;
  std::map<Handle, Element> elements;
  std::map<Handle, Creative> creatives;
  std::map<std::string, std::deque<Answer>> script;
  std::map<std::string, int32_t> counts;
  UpdateRecord lastUpdate;
};

// Never destroyed: MMT_DeInitialize runs among the exit handlers, after
// function-local statics may already be gone.
StandIn& State() {
  static StandIn* state = new StandIn;
  return *state;
}

// The next scripted answer for `call`, if any; counts the call either way.
bool Scripted(const char* call, Answer* answer) {
  StandIn& s = State();
  // The call is counted even when no answer is queued; operator[] creates the count.
  ++s.counts[call];
  auto it = s.script.find(call);
  if (it == s.script.end() || it->second.empty()) return false;
  *answer = it->second.front();
  it->second.pop_front();
  return true;
}

bool IsPicture(const std::string& name) {
  static const char* const kExtensions[] = {".dds", ".png", ".jpg", ".jpeg", ".tga", ".bmp"};
  for (const char* ext : kExtensions) {
    const size_t n = std::strlen(ext);
    // The name must be longer than the extension, so a file named just ".png" is not a picture.
    if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0) return true;
  }
  return false;
}

// NAME.<ext> or NAME_<anything>.<ext>, the case of NAME ignored.
bool PictureOf(const std::string& file, const std::string& element) {
  // Matches for element "Banner": "banner_2.PNG" and "Banner.png" do, "Banners.png" does not (next
  // char 's'), and "Banner" alone does not (no picture extension).
  if (!IsPicture(file) || file.size() <= element.size()) return false;
  if (strncasecmp(file.c_str(), element.c_str(), element.size()) != 0) return false;
  const char next = file[element.size()];
  return next == '.' || next == '_';
}

std::vector<std::string> FindPictures(const std::string& element) {
  std::vector<std::string> found;
  const std::string dir = ResolvePath(State().directory);
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    const std::string file = e->d_name;
    if (PictureOf(file, element)) found.push_back(dir + "/" + file);
  }
  closedir(d);
  // Sorting full paths that share one directory gives the name order that Element::current
  // indexes.
  std::sort(found.begin(), found.end());
  return found;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // out is cleared only after the file opens; a failed open leaves it untouched.
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

Handle NewCreative(Handle element) {
  StandIn& s = State();
  auto it = s.elements.find(element);
  if (it == s.elements.end() || it->second.pictures.empty()) return 0;
  const Handle h = s.next++;
  Creative c;
  c.element = element;
  // Example: current 5 with 3 pictures picks index 2.
  c.picture = it->second.pictures[it->second.current % it->second.pictures.size()];
  s.creatives[h] = std::move(c);
  return h;
}

}  // namespace

int32_t MMT_Initialize(const InitRecord* record) {
  Answer a{};
  if (Scripted("MMT_Initialize", &a)) {
    State().initialized = a.result == kOk;
    return a.result;
  }
  if (!record || !record->title || !record->keyBlock) return kFailed;
  uint32_t size = 0;
  // The first four bytes of keyBlock, in host byte order, must equal kKeyBlockSize.
  std::memcpy(&size, record->keyBlock, sizeof size);
  if (size != kKeyBlockSize) return kFailed;
  State().initialized = true;
  return kOk;
}

int32_t MMT_NetUpdate() {
  Answer a{};
  if (Scripted("MMT_NetUpdate", &a)) return a.result;
  return State().initialized ? kOk : kFailed;
}

int32_t MMT_GetStatus(Handle handle, int32_t* status) {
  Answer a{};
  if (Scripted("MMT_GetStatus", &a)) {
    // The scripted status is written whatever the scripted result is.
    if (status) *status = a.status;
    return a.result;
  }
  StandIn& s = State();
  if (!s.initialized || !status) return kFailed;
  if (s.zones.count(handle) || s.elements.count(handle) || s.creatives.count(handle)) {
    *status = kStatusReady;
    return kOk;
  }
  return kFailed;
}

int32_t MMT_GetZoneHeaders(const char* zone, Handle* headers) {
  Answer a{};
  StandIn& s = State();
  if (Scripted("MMT_GetZoneHeaders", &a)) {
    // A scripted success still creates a zone handle, with an empty name when zone is null.
    if (headers && a.result == kOk) {
      *headers = s.next++;
      s.zones[*headers] = zone ? zone : "";
    }
    return a.result;
  }
  if (!s.initialized || !zone || !headers) return kFailed;
  *headers = s.next++;
  s.zones[*headers] = zone;
  return kOk;
}

int32_t MMT_GetInventoryElementHandle(const char* name, Handle* element) {
  Answer a{};
  StandIn& s = State();
  const bool scripted = Scripted("MMT_GetInventoryElementHandle", &a);
  // A scripted success lets an element with no pictures through the check at the emptiness test
  // below.
  if (scripted && a.result != kOk) return a.result;
  if (!s.initialized || !name || !element) return kFailed;
  Element e;
  e.name = name;
  e.pictures = FindPictures(name);
  if (e.pictures.empty() && !scripted) return kFailed;
  *element = s.next++;
  s.elements[*element] = std::move(e);
  return kOk;
}

int32_t MMT_GetCurrentCrexForInventoryElement(Handle element, Handle* creative) {
  Answer a{};
  if (Scripted("MMT_GetCurrentCrexForInventoryElement", &a) && a.result != kOk) return a.result;
  if (!State().initialized || !creative) return kFailed;
  const Handle h = NewCreative(element);
  if (!h) return kFailed;
  *creative = h;
  return kOk;
}

int32_t MMT_GetNextCrexForInventoryElement(Handle element, Handle* creative) {
  Answer a{};
  if (Scripted("MMT_GetNextCrexForInventoryElement", &a) && a.result != kOk) return a.result;
  StandIn& s = State();
  if (!s.initialized || !creative) return kFailed;
  auto it = s.elements.find(element);
  if (it == s.elements.end()) return kFailed;
  // current is advanced before the creative is made, so it gets the next picture. Each call makes
  // a new creative handle and keeps the old ones.
  ++it->second.current;
  const Handle h = NewCreative(element);
  if (!h) return kFailed;
  *creative = h;
  return kOk;
}

int32_t MMT_GetCrex(Handle creative) {
  Answer a{};
  if (Scripted("MMT_GetCrex", &a)) return a.result;
  StandIn& s = State();
  auto it = s.creatives.find(creative);
  if (!s.initialized || it == s.creatives.end()) return kFailed;
  // Rereads the file on every call and replaces the creative's bytes.
  if (!ReadFile(it->second.picture, &it->second.bytes)) {
    VODRA_LOG_WARNING("Ads: cannot read %s", it->second.picture.c_str());
    return kFailed;
  }
  it->second.fetched = true;
  return kOk;
}

int32_t MMT_GetBinaryData(Handle creative, const void** data, int32_t* size) {
  Answer a{};
  const bool scripted = Scripted("MMT_GetBinaryData", &a);
  if (scripted && a.result != kOk) {
    // A scripted failure may still report a size.
    if (size && a.size >= 0) *size = a.size;
    return a.result;
  }
  StandIn& s = State();
  auto it = s.creatives.find(creative);
  if (!s.initialized || !data || !size || it == s.creatives.end() || !it->second.fetched) return kFailed;
  *data = it->second.bytes.data();
  *size = static_cast<int32_t>(it->second.bytes.size());
  // A scripted success with a non-negative size caps the reported size.
  if (scripted && a.size >= 0) *size = std::min(*size, a.size);
  return kOk;
}

int32_t MMT_UpdateInventoryElement(Handle element, Handle creative, const UpdateRecord* record) {
  Answer a{};
  StandIn& s = State();
  // The record is stored before the script is checked, so even failing calls leave it in
  // LastUpdateRecord.
  if (record) s.lastUpdate = *record;
  if (Scripted("MMT_UpdateInventoryElement", &a)) return a.result;
  if (!s.initialized || !s.elements.count(element) || !s.creatives.count(creative)) return kFailed;
  return kOk;
}

int32_t MMT_DeInitialize() {
  StandIn& s = State();
  // Queued answers never apply to this call. The handle counter, the script, the counts and the
  // last record are kept.
  ++s.counts["MMT_DeInitialize"];
  s.initialized = false;
  s.zones.clear();
  s.elements.clear();
  s.creatives.clear();
  return kOk;
}

void SetContentDirectory(const std::string& directory) { State().directory = directory; }

void ScriptCall(const std::string& call, int32_t result, int32_t status, int32_t size) {
  State().script[call].push_back(Answer{result, status, size});
}

void ResetStandIn() {
  const std::string directory = State().directory;
  // Everything is reset except the content directory.
  State() = StandIn{};
  State().directory = directory;
}

int32_t CallCount(const std::string& call) {
  auto it = State().counts.find(call);
  return it == State().counts.end() ? 0 : it->second;
}

UpdateRecord LastUpdateRecord() { return State().lastUpdate; }

bool IsInitialized() { return State().initialized; }

}  // namespace adlib
}  // namespace vodra
