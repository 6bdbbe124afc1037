// The record the surface logic consumes: a surface action, or a UI change
// dressed up as one.
#pragma once

#include <string>

namespace surface {

struct ControlBoardEvent {
  bool Ignore = false;
  std::string Sender;  // "cb" from the surface; empty for UI changes, which moves motor faders
  std::string Comp;    // "Btn", "Fader", "Enc" or "EncEnable"
  int Id = 0;          // button index, fader 0..8, encoder: 1 when the fine bit was set
  int Value = 0;       // button: 1 pressed, 128 force off, 129 force on; fader: position; encoder: steps
};

// Button values of UI changes: the state is forced instead of toggled.
inline constexpr int kForceOff = 128;
inline constexpr int kForceOn = 129;

std::string Describe(const ControlBoardEvent& event);

}  // namespace surface
