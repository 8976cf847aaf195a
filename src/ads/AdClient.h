// The advertising client, on when the command line holds "-mass". A
// process-wide singleton reached through GetAdClient(); main thread only.
//
// This is the interface the entry uses. Until the engine has the client,
// GetAdClient() gives null and the entry skips it.
#pragma once

namespace vodra {

class AdClient {
 public:
  virtual ~AdClient() = default;

  // Starts the service for the game called `title`, before any window exists.
  virtual void Init(const char* title) = 0;
  // Once after every frame while "-mass" is on. True when the service is
  // ready or pending.
  virtual bool Tick() = 0;
};

// The advertising client (created on first use), or null when the engine has
// no advertising client.
AdClient* GetAdClient();

}  // namespace vodra
