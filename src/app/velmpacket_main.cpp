// velmpacket: converts an XML data packet file to CSV or JSON Lines.
#include <clocale>
#include <cstdio>

#include "app/packet_cli.h"

int main(int argc, char** argv) {
  // System messages (file errors) in the user's language.
  std::setlocale(LC_ALL, "");
  return velm::app::RunPacketCli(argc, argv, stdin, stdout, stderr);
}
