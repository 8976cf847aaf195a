/*
 * Each OnEvent call stores its event before doing anything else, so Names, Count and IntArg read
 * back the whole history in arrival order until Clear empties it.
 */
#include "support/RecordingScriptSink.h"

namespace vodra {

RecordingScriptSink::RecordingScriptSink() { ScriptManager::SetTestSink(this); }

RecordingScriptSink::~RecordingScriptSink() { ScriptManager::SetTestSink(nullptr); }

int32_t RecordingScriptSink::OnEvent(const std::string& target, const std::string& event,
                                     const std::vector<ScriptArg>& args) {
  events.push_back(RecordedEvent{target, event, args});
  // The hook gets the stored copy, so events already holds this event when the hook runs.
  if (onEvent) onEvent(events.back());
  return result;
}

std::vector<std::string> RecordingScriptSink::Names() const {
  std::vector<std::string> names;
  for (const RecordedEvent& e : events) names.push_back(e.event);
  return names;
}

int RecordingScriptSink::Count(const std::string& event) const {
  int n = 0;
  for (const RecordedEvent& e : events) n += e.event == event ? 1 : 0;
  return n;
}

int32_t RecordingScriptSink::IntArg(size_t n, size_t index) const {
  // An event or argument index past the end gives 0, as a non-integer argument does.
  if (n >= events.size() || index >= events[n].args.size()) return 0;
  const int32_t* v = std::get_if<int32_t>(&events[n].args[index]);
  return v ? *v : 0;
}

}  // namespace vodra
