// A script sink for tests: installs itself as the script manager's event
// sink for its lifetime and records every event sent to the scripts.
//
// `onEvent`, when set, runs inside each event (to look at engine state at the
// moment the scripts would see it); `result` is what every handler returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scripthost/ScriptManager.h"

namespace vodra {

struct RecordedEvent {
  std::string target;
  std::string event;
  std::vector<ScriptArg> args;
};

class RecordingScriptSink : public ScriptEventSink {
 public:
  RecordingScriptSink();
  ~RecordingScriptSink() override;
  RecordingScriptSink(const RecordingScriptSink&) = delete;
  RecordingScriptSink& operator=(const RecordingScriptSink&) = delete;

  int32_t OnEvent(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args) override;

  // The event names in order, and how many of one name were sent.
  std::vector<std::string> Names() const;
  int Count(const std::string& event) const;
  // Integer argument `index` of recorded event `n` (0 when it is not an int).
  int32_t IntArg(size_t n, size_t index) const;
  void Clear() { events.clear(); }

  std::vector<RecordedEvent> events;
  std::function<void(const RecordedEvent&)> onEvent;
  int32_t result = 0;
};

}  // namespace vodra
