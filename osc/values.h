// Store texts as OSC arguments and back. Faders and send levels travel as a
// 0..1 position on the console's fader law (positions 0..1023 of the surface)
// beside their dB text; switches as an int; everything else as its text.
// Reads the parameter tables: callers hold the mixer-state lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osc/codec.h"

namespace osc {

bool IsFaderLawKey(std::string_view key);
bool IsSwitchKey(std::string_view key);

// The level of a 0..1 position (clamped); nullopt for NaN.
std::optional<double> DbOfPosition(double position);
double PositionOfDb(double db);
// A level as the surface writes it: single precision, four decimals.
std::string LevelText(double db);

// The text a set with this argument stores under key; nullopt, with the
// reason in why, when the argument does not fit the key.
std::optional<std::string> TextOfArg(std::string_view key, const Arg& arg, std::string& why);

// What a reply, a dump or a subscriber gets for the key's value.
std::vector<Arg> ArgsOfValue(std::string_view key, const std::string& text);

// A level moved by step dB and kept on the fader law: up to the first
// position at or above, down to the last at or below, within -76..+10 dB.
std::string SteppedLevel(double currentDb, double stepDb);

// The level at a fraction 0..1 of a fade between two levels, moved in fader
// positions as a hand would move the fader.
std::string FadeLevel(double fromDb, double toDb, double fraction);

}  // namespace osc
