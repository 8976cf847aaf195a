// The script manager's services to the scripts: timers and the per-frame
// update, deferred calls, the registry and class index, call packets, the
// profiling object, and the script part of saved games.
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "core/Logger.h"
#include "scripthost/PyText.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// A timer more than this late is re-synchronised instead of fired.
constexpr float kTimerResyncSeconds = 10.0f;
// Names in the saved script part.
constexpr uint32_t kMaxSavedName = 255;

bool ReadName(BinaryReader* in, std::string* out) {
  uint32_t length = 0;
  if (!in->ReadU32(&length)) return false;
  if (length > kMaxSavedName) {
    in->Fail();
    return false;
  }
  return in->ReadFixedString(out, length);
}

// A text attribute of a script object; false (no error left set) when it is
// missing or not text.
bool TextAttribute(PyObject* object, const char* attribute, std::string* out) {
  PyObject* value = PyObject_GetAttrString(object, attribute);
  if (value == nullptr) {
    PyErr_Clear();
    return false;
  }
  const bool ok = TextFromPython(value, out);
  Py_DECREF(value);
  if (!ok) PyErr_Clear();
  return ok;
}

}  // namespace

float TimerDelta(ScriptTimer* timer, float time) {
  const float d = time - timer->due;
  if (d <= 0.0f) return timer->period - (timer->due - time);
  if (d > kTimerResyncSeconds) timer->due = time;
  return timer->period;
}

// ---- Timers and the update ------------------------------------------------------

void ScriptManager::SetTimer(const std::string& object, const std::string& timer, float period, float offset) {
  requests_.push_back({object, timer, period, offset});
}

void ScriptManager::KillTimer(const std::string& object, const std::string& timer) {
  requests_.push_back({object, timer, 0.0f, 0.0f});
}

std::map<std::string, ScriptTimer>* ScriptManager::FindTimers(const std::string& object) {
  auto it = timers_.find(object);
  return it == timers_.end() ? nullptr : &it->second;
}

void ScriptManager::ApplyTimerRequests() {
  // Swap first: nothing here calls the scripts, but the list must be empty after.
  std::vector<TimerRequest> requests;
  requests.swap(requests_);
  for (const TimerRequest& r : requests) {
    if (r.period == 0.0f) {
      auto it = timers_.find(r.object);
      if (it == timers_.end()) continue;
      if (r.timer.empty()) {
        timers_.erase(it);
      } else {
        it->second.erase(r.timer);
        if (it->second.empty()) timers_.erase(it);
      }
    } else {
      timers_[r.object][r.timer] = ScriptTimer{r.period, scriptTime_ + r.period - r.offset};
    }
  }
}

bool ScriptManager::HasRequestFor(const std::string& object, const std::string& timer) const {
  for (const TimerRequest& r : requests_) {
    // A request to remove all the object's timers also stops this one.
    if (r.object == object && (r.timer == timer || (r.period == 0.0f && r.timer.empty()))) return true;
  }
  return false;
}

void ScriptManager::Update(float gameTime) {
  Enter();
  scriptTime_ = gameTime;
  ApplyTimerRequests();

  struct Due {
    std::string object;
    std::string timer;
    float lateness;
  };
  std::vector<Due> due;
  for (auto& [object, timers] : timers_) {
    for (auto& [name, timer] : timers) {
      const float lateness = scriptTime_ - timer.due;
      if (lateness <= 0.0f) continue;
      if (lateness > kTimerResyncSeconds) {
        timer.due = scriptTime_;
        continue;
      }
      due.push_back({object, name, lateness});
    }
  }
  // Latest first; equal lateness keeps name order.
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.lateness > b.lateness; });
  for (const Due& d : due) {
    if (HasRequestFor(d.object, d.timer)) continue;
    // Looked up again: a handler fired earlier may have loaded a saved game.
    auto obj = timers_.find(d.object);
    if (obj == timers_.end()) continue;
    auto entry = obj->second.find(d.timer);
    if (entry == obj->second.end()) continue;
    entry->second.due = scriptTime_ + entry->second.period;
    CallHandlerArgs(d.object, d.timer, {});
  }
  ApplyTimerRequests();

  std::vector<std::pair<_object*, _object*>> calls;
  calls.swap(deferred_);
  for (auto& [callable, args] : calls) {
    PyObject* r = PyObject_CallObject(callable, args);
    Py_XDECREF(r);
    Py_DECREF(callable);
    Py_XDECREF(args);
    CheckError();
  }
  CheckError();
  Leave();
}

void ScriptManager::CallFunc(_object* callable, _object* args) {
  Py_INCREF(callable);
  Py_XINCREF(args);
  deferred_.emplace_back(callable, args);
}

// ---- Registry and class index ---------------------------------------------------

bool ScriptManager::ObjectName(_object* object, std::string* name) const {
  return TextAttribute(object, "_OName", name);
}

_object* ScriptManager::FindRegistered(const std::string& name) const {
  auto it = registry_.find(name);
  return it == registry_.end() ? nullptr : it->second;
}

void ScriptManager::Register(_object* object) {
  std::string name;
  if (!ObjectName(object, &name)) return;
  Py_INCREF(object);
  auto [it, inserted] = registry_.emplace(name, object);
  if (!inserted) {
    PyObject* old = it->second;
    it->second = object;
    Py_DECREF(old);
  }
  if (PyObject* key = NewText(name)) {
    PyDict_SetItem(rootDict_, key, object);
    Py_DECREF(key);
  }
  PyErr_Clear();
  AddToClassIndex(name);
}

void ScriptManager::UnRegister(_object* object) {
  std::string name;
  if (!ObjectName(object, &name)) return;
  auto it = registry_.find(name);
  if (it == registry_.end()) return;
  PyObject* registered = it->second;
  registry_.erase(it);
  RemoveFromClassIndex(name);
  if (PyObject* key = NewText(name)) {
    if (PyDict_DelItem(rootDict_, key) != 0) PyErr_Clear();
    Py_DECREF(key);
  }
  Py_DECREF(registered);
}

namespace {
// The "_class" of the root dictionary's entry for `name`.
bool ClassOf(PyObject* rootDict, const std::string& name, std::string* className) {
  PyObject* key = NewText(name);
  if (key == nullptr) {
    PyErr_Clear();
    return false;
  }
  PyObject* entry = PyDict_GetItemWithError(rootDict, key);
  Py_DECREF(key);
  if (entry == nullptr) {
    PyErr_Clear();
    return false;
  }
  Py_INCREF(entry);  // reading the attribute may run script code
  const bool ok = TextAttribute(entry, "_class", className);
  Py_DECREF(entry);
  return ok;
}
}  // namespace

void ScriptManager::AddToClassIndex(const std::string& name) {
  std::string className;
  if (!ClassOf(rootDict_, name, &className)) return;
  auto range = classIndex_.equal_range(className);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == name) return;  // registered twice: one entry
  }
  classIndex_.emplace_hint(range.second, className, name);
}

void ScriptManager::RemoveFromClassIndex(const std::string& name) {
  std::string className;
  if (!ClassOf(rootDict_, name, &className)) return;
  auto range = classIndex_.equal_range(className);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == name) {
      classIndex_.erase(it);
      return;
    }
  }
}

std::vector<std::string> ScriptManager::NamesOfClass(const std::string& className) const {
  std::vector<std::string> names;
  if (className.empty()) {
    for (const auto& [cls, name] : classIndex_) names.push_back(name);
  } else {
    auto range = classIndex_.equal_range(className);
    for (auto it = range.first; it != range.second; ++it) names.push_back(it->second);
  }
  return names;
}

void ScriptManager::SetRootDict(_object* dict) {
  Py_INCREF(dict);
  Py_XSETREF(rootDict_, dict);
  for (auto& [name, object] : registry_) Py_DECREF(object);
  registry_.clear();
  classIndex_.clear();
  // A snapshot: reading attributes may run script code that changes the dictionary.
  PyObject* items = PyDict_Items(dict);
  if (items == nullptr) {
    PyErr_Clear();
    return;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    PyObject* pair = PyList_GET_ITEM(items, i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    PyObject* value = PyTuple_GET_ITEM(pair, 1);
    std::string name;
    if (!TextFromPython(key, &name)) {
      PyErr_Clear();
      continue;
    }
    Py_INCREF(value);
    auto [it, inserted] = registry_.emplace(name, value);
    if (!inserted) {
      Py_DECREF(it->second);
      it->second = value;
    }
    std::string objectName;
    if (ObjectName(value, &objectName)) AddToClassIndex(objectName);
  }
  Py_DECREF(items);
}

// ---- Packets and profiling ------------------------------------------------------

void ScriptManager::ReleasePacket(std::vector<PacketEntry>* entries) {
  for (PacketEntry& e : *entries) {
    Py_XDECREF(e.callable);
    Py_XDECREF(e.args);
  }
  entries->clear();
}

void ScriptManager::StartPacket(const std::string& name, const std::vector<std::pair<_object*, _object*>>& entries) {
  Enter();
  std::vector<PacketEntry> packet;
  for (const auto& [callable, args] : entries) {
    Py_INCREF(callable);
    Py_XINCREF(args);
    packet.push_back({packet.empty(), callable, args});
  }
  auto it = packets_.find(name);
  if (it != packets_.end()) {
    std::vector<PacketEntry> old;
    old.swap(it->second);
    it->second = std::move(packet);
    ReleasePacket(&old);
  } else {
    packets_.emplace(name, std::move(packet));
  }
  RunPacket(name);
  Leave();
}

void ScriptManager::RunPacket(const std::string& name) {
  auto it = packets_.find(name);
  if (it == packets_.end()) return;
  Enter();
  // Taken out while it runs: an entry may start a packet of the same name.
  std::vector<PacketEntry> entries;
  entries.swap(it->second);
  packets_.erase(it);

  size_t start = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].mark) {
      start = i;
      entries[i].mark = false;
      break;
    }
  }
  size_t next = entries.size();
  for (size_t i = start; i < entries.size(); ++i) {
    PyObject* r = PyObject_CallObject(entries[i].callable, entries[i].args);
    CheckError();
    bool pause = false;
    if (r != nullptr && PyLong_Check(r)) {
      const int truth = PyObject_IsTrue(r);
      pause = truth > 0;
    }
    Py_XDECREF(r);
    if (pause) {
      next = i + 1;
      break;
    }
  }
  if (next < entries.size() && packets_.find(name) == packets_.end()) {
    entries[next].mark = true;
    packets_.emplace(name, std::move(entries));
  } else {
    ReleasePacket(&entries);
  }
  Leave();
}

size_t ScriptManager::PacketSize(const std::string& name) const {
  auto it = packets_.find(name);
  return it == packets_.end() ? 0 : it->second.size();
}

void ScriptManager::SetProfObject(_object* object) {
  if (object == Py_None) object = nullptr;
  Py_XINCREF(object);
  Py_XSETREF(profObject_, object);
  profDepth_ = 0;
}

// ---- Saved games ------------------------------------------------------------------

void ScriptManager::WriteState(BinaryWriter* out) const {
  // A name the reader would refuse is left out, so that one long name cannot
  // make the whole piece (and the scripts' own data after it) unreadable.
  auto fits = [](const std::string& name) {
    if (name.size() <= kMaxSavedName) return true;
    VODRA_LOG_ERROR("Saved game: a timer name of %zu bytes is left out (%.40s...)", name.size(), name.c_str());
    return false;
  };
  const size_t objectsAt = out->size();
  uint32_t objects = 0;
  out->WriteU32(0);
  for (const auto& [object, timers] : timers_) {
    if (!fits(object)) continue;
    ++objects;
    out->WriteString32(object);
    const size_t countAt = out->size();
    uint32_t count = 0;
    out->WriteU32(0);
    for (const auto& [name, timer] : timers) {
      if (!fits(name)) continue;
      ++count;
      out->WriteString32(name);
      out->WriteF32(timer.period);
      out->WriteF32(timer.due);
    }
    out->PatchU32(countAt, count);
  }
  out->PatchU32(objectsAt, objects);
  const size_t requestsAt = out->size();
  uint32_t requests = 0;
  out->WriteU32(0);
  for (const TimerRequest& r : requests_) {
    if (!fits(r.object) || !fits(r.timer)) continue;
    ++requests;
    out->WriteString32(r.object);
    out->WriteString32(r.timer);
    out->WriteF32(r.period);
  }
  out->PatchU32(requestsAt, requests);
}

bool ScriptManager::ReadState(BinaryReader* in) {
  std::map<std::string, std::map<std::string, ScriptTimer>> timers;
  std::vector<TimerRequest> requests;
  int32_t objects = 0;
  // Smallest records: an object (name length, timer count), a timer or a
  // request (two lengths or a length and a period, and a float).
  if (!in->ReadCount(&objects, 8)) return false;
  for (int32_t i = 0; i < objects; ++i) {
    std::string object;
    int32_t count = 0;
    if (!ReadName(in, &object) || !in->ReadCount(&count, 12)) return false;
    std::map<std::string, ScriptTimer> entries;
    for (int32_t j = 0; j < count; ++j) {
      std::string name;
      ScriptTimer timer;
      if (!ReadName(in, &name) || !in->ReadF32(&timer.period) || !in->ReadF32(&timer.due)) return false;
      if (!std::isfinite(timer.period) || !std::isfinite(timer.due)) return false;
      entries[name] = timer;
    }
    timers[object] = std::move(entries);
  }
  int32_t count = 0;
  if (!in->ReadCount(&count, 12)) return false;
  for (int32_t i = 0; i < count; ++i) {
    TimerRequest r{{}, {}, 0.0f, 0.0f};
    if (!ReadName(in, &r.object) || !ReadName(in, &r.timer) || !in->ReadF32(&r.period)) return false;
    if (!std::isfinite(r.period)) return false;
    requests.push_back(std::move(r));
  }
  timers_ = std::move(timers);
  requests_ = std::move(requests);
  return true;
}

namespace {

// Sets the error of engine.Save or engine.Load (`function`) in a game
// without engine_util's function of that name: what the module must hold.
void SetMissingUtilError(const char* function) {
  const std::string needs = std::string("engine.") + function +
                            " needs the module engine_util (engine_util.py in the game's folder) defining "
                            "Save(path), which appends the scripts' own data to the saved game at path, and "
                            "Load(path, offset), which reads it back from that offset";
  PyObject* name = PyUnicode_FromString("engine_util");
  PyObject* util = name ? PyImport_GetModule(name) : nullptr;
  Py_XDECREF(name);
  if (util == nullptr) {
    PyErr_Clear();
    PyErr_Format(PyExc_RuntimeError, "%s; this game has no engine_util.py", needs.c_str());
  } else {
    Py_DECREF(util);
    PyErr_Format(PyExc_RuntimeError, "%s; its engine_util.py defines no %s", needs.c_str(),
                 std::strcmp(function, "Save") == 0 ? "Save(path)" : "Load(path, offset)");
  }
}

}  // namespace

bool ScriptManager::SaveState(FILE* file, const std::string& path, const std::function<bool(FILE*)>& finish) {
  Enter();
  BinaryWriter out;
  WriteState(&out);
  bool ok = std::fwrite(out.bytes().data(), 1, out.size(), file) == out.size() && std::fflush(file) == 0;
  // The scripts append to the file while it is still being written (the
  // temporary file of a save), so that the save is renamed into place only
  // once their data is in it too.
  if (holding_ && ok) {
    if (saveFunc_ == nullptr) {
      SetMissingUtilError("Save");
    } else if (PyObject* p = NewText(path)) {
      PyObject* r = PyObject_CallOneArg(saveFunc_, p);
      Py_XDECREF(r);
      Py_DECREF(p);
    }
    if (PyErr_Occurred()) {
      // The error ends the game: the file being written goes, and the
      // previous save of that name stays as it was.
      std::fclose(file);
      std::remove(path.c_str());
      CheckError();
    }
  }
  if (finish) {
    ok = finish(file) && ok;
  } else {
    ok = std::fclose(file) == 0 && ok;
  }
  if (!ok) VODRA_LOG_ERROR("Saved game %s: cannot write the script part", path.c_str());
  Leave();
  return ok;
}

bool ScriptManager::LoadState(FILE* file, const std::string& path, float gameTime) {
  const long start = std::ftell(file);
  std::vector<uint8_t> bytes;
  bool ok = start >= 0;
  if (ok) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(file);
  BinaryReader in(bytes);
  Enter();
  ok = ok && ReadState(&in);
  if (!ok) {
    VODRA_LOG_ERROR("Saved game %s: the script part is damaged; timers kept as they were", path.c_str());
    Leave();
    return false;
  }
  // A load from a timer's handler would otherwise leave the update's old
  // clock in place, and a timer set after it would wait the whole distance
  // between the two games' times.
  scriptTime_ = gameTime;
  if (holding_) {
    if (loadFunc_ == nullptr) {
      SetMissingUtilError("Load");
    } else if (PyObject* p = NewText(path)) {
      PyObject* r = PyObject_CallFunction(loadFunc_, "Ol", p, static_cast<long>(start + static_cast<long>(in.pos())));
      Py_XDECREF(r);
      Py_DECREF(p);
    }
    CheckError();
  }
  Leave();
  return true;
}

void ScriptManager::MoveScriptTime(float gameTime) {
  Enter();
  const float shift = gameTime - scriptTime_;
  for (auto& [object, entries] : timers_) {
    for (auto& [name, timer] : entries) timer.due += shift;
  }
  scriptTime_ = gameTime;
  Leave();
}

void ScriptManager::ResetState() {
  Enter();
  timers_.clear();
  requests_.clear();
  scriptTime_ = 0.0f;
  if (holding_) {
    for (auto& [callable, args] : deferred_) {
      Py_DECREF(callable);
      Py_XDECREF(args);
    }
    for (auto& [name, entries] : packets_) ReleasePacket(&entries);
    for (auto& [name, object] : registry_) Py_DECREF(object);
    Py_CLEAR(profObject_);
    Py_XSETREF(rootDict_, PyDict_New());
  }
  deferred_.clear();
  packets_.clear();
  registry_.clear();
  classIndex_.clear();
  profDepth_ = 0;
  Leave();
}

}  // namespace vodra
