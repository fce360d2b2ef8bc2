// What the command line may change in how the transport treats its peer.
#pragma once

#include <string>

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
};

}  // namespace velm
