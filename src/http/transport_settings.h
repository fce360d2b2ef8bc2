// What the command line may change in how the transport treats its peer.
#pragma once

#include <string>

#include "http/retry_policy.h"

namespace velm {

struct TransportSettings {
  // https peers are verified against the trusted certificates; off only on
  // the user's explicit request (a service with a broken certificate).
  bool verifyPeer = true;
  // A PEM bundle trusted instead of the system's store; empty: the store.
  std::string caCertFile;
  // Longest time one call may take in all, in seconds; 0: no bound beyond
  // the connect and idle limits.
  int maxTimeSeconds = 0;
  // Longest wait for a connection to stand, in seconds.
  int connectTimeoutSeconds = 60;
  // Longest time no byte may move once connected, in seconds.
  int idleTimeoutSeconds = 300;
  // Whether and how a call that failed in passing is sent again.
  RetrySettings retry;
};

}  // namespace velm
