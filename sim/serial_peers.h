// The control-surface and bridge firmware on pseudo-terminals linked at
// dev/ttyS2 and dev/ttyS1 under the board root.
//
// Every state frame is checked and answered with an input frame made from
// the simulated controls. What the service sends is recorded as JSON lines:
//   {"peer":"surface","kind":"state","seq":N,"t":T,"leds":[...],"lamp":B,
//    "faders":[[pos,move],...9],"meters":[8],"master":[L,R]}
//   {"peer":"bridge","kind":"phantom","channel":C,"value":V,"ok":B,"t":T}
//   {"peer":P,"kind":"version","command":C,"t":T}
//   {"peer":P,"kind":"error","error":E,"hex":H,"t":T}  bad checksum or unknown bytes
//   {"peer":"bridge","kind":"rs485","op":O,"values":[...],"crcOk":B,"hex":H,"t":T}  RS485 answer or echo
//   {"peer":"bridge","kind":"raw","hex":H,"t":T}        anything else to the bridge
// Commands as JSON lines on standard input, one reply line each on standard output:
//   {"cmd":"press"|"release","button":NAME|INDEX}
//   {"cmd":"tap","button":NAME|INDEX}       pressed for three input frames
//   {"cmd":"fader","fader":F,"pos":P}       touched at P, reported in every frame
//   {"cmd":"fader-release","fader":F}
//   {"cmd":"encoder","steps":N,"fine":B}    turned by N steps (over several frames if large)
//   {"cmd":"reply","mode":M}                input frames: "normal", "none", "short", "badsum", "garbage"
//   {"cmd":"raw","port":"surface"|"bridge","hex":H}
//   {"cmd":"rs485","op":O,"register":R,"data":D,"badcrc":B}  a request through the bridge
//   {"cmd":"stats"}                          counts of frames seen and sent
//   {"cmd":"hangup","port":"surface"|"bridge"}  closes the port: the service's writes to it fail
#pragma once

#include "sim/options.h"

namespace sim {

int RunSerialPeers(const SimOptions& options);

}  // namespace sim
