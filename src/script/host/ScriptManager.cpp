/*
 * Hands events to an installed test sink. Without a sink, CallHandlerArgs returns 0, LoadModule
 * returns null, and Update does nothing. CallHandler packs its variable arguments into ScriptArg
 * values and passes them to CallHandlerArgs, so both entry points reach the sink the same way.
 */
#include "script/host/ScriptManager.h"

#include <cstdarg>

namespace vodra {

namespace {
ScriptEventSink* g_sink = nullptr;
}

void ScriptManager::SetTestSink(ScriptEventSink* sink) { g_sink = sink; }

int32_t ScriptManager::CallHandler(const char* target, const char* event, const char* format, ...) {
  std::vector<ScriptArg> args;
  va_list ap;
  va_start(ap, format);
  // 'f' reads a double because a float passed through "..." is promoted. For example, format "is"
  // with 3 and null gives [3, ""].
  for (const char* f = format ? format : ""; *f; ++f) {
    switch (*f) {
      case 'i': args.emplace_back(static_cast<int32_t>(va_arg(ap, int))); break;
      case 'f': args.emplace_back(va_arg(ap, double)); break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        args.emplace_back(std::string(s ? s : ""));
        break;
      }
      default: break;  // unknown letters consume nothing and add nothing
    }
  }
  va_end(ap);
  return CallHandlerArgs(target ? target : "", event ? event : "", args);
}

int32_t ScriptManager::CallHandlerArgs(const std::string& target, const std::string& event,
                                       const std::vector<ScriptArg>& args) {
  // g_sink is file-wide, so it is set through the static SetTestSink and seen by every call.
  if (g_sink) return g_sink->OnEvent(target, event, args);
  return 0;
}

_object* ScriptManager::LoadModule(const char* name) { return nullptr; }

void ScriptManager::Update(float gameTime) {}

ScriptManager& GetScriptManager() {
  // Built on the first call and then shared by every later one.
  static ScriptManager manager;
  return manager;
}

}  // namespace vodra
