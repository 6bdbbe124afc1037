// Every broker option as one row: its command-line names, its key in a
// configuration file, its default and bounds, and its help. The command-line
// parser, the file decoder, the defaults, the usage text and the README's
// table are all made from these rows, so an option is added in one place.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/config.h"

namespace broker {

// Where a row's value lives in a configuration.
using OptionField = std::variant<std::string*, bool*, int*, std::optional<bool>*>;

enum class OptionAction {
  Set,       // sets its field
  ReadFile,  // "-c FILE": the file replaces every option
  Help,      // "-h": the usage text
};

struct OptionRow {
  const char* group;               // the usage text's heading
  std::vector<std::string> flags;  // command-line names, the short one first; none: file only
  const char* section;             // the object around the key in a file ("tlsInfo"); "" at the top
  const char* key;                 // the key in a file; "" for the command line only
  OptionField (*field)(Config&);   // nullptr unless the action is Set
  std::string defaultValue;        // written as on the command line; "" none
  // Always has a value: a file that leaves it out, an empty text or a number
  // below minimum mean the default. Otherwise a file that leaves it out turns
  // it off (a file names every listener it wants).
  bool alwaysSet = false;
  int minimum = 1;
  const char* argument = "";      // in the usage text: "<port>"
  const char* shownDefault = "";  // the default as people read it, where the value says little
  const char* help = "";
  OptionAction action = OptionAction::Set;
};

const std::vector<OptionRow>& OptionRows();

// "1", "t", "true"... or "0", "f", "false"...; nothing otherwise.
std::optional<bool> ParseOptionBool(const std::string& value);

// A value written as on the command line into a row's field; an error text if
// it does not parse.
std::optional<std::string> SetOption(const OptionRow& row, Config& config, const std::string& value);

// Every row's default into its field, nothing else touched.
void ApplyDefaults(Config& config);

// What a file that leaves a key out gets: the default where the row is always
// set, else off (empty, zero, false).
void ApplyFileDefaults(Config& config);

// Empty texts and numbers below a row's minimum become its default, where the
// row is always set.
void ApplyBounds(Config& config);

// The README's table of the options, in markdown, one line per row.
std::string OptionsMarkdownTable();

}  // namespace broker
