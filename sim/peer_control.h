// Commands a test sends to the pipe peers: one JSON object per line on the
// simulator's standard input; each gets one JSON reply line on standard
// output ({"reply":"ok",...} or {"reply":"error","error":...}).
//
//   {"cmd":"data","key":K,"value":V,"response":R}   one packet into uiPutDataPipe
//   {"cmd":"command","key":K,"value":V,"response":R} one packet into uiPutCommandPipe
//   {"cmd":"data"|"command","packets":[[K,V,R],...]} several packets in one write
//   {"cmd":"raw","pipe":"data"|"command"|"meter","hex":H}  bytes as they are, one write
//   {"cmd":"meter","hex":H}     the 100-byte block the DSP peer sends from now on
//   {"cmd":"meter-hz","hz":N}   meter rate (0 stops it)
//   {"cmd":"ping"}              reply once every frame already in the pipes is recorded
//   {"cmd":"stats"}             frames recorded per pipe, meter blocks sent and dropped
//   {"cmd":"app","mode":M}      the UI application's life: "normal", "stall" (no
//                               keep-alives) or "fail-boot" (DSP boot never succeeds)
//   {"cmd":"media","rate":R,"limit":N,"reset-max":B}  the media engine's recording:
//                               R times real time (default 1; 0 as fast as the
//                               service reads), at most N blocks of 8192 bytes per
//                               recording (default -1: until "stopRec"); B clears
//                               the longest blocked write
//   {"cmd":"media-stats"}       recording, sentBlocks (this recording), recordings,
//                               maxWriteMs, pending (bytes in recordData), playing
//   {"cmd":"complete"}          the engine reports the end of the current song
//   {"cmd":"ui-read","on":B}    false: the UI application stops reading its three
//                               pipes (they fill up); true: it reads them again
//   {"cmd":"reopen"}            the UI application closes its ends of uiPutDataPipe
//                               and uiPutCommandPipe; the next packet on each opens
//                               it again
//
// Frames the service writes are recorded as JSON lines:
//   {"pipe":"dspCmdPipe","seq":1,"length":29,"payload":"{...}","json":{...}}
//   {"pipe":...,"error":"...","hex":"..."} for bytes that are no valid frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct PeerCommand {
  enum Kind {
    kData,
    kCommand,
    kRaw,
    kMeter,
    kMeterHz,
    kPing,
    kStats,
    kApp,
    kMedia,
    kMediaStats,
    kComplete,
    kUiRead,
    kReopen
  };
  Kind kind = kPing;
  std::string name;       // the "cmd" text, echoed in the reply
  std::string bytes;      // what to write (kData, kCommand, kRaw), or the meter block (kMeter)
  std::string pipe;       // kRaw: "data", "command" or "meter"
  double hz = 0;          // kMeterHz
  std::string mode;       // kApp
  double rate = 1;        // kMedia
  int64_t limit = -1;     // kMedia
  bool resetMax = false;  // kMedia
  bool on = true;         // kUiRead
};

// nullopt with the reason in error when the line is no valid command.
std::optional<PeerCommand> ParsePeerCommand(const std::string& line, std::string& error);

// "0aff" -> bytes; false on an odd length or a non-hex digit.
bool DecodeHex(const std::string& hex, std::string& bytes);
std::string EncodeHex(const std::string& bytes);

}  // namespace sim
